/*
 * Turns two lists of lines into a list of rows for display. Without usable anchors,
 * computeLineDiff hands over to dispatchLineDiff, which tries the semantic branch and otherwise
 * runs lineRows with pairing switched on. With anchors, it calls diffSegment for each gap and
 * pairs once at the end, when the whole list is joined. Both routes meet in rowsOfIds, which works
 * on integer ids and fetches the texts only when it writes rows. Indexes are 0-based and ranges
 * half-open throughout, while the line numbers in rows and anchors start at 1. Pairing has to come
 * before move detection on both routes.
 */
#include "diff/line_diff.h"

#include "diff/anchored_diff.h"
#include "diff/line_interner.h"
#include "diff/line_normalizer.h"
#include "diff/moved_blocks.h"
#include "diff/myers.h"
#include "diff/row_passes.h"

#include <algorithm>

// The driver: anchors cut the two lists into segments; each segment (or the
// whole pair) is normalised and interned, trimmed of its common head and tail,
// run through the chosen algorithm, and turned into rows; adjacent removed and
// added rows are then paired and moved blocks are found over the whole list.
//
// Every size runs the chosen algorithm: the algorithms themselves bound their
// memory and time (linear-space Myers with a cost cap, capped histogram
// candidates), so nothing degrades to a line-by-line comparison.

namespace kestrany {

namespace {

// The language test also guards the callers, which dereference options.language straight after
// this returns true. When it returns false for the semantic algorithm, runAlgorithm falls back to
// Myers.
bool wantsSemantic(const DiffOptions& options, SemanticBranch semantic) {
    return semantic && options.diffAlgorithm == DiffAlgorithm::semantic &&
           options.language.has_value();
}

// Diffs a[aLo, aHi) against b[bLo, bHi) and returns a script whose indexes count from the start of
// the full spans, whichever algorithm ran. rowsOfIds relies on that when it adds its own offsets.
EditScript runAlgorithm(DiffAlgorithm algorithm, std::span<const uint32_t> a,
                        std::span<const uint32_t> b, int aLo, int aHi, int bLo, int bHi) {
    switch (algorithm) {
    case DiffAlgorithm::patience:
        return patienceDiff(a, b, aLo, aHi, bLo, bHi);
    case DiffAlgorithm::histogram:
        return histogramDiff(a, b, aLo, aHi, bLo, bHi);
    case DiffAlgorithm::myers:
    // Reached when no semantic rows were made, so the semantic choice shares the Myers path.
    case DiffAlgorithm::semantic:
        break;
    }
    EditScript script =
        myersDiff(a.subspan(static_cast<std::size_t>(aLo), static_cast<std::size_t>(aHi - aLo)),
                  b.subspan(static_cast<std::size_t>(bLo), static_cast<std::size_t>(bHi - bLo)));
    // Myers saw only the cut-out spans, so its indexes start at 0 and are moved back: with aLo 3,
    // left index 0 becomes 3. A negative index marks a side that has no line in this step and must
    // stay negative.
    for (EditOp& op : script) {
        if (op.leftIndex >= 0)
            op.leftIndex += aLo;
        if (op.rightIndex >= 0)
            op.rightIndex += bLo;
    }
    return script;
}

// The status stays at DiffLine's default; positionalDiff overwrites it when the two texts differ.
DiffLine sameRow(const QStringList& left, const QStringList& right, int leftIndex, int rightIndex) {
    DiffLine row;
    row.leftLine = leftIndex + 1;
    row.rightLine = rightIndex + 1;
    row.leftContent = left.at(leftIndex);
    row.rightContent = right.at(rightIndex);
    return row;
}

// The right number and content stay unset, which is how a row shows that this side has no line.
DiffLine removedRow(const QStringList& left, int leftIndex) {
    DiffLine row;
    row.leftLine = leftIndex + 1;
    row.leftContent = left.at(leftIndex);
    row.status = DiffStatus::removed;
    return row;
}

DiffLine addedRow(const QStringList& right, int rightIndex) {
    DiffLine row;
    row.rightLine = rightIndex + 1;
    row.rightContent = right.at(rightIndex);
    row.status = DiffStatus::added;
    return row;
}

// Appends rows in place. With `pairChanges`, an added row right after an
// unpaired removed row joins it as one modified row as it is appended, which is
// what pairAdjacentChanges does to the finished list.
class RowBuilder {
  public:
    // Keeps references to both lists, so they must outlive the builder. `expected` is only a
    // reservation; pairing can leave fewer rows than that.
    RowBuilder(const QStringList& left, const QStringList& right, bool pairChanges,
               std::size_t expected)
        : left_(left), right_(right), pairChanges_(pairChanges) {
        rows_.reserve(expected);
    }

    void same(int leftIndex, int rightIndex) {
        DiffLine& row = rows_.emplace_back();
        row.leftLine = leftIndex + 1;
        row.rightLine = rightIndex + 1;
        row.leftContent = left_.at(leftIndex);
        row.rightContent = right_.at(rightIndex);
    }

    void removed(int leftIndex) {
        DiffLine& row = rows_.emplace_back();
        row.leftLine = leftIndex + 1;
        row.leftContent = left_.at(leftIndex);
        row.status = DiffStatus::removed;
    }

    void added(int rightIndex) {
        // Only the last row is looked at, and it stops being `removed` once joined, so one removed
        // row takes one added row. Removed 4, removed 5, added 7, added 8 gives removed 4,
        // modified 5/7, added 8.
        if (pairChanges_ && !rows_.empty() && rows_.back().status == DiffStatus::removed) {
            DiffLine& row = rows_.back();
            row.rightLine = rightIndex + 1;
            row.rightContent = right_.at(rightIndex);
            row.status = DiffStatus::modified;
            return;
        }
        DiffLine& row = rows_.emplace_back();
        row.rightLine = rightIndex + 1;
        row.rightContent = right_.at(rightIndex);
        row.status = DiffStatus::added;
    }

    // Moves the rows out, so this has to be the last call on the builder.
    DiffRows take() { return std::move(rows_); }

  private:
    const QStringList& left_;
    const QStringList& right_;
    bool pairChanges_;
    DiffRows rows_;
};

// Rows of left[leftStart, ...) against right[rightStart, ...) whose lines have
// the ids `a` and `b`, by `algorithm`, with absolute line numbers.
DiffRows rowsOfIds(const QStringList& left, const QStringList& right, std::span<const uint32_t> a,
                   std::span<const uint32_t> b, DiffAlgorithm algorithm, int leftStart,
                   int rightStart, bool pairChanges);

// Rows of left[leftStart, leftEnd) against right[rightStart, rightEnd) by the
// chosen line algorithm, with absolute line numbers.
DiffRows lineRows(const QStringList& left, const QStringList& right, const DiffOptions& options,
                  int leftStart, int leftEnd, int rightStart, int rightEnd, bool pairChanges) {
    // One interner serves both sides, because ids can be compared only when they come from the
    // same table. Index 0 of `a` and `b` stands for leftStart and rightStart.
    detail::LineInterner interner(
        options, static_cast<std::size_t>((leftEnd - leftStart) + (rightEnd - rightStart)));
    const LineIds a = interner.internLeft(left, leftStart, leftEnd);
    // Needs the finished left ids, which it uses to guess where each right line belongs.
    const LineIds b = interner.internRight(right, rightStart, rightEnd, a);
    return rowsOfIds(left, right, a, b, options.diffAlgorithm, leftStart, rightStart, pairChanges);
}

DiffRows rowsOfIds(const QStringList& left, const QStringList& right, std::span<const uint32_t> a,
                   std::span<const uint32_t> b, DiffAlgorithm algorithm, int leftStart,
                   int rightStart, bool pairChanges) {
    // The sizes come from the ids and not from the lists, so the ids decide how many lines are
    // diffed.
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());

    // Lines equal at the common head and tail are paired as they stand (as git
    // does), so the algorithm only sees the part that differs. Where a repeated
    // line allows several equally short scripts, this can pick another one
    // than the bare algorithm on the whole lists would: left "A A" against
    // right "A" pairs the first A here, histogram alone the second.
    int head = 0;
    while (head < n && head < m &&
           a[static_cast<std::size_t>(head)] == b[static_cast<std::size_t>(head)])
        ++head;
    int tail = 0;
    // The tail may not reach into the head, or one line would be paired twice. For left "A A A"
    // and right "A A" the head takes 2, no right line remains, the tail stays 0, and the third
    // left A is left for the algorithm.
    while (tail < n - head && tail < m - head &&
           a[static_cast<std::size_t>(n - 1 - tail)] == b[static_cast<std::size_t>(m - 1 - tail)])
        ++tail;

    EditScript script;
    // Skipped when head and tail cover both sides, as with equal lists. If only one side has lines
    // left, the algorithm still runs and reports them as added or removed.
    if (head < n - tail || head < m - tail)
        script = runAlgorithm(algorithm, a, b, head, n - tail, head, m - tail);

    // Each step of the script appends at most one row, so this reservation is enough.
    RowBuilder rows(left, right, pairChanges,
                    static_cast<std::size_t>(head + tail) + script.size());
    for (int i = 0; i < head; ++i)
        rows.same(leftStart + i, rightStart + i);
    for (const EditOp& op : script) {
        // Type 0 keeps a line on both sides, 1 adds a right line, and anything else removes a left
        // line.
        if (op.type == 0)
            rows.same(leftStart + op.leftIndex, rightStart + op.rightIndex);
        else if (op.type == 1)
            rows.added(rightStart + op.rightIndex);
        else
            rows.removed(leftStart + op.leftIndex);
    }
    // Counts down so that the rows come out in ascending order: with n = 10 and tail = 2, left
    // indexes 8 and then 9.
    for (int t = tail; t > 0; --t)
        rows.same(leftStart + n - t, rightStart + m - t);
    return rows.take();
}

} // namespace

namespace detail {

// Compacts the list in one pass: `write` never passes `i`, so no unread row is overwritten.
// Removed, added, same becomes modified, same, with `write` ending at 2. In a run of several
// removed rows only the last can be joined, with the first added row after it, just as RowBuilder
// does.
void pairAdjacentChangesInPlace(DiffRows& rows) {
    std::size_t write = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].status == DiffStatus::removed && i + 1 < rows.size() &&
            rows[i + 1].status == DiffStatus::added) {
            // Built apart from the list because rows[write] may be rows[i] itself. Only the
            // numbers, contents and status are carried over; anything else set on the two rows is
            // dropped.
            DiffLine merged;
            merged.leftLine = rows[i].leftLine;
            merged.leftContent = std::move(rows[i].leftContent);
            merged.rightLine = rows[i + 1].rightLine;
            merged.rightContent = std::move(rows[i + 1].rightContent);
            merged.status = DiffStatus::modified;
            rows[write++] = std::move(merged);
            // Skips the added row that was just merged.
            ++i;
        } else {
            // Until the first merge `write` equals `i`, and a row must not be moved onto itself.
            if (write != i)
                rows[write] = std::move(rows[i]);
            ++write;
        }
    }
    // Cuts off the leftover rows behind `write`, whose contents have been moved away.
    rows.resize(write);
}

} // namespace detail

DiffRows computeLineDiff(const QStringList& left, const QStringList& right,
                         const DiffOptions& options, SemanticBranch semantic) {
    if (options.anchors.isEmpty())
        return dispatchLineDiff(left, right, options, semantic);
    const QList<LineAnchor> anchors = validAnchors(options.anchors, static_cast<int>(left.size()),
                                                   static_cast<int>(right.size()));
    // Anchors that all prove unusable give the same result as no anchors, including the size limit
    // on the semantic diff.
    if (anchors.isEmpty())
        return dispatchLineDiff(left, right, options, semantic);

    DiffRows rows;
    // The 0-based start of the next segment. An anchor's 1-based number is also the index just
    // after it: anchor 5/7 ends the segments at left 4 and right 6, and the next ones start at 5
    // and 7.
    int leftStart = 0;
    int rightStart = 0;
    auto append = [&rows](DiffRows&& segment) {
        rows.insert(rows.end(), std::make_move_iterator(segment.begin()),
                    std::make_move_iterator(segment.end()));
    };
    for (const LineAnchor& anchor : anchors) {
        append(diffSegment(left, right, options, leftStart, anchor.leftLine - 1, rightStart,
                           anchor.rightLine - 1, semantic));
        // Standing between two segments as `same` or `modified`, this row also keeps a removed row
        // before the anchor from being paired with an added row after it.
        DiffLine row;
        row.leftLine = anchor.leftLine;
        row.rightLine = anchor.rightLine;
        row.leftContent = left.at(anchor.leftLine - 1);
        row.rightContent = right.at(anchor.rightLine - 1);
        // The user paired these two lines: their status ignores every
        // normalisation option.
        row.status =
            *row.leftContent == *row.rightContent ? DiffStatus::same : DiffStatus::modified;
        rows.push_back(std::move(row));
        leftStart = anchor.leftLine;
        rightStart = anchor.rightLine;
    }
    // The rest after the last anchor; it is empty when that anchor holds the last line of both
    // lists.
    append(diffSegment(left, right, options, leftStart, static_cast<int>(left.size()), rightStart,
                       static_cast<int>(right.size()), semantic));
    // diffSegment leaves its line rows unpaired, so this is their only pairing. Rows from the
    // semantic branch pass through it too.
    detail::pairAdjacentChangesInPlace(rows);
    // Done on the joined list and not per segment, since a block may have moved across an anchor.
    if (options.detectMoves)
        detail::detectMovedBlocksInPlace(rows, options);
    return rows;
}

InternedLines internWithDefaults(const QStringList& left, const QStringList& right) {
    detail::LineInterner interner(DiffOptions::defaults(),
                                  static_cast<std::size_t>(left.size() + right.size()));
    InternedLines interned;
    interned.left = interner.internLeft(left, 0, static_cast<int>(left.size()));
    interned.right = interner.internRight(right, 0, static_cast<int>(right.size()), interned.left);
    // Ids are handed out without gaps, so those of both sides lie in [0, count).
    interned.count = static_cast<std::uint32_t>(interner.size());
    return interned;
}

// Each id span must be as long as its list: a shorter one would drop the last lines, a longer one
// would index past the end. No semantic branch is tried here.
DiffRows computeLineDiffOfIds(const QStringList& left, const QStringList& right,
                              std::span<const uint32_t> leftIds,
                              std::span<const uint32_t> rightIds) {
    const DiffOptions& options = DiffOptions::defaults();
    DiffRows rows = rowsOfIds(left, right, leftIds, rightIds, options.diffAlgorithm, 0, 0, true);
    if (options.detectMoves)
        detail::detectMovedBlocksInPlace(rows, options);
    return rows;
}

// The given options do apply. What is fixed is the missing semantic branch, so the semantic
// algorithm ends in Myers.
DiffRows computeLineDiffWithDefaults(const QStringList& left, const QStringList& right,
                                     const DiffOptions& options) {
    return computeLineDiff(left, right, options);
}

DiffRows dispatchLineDiff(const QStringList& left, const QStringList& right,
                          const DiffOptions& options, SemanticBranch semantic) {
    const int leftCount = static_cast<int>(left.size());
    const int rightCount = static_cast<int>(right.size());
    // The limit is inclusive: 30000 and 20000 lines are still tried, one more line is not. A
    // nullopt result falls through to the line algorithms.
    if (wantsSemantic(options, semantic) && leftCount + rightCount <= kSemanticLineLimit) {
        // A result is returned as it is: it has its own post-processing.
        if (std::optional<DiffRows> rows = semantic(left, right, *options.language, options))
            return std::move(*rows);
    }
    // The rows of one algorithm run are paired as they are built.
    DiffRows rows = lineRows(left, right, options, 0, leftCount, 0, rightCount, true);
    if (options.detectMoves)
        detail::detectMovedBlocksInPlace(rows, options);
    return rows;
}

// Diffs one gap between anchors. The rows are neither paired nor searched for moves, because the
// caller does both on the joined list.
DiffRows diffSegment(const QStringList& left, const QStringList& right, const DiffOptions& options,
                     int leftStart, int leftEnd, int rightStart, int rightEnd,
                     SemanticBranch semantic) {
    // Happens between neighbouring anchors such as 5/7 and 6/8. A gap with lines on one side only
    // still goes on.
    if (leftStart >= leftEnd && rightStart >= rightEnd)
        return {};
    if (wantsSemantic(options, semantic)) {
        // Each segment is parsed on its own; its rows get absolute line numbers.
        if (std::optional<DiffRows> rows = semantic(left.mid(leftStart, leftEnd - leftStart),
                                                    right.mid(rightStart, rightEnd - rightStart),
                                                    *options.language, options)) {
            for (DiffLine& row : *rows)
                row = shiftLineNumbers(row, leftStart, rightStart);
            return std::move(*rows);
        }
    }
    return lineRows(left, right, options, leftStart, leftEnd, rightStart, rightEnd, false);
}

QList<LineAnchor> validAnchors(const QList<LineAnchor>& anchors, int leftCount, int rightCount) {
    QList<LineAnchor> inRange;
    for (const LineAnchor& anchor : anchors) {
        if (anchor.leftLine >= 1 && anchor.leftLine <= leftCount && anchor.rightLine >= 1 &&
            anchor.rightLine <= rightCount)
            inRange.append(anchor);
    }
    // Stable, so when several anchors name the same left line, the one given first is considered
    // first.
    std::stable_sort(inRange.begin(), inRange.end(), [](const LineAnchor& x, const LineAnchor& y) {
        return x.leftLine < y.leftLine;
    });
    QList<LineAnchor> kept;
    // Lines count from 1, so starting at 0 lets an anchor on the first line pass.
    int lastLeft = 0;
    int lastRight = 0;
    for (const LineAnchor& anchor : inRange) {
        if (anchor.leftLine > lastLeft && anchor.rightLine > lastRight) {
            kept.append(anchor);
            lastLeft = anchor.leftLine;
            lastRight = anchor.rightLine;
        }
    }
    return kept;
}

// Compares line i with line i and looks for no alignment, so one line inserted at the top shifts
// everything below it. Lists of 3 and 5 lines give three paired rows and two added ones.
DiffRows positionalDiff(const QStringList& left, const QStringList& right,
                        const DiffOptions& options) {
    const detail::LineNormalizer normalize(options);
    const qsizetype count = std::max(left.size(), right.size());
    DiffRows rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (i < left.size() && i < right.size()) {
            DiffLine row = sameRow(left, right, i, i);
            // Only the comparison uses the normalised texts; the row keeps the original ones.
            if (normalize(left.at(i)) != normalize(right.at(i)))
                row.status = DiffStatus::modified;
            rows.push_back(std::move(row));
        } else if (i < left.size()) {
            rows.push_back(removedRow(left, i));
        } else {
            rows.push_back(addedRow(right, i));
        }
    }
    return rows;
}

DiffRows pairAdjacentChanges(const DiffRows& rows) {
    DiffRows result = rows;
    detail::pairAdjacentChangesInPlace(result);
    return result;
}

// Each counterpart number moves with its own side. Unset numbers stay unset, so a removed row does
// not gain a right line.
DiffLine shiftLineNumbers(const DiffLine& row, int leftStart, int rightStart) {
    DiffLine shifted = row;
    if (shifted.leftLine)
        *shifted.leftLine += leftStart;
    if (shifted.counterpartLeftLine)
        *shifted.counterpartLeftLine += leftStart;
    if (shifted.rightLine)
        *shifted.rightLine += rightStart;
    if (shifted.counterpartRightLine)
        *shifted.counterpartRightLine += rightStart;
    return shifted;
}

// Passes no semantic branch, so that algorithm ends in Myers here; anchors in the options still
// apply.
DiffRows runLineDiffRequest(const LineDiffRequest& request) {
    return computeLineDiff(request.leftLines, request.rightLines, request.options);
}

} // namespace kestrany
