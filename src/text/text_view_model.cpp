/*
 * Turns a list of diff rows into what a scrolling two-sided view needs: change blocks, foldable
 * stretches, the view rows left after folding, and the y where each one starts. The free functions
 * do the scanning and the TextViewModel methods store the results. build runs the scans in
 * dependency order and ends in rebuildViewRows, which derives the view rows, their tops and the
 * reverse row index from the fold flags, the row height and the wrapped line counts. The methods
 * that change one of those inputs call rebuildViewRows again before returning, and the lookups
 * after them only read the stored arrays.
 */
#include "text/text_view_model.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrany {

namespace {

// A new run keeps the fold state of an old run whose start moved by at most this
// many rows, so that an edit a few lines above a collapsed run keeps it folded.
constexpr int kFoldCarryDistance = 5;

// Both predicates are false for a header row, so a header ends a run or a block whatever status it
// carries.
bool isShownSame(const DiffLine& row) {
    return !row.isHeader && row.status == DiffStatus::same;
}
bool isShownChange(const DiffLine& row) {
    return !row.isHeader && row.status != DiffStatus::same;
}

} // namespace

double rowHeight(double fontSize) {
    return std::round(fontSize + 7.0);
}

// A run [10, 20) hides 20 - 10 - 6 = 4 rows, 13 to 16. Fewer than seven rows give zero or a
// negative number, which buildViewRows tests for.
int hiddenCount(const FoldableRun& run) {
    return run.end - run.start - 2 * kFoldContextRows;
}

std::vector<ChangeBlock> findChangeBlocks(const DiffRows& rows) {
    std::vector<ChangeBlock> blocks;
    const int count = int(rows.size());
    int i = 0;
    while (i < count) {
        if (!isShownChange(rows[size_t(i)])) {
            ++i;
            continue;
        }
        // j walks to the end of the block and the outer scan resumes there, so blocks are disjoint
        // and ascending. The statuses same, added, removed, same, modified give {1, 3} and {4, 5}:
        // different kinds of change share a block when they touch.
        int j = i;
        while (j < count && isShownChange(rows[size_t(j)]))
            ++j;
        blocks.push_back({i, j});
        i = j;
    }
    return blocks;
}

StatusCounts countStatuses(const DiffRows& rows) {
    StatusCounts counts;
    for (const DiffLine& row : rows) {
        if (row.isHeader)
            continue;
        switch (row.status) {
        case DiffStatus::same:
            ++counts.same;
            break;
        case DiffStatus::added:
            ++counts.added;
            break;
        case DiffStatus::removed:
            ++counts.removed;
            break;
        case DiffStatus::modified:
            ++counts.modified;
            break;
        case DiffStatus::moved:
            ++counts.moved;
            break;
        }
    }
    return counts;
}

std::vector<FoldableRun> findFoldableRuns(const DiffRows& rows) {
    std::vector<FoldableRun> runs;
    const int count = int(rows.size());
    int l = 0;
    while (l < count) {
        if (!isShownSame(rows[size_t(l)])) {
            ++l;
            continue;
        }
        int f = l;
        while (f < count && isShownSame(rows[size_t(f)]))
            ++f;
        // Six rows stay visible as context, so seven is the shortest run with anything to hide;
        // shorter ones are dropped here.
        if (f - l >= kMinFoldableRunRows)
            runs.push_back({l, f, false});
        l = f;
    }
    return runs;
}

// With one collapsed run {2, 12}, rows 0 to 4 become line rows, l = 5 yields the fold row, and the
// scan jumps to row 9, so 9, 10 and 11 close the run. This needs runs sorted by start and not
// overlapping, as findFoldableRuns returns them.
std::vector<ViewRow> buildViewRows(const DiffRows& rows, const std::vector<FoldableRun>& runs) {
    std::vector<ViewRow> viewRows;
    viewRows.reserve(rows.size());
    // Runs are in row order, so one cursor over them replaces a lookup by key.
    size_t nextRun = 0;
    const int count = int(rows.size());
    int l = 0;
    while (l < count) {
        // Moves past runs that yield no fold row: already behind l, expanded, or with nothing to
        // hide. An expanded run left under the cursor would keep the collapsed runs after it from
        // being reached.
        while (nextRun < runs.size() &&
               (runs[nextRun].start + kFoldContextRows < l || !runs[nextRun].collapsed ||
                hiddenCount(runs[nextRun]) <= 0))
            ++nextRun;
        if (nextRun < runs.size() && runs[nextRun].start + kFoldContextRows == l) {
            viewRows.emplace_back(FoldRow{int(nextRun)});
            l = runs[nextRun].end - kFoldContextRows;
            ++nextRun;
            continue;
        }
        if (!rows[size_t(l)].isHeader)
            viewRows.emplace_back(LineRow{l});
        ++l;
    }
    return viewRows;
}

// The collapsed flag is ignored, so the result stays valid when folds open or close and depends
// only on the run bounds. The bounds are clipped to the row count, which keeps the writes inside
// the vector.
std::vector<int> indexHiddenRows(const std::vector<FoldableRun>& runs, int rowCount) {
    std::vector<int> hidden(size_t(std::max(0, rowCount)), -1);
    for (size_t k = 0; k < runs.size(); ++k) {
        const int from = std::max(0, runs[k].start + kFoldContextRows);
        const int to = std::min(rowCount, runs[k].end - kFoldContextRows);
        for (int r = from; r < to; ++r)
            hidden[size_t(r)] = int(k);
    }
    return hidden;
}

void carryFoldStates(const std::vector<FoldableRun>& oldRuns, std::vector<FoldableRun>& newRuns) {
    for (FoldableRun& run : newRuns) {
        run.collapsed = false;
        // The first old run in range wins, not the nearest: with old starts 10 and 18, a new run
        // at 15 takes the flag of 10. One old run can also pass its flag to two new runs, for
        // example from 10 to both 6 and 14.
        for (const FoldableRun& old : oldRuns) {
            if (std::abs(old.start - run.start) <= kFoldCarryDistance) {
                run.collapsed = old.collapsed;
                break;
            }
        }
    }
}

// A row with a line number but no text still adds an empty line, so the lines after it keep their
// positions in the list.
SideLines buildSideLines(const DiffRows& rows) {
    SideLines lines;
    for (const DiffLine& row : rows) {
        if (row.isHeader)
            continue;
        // A line number and its text are set together; either marks a line on
        // that side. A row with neither adds nothing, whatever its status.
        if (row.leftLine || row.leftContent)
            lines.left.append(row.leftContent.value_or(QString()));
        if (row.rightLine || row.rightContent)
            lines.right.append(row.rightContent.value_or(QString()));
    }
    return lines;
}

SideLineCounts countSideLines(const DiffRows& rows) {
    SideLineCounts counts;
    for (const DiffLine& row : rows) {
        if (row.isHeader)
            continue;
        // These conditions must stay equal to those in buildSideLines, or the counts stop matching
        // the list sizes.
        if (row.leftLine || row.leftContent)
            ++counts.left;
        if (row.rightLine || row.rightContent)
            ++counts.right;
    }
    return counts;
}

int rowOfLine(const DiffRows& rows, bool isLeft, int line) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if ((isLeft ? rows[i].leftLine : rows[i].rightLine) == line)
            return int(i);
    }
    return -1;
}

std::vector<StickyHeaderItem> layoutStickyHeaders(const std::vector<ViewRow>& viewRows,
                                                  const DiffRows& rows, double lineRowHeight) {
    QHash<int, int> headers; // group id → header row index; a later header replaces
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].isHeader && rows[i].groupId)
            headers.insert(*rows[i].groupId, int(i));
    }
    std::vector<StickyHeaderItem> items;
    if (headers.isEmpty())
        return items;
    QSet<int> seen;
    double y = 0;
    for (const ViewRow& item : viewRows) {
        if (const LineRow* line = std::get_if<LineRow>(&item)) {
            const DiffLine& row = rows[size_t(line->row)];
            if (row.groupId && !seen.contains(*row.groupId)) {
                // Marked before the header lookup, so a group without a header is looked up once
                // and then passed over.
                seen.insert(*row.groupId);
                const auto header = headers.constFind(*row.groupId);
                if (header != headers.constEnd())
                    items.push_back({header.value(), line->row, y});
            }
            y += lineRowHeight;
        } else {
            y += kFoldRowHeight;
        }
    }
    return items;
}

int wrappedLineCount(int length, int columns) {
    if (columns <= 0 || length <= columns)
        return 1;
    // Division rounded up: at 40 columns, 80 units give 119 / 40 = 2 lines and 81 give 120 / 40 =
    // 3.
    return (length + columns - 1) / columns;
}

int shownLength(const QString& text) {
    return int(text.size()) - (text.endsWith(u'\r') ? 1 : 0);
}

// --- TextViewModel -----------------------------------------------------------

TextViewModel TextViewModel::build(const DiffRows& rows, double fontSize, int wrapColumns) {
    TextViewModel model;
    model.fontSize_ = fontSize;
    model.wrapColumns_ = std::max(0, wrapColumns);
    model.rowHeight_ = rowHeight(fontSize);
    model.blocks_ = findChangeBlocks(rows);
    model.blockStarts_.reserve(model.blocks_.size());
    model.blockOfRow_.assign(rows.size(), -1);
    for (size_t b = 0; b < model.blocks_.size(); ++b) {
        model.blockStarts_.push_back(model.blocks_[b].start);
        for (int r = model.blocks_[b].start; r < model.blocks_[b].end; ++r)
            model.blockOfRow_[size_t(r)] = int(b);
    }
    model.counts_ = countStatuses(rows);
    model.hasHeaders_ =
        std::any_of(rows.begin(), rows.end(), [](const DiffLine& row) { return row.isHeader; });
    for (const DiffLine& row : rows) {
        if (row.leftContent)
            model.longestLeft_ = std::max(model.longestLeft_, int(row.leftContent->size()));
        if (row.rightContent)
            model.longestRight_ = std::max(model.longestRight_, int(row.rightContent->size()));
    }
    // The order from here on matters: widths need the longest lengths found above, the hidden-row
    // index needs the runs, and the view row tops need the wrapped line counts.
    model.computeWidths();
    model.runs_ = findFoldableRuns(rows);
    model.hiddenRowRun_ = indexHiddenRows(model.runs_, int(rows.size()));
    model.computeWrappedLines(rows);
    model.rebuildViewRows(rows);
    return model;
}

TextViewModel TextViewModel::rebuildKeepingFolds(const DiffRows& rows, double fontSize,
                                                 const TextViewModel& previous) {
    // build has already laid everything out with expanded runs, so the view rows must be rebuilt
    // once the flags are carried over. The hidden-row index does not depend on the flags and stays
    // as it is.
    TextViewModel model = build(rows, fontSize, previous.wrapColumns_);
    carryFoldStates(previous.runs_, model.runs_);
    model.rebuildViewRows(rows);
    return model;
}

void TextViewModel::computeWidths() {
    // 100 code units at font size 13 give 100 * 13 * 0.6 + 66 = 846.
    leftContentWidth_ = longestLeft_ * fontSize_ * kCharWidthFactor + kLineTextInset;
    rightContentWidth_ = longestRight_ * fontSize_ * kCharWidthFactor + kLineTextInset;
}

void TextViewModel::computeWrappedLines(const DiffRows& rows, const ShownLengths& lengths) {
    // Clearing comes before the early return so that turning wrapping off leaves no old counts;
    // wrappedLines then answers 1 for every row.
    wrappedLines_.clear();
    if (wrapColumns_ <= 0)
        return;
    wrappedLines_.reserve(rows.size());
    const auto lengthOn = [&](int index, bool isLeft) {
        // An empty function tests false, and the rows' own texts are measured instead.
        if (lengths)
            return lengths(index, isLeft);
        const DiffLine& row = rows[size_t(index)];
        const std::optional<QString>& content = isLeft ? row.leftContent : row.rightContent;
        return content ? shownLength(*content) : -1;
    };
    for (int index = 0; index < int(rows.size()); ++index) {
        // Headers push 1 as well, which keeps the vector indexed by row. For other rows the taller
        // side decides: lengths 90 and 30 at 40 columns give 3 lines.
        int lines = 1;
        if (!rows[size_t(index)].isHeader) {
            for (const bool isLeft : {true, false}) {
                const int length = lengthOn(index, isLeft);
                if (length >= 0)
                    lines = std::max(lines, wrappedLineCount(length, wrapColumns_));
            }
        }
        wrappedLines_.push_back(lines);
    }
}

// The lengths are used for this pass and not stored, so a later build or change of wrap width
// measures the rows' own texts again.
void TextViewModel::rewrapShown(const DiffRows& rows, const ShownLengths& lengths) {
    if (wrapColumns_ <= 0)
        return;
    computeWrappedLines(rows, lengths);
    rebuildViewRows(rows);
}

int TextViewModel::wrappedLines(int row) const {
    if (row < 0 || row >= int(wrappedLines_.size()))
        return 1;
    return wrappedLines_[size_t(row)];
}

void TextViewModel::setWrapColumns(const DiffRows& rows, int columns) {
    columns = std::max(0, columns);
    // With wrapping on, an equal width is not enough to skip the work: the counts must also cover
    // this many rows.
    if (columns == wrapColumns_ && (columns == 0 || wrappedLines_.size() == rows.size()))
        return;
    wrapColumns_ = columns;
    computeWrappedLines(rows);
    rebuildViewRows(rows);
}

void TextViewModel::rebuildViewRows(const DiffRows& rows) {
    // True when there are no runs at all, since all_of holds for an empty range.
    allCollapsed_ = std::all_of(runs_.begin(), runs_.end(),
                                [](const FoldableRun& run) { return run.collapsed; });
    viewRows_ = buildViewRows(rows, runs_);
    // One entry more than there are view rows. At row height 20, two unwrapped lines, a fold and
    // another line give 0, 20, 40, 64 and 84, the last being the content height. Rows that get no
    // view row keep -1 in the reverse index.
    viewRowTops_.assign(viewRows_.size() + 1, 0.0);
    viewRowOfRow_.assign(rows.size(), -1);
    double y = 0;
    for (size_t k = 0; k < viewRows_.size(); ++k) {
        viewRowTops_[k] = y;
        if (const LineRow* line = std::get_if<LineRow>(&viewRows_[k])) {
            viewRowOfRow_[size_t(line->row)] = int(k);
            y += rowHeight_ * wrappedLines(line->row);
        } else {
            y += kFoldRowHeight;
        }
    }
    viewRowTops_.back() = y;
}

int TextViewModel::blockOfRow(int row) const {
    if (row < 0 || row >= int(blockOfRow_.size()))
        return -1;
    return blockOfRow_[size_t(row)];
}

std::optional<ChangeBlock> TextViewModel::blockStartingAt(int row) const {
    const int b = blockOfRow(row);
    // A row inside a block but not at its start gives none: for block {4, 7}, row 4 returns it and
    // row 5 does not.
    if (b < 0 || blocks_[size_t(b)].start != row)
        return std::nullopt;
    return blocks_[size_t(b)];
}

int TextViewModel::hiddenRowRun(int row) const {
    if (row < 0 || row >= int(hiddenRowRun_.size()))
        return -1;
    return hiddenRowRun_[size_t(row)];
}

void TextViewModel::setAllCollapsed(const DiffRows& rows, bool collapsed) {
    for (FoldableRun& run : runs_)
        run.collapsed = collapsed;
    rebuildViewRows(rows);
}

void TextViewModel::setRunCollapsed(const DiffRows& rows, int runIndex, bool collapsed) {
    if (runIndex < 0 || runIndex >= int(runs_.size()))
        return;
    runs_[size_t(runIndex)].collapsed = collapsed;
    rebuildViewRows(rows);
}

// Wrapped line counts are measured in columns, not pixels, so they survive a font change; only the
// heights built from them are redone. The row height must be set before the rebuild that
// multiplies by it.
void TextViewModel::setFontSize(const DiffRows& rows, double fontSize) {
    fontSize_ = fontSize;
    rowHeight_ = rowHeight(fontSize);
    computeWidths();
    rebuildViewRows(rows);
}

// Must use the same heights as rebuildViewRows, so that a view row's top plus its height is the
// top of the next.
double TextViewModel::viewRowHeight(int viewRow) const {
    if (viewRow < 0 || viewRow >= viewRowCount())
        return 0;
    if (const LineRow* line = std::get_if<LineRow>(&viewRows_[size_t(viewRow)]))
        return rowHeight_ * wrappedLines(line->row);
    return kFoldRowHeight;
}

double TextViewModel::viewRowTop(int viewRow) const {
    // The array is empty only in a default-constructed model; one built from no rows holds a
    // single 0. The clamp below includes viewRowCount() because of the extra last entry.
    if (viewRowTops_.empty())
        return 0;
    return viewRowTops_[size_t(std::clamp(viewRow, 0, viewRowCount()))];
}

double TextViewModel::contentHeight() const {
    return viewRowTops_.empty() ? 0 : viewRowTops_.back();
}

int TextViewModel::viewRowAt(double y) const {
    const int count = viewRowCount();
    if (count == 0)
        return -1;
    // The last top that is not above y.
    const auto first = viewRowTops_.begin();
    // The search leaves out the final total. With tops 0, 20, 40 and 64, y = 45 finds the entry 64
    // and steps back to view row 2, and y = 40 also lands on 2. A negative y would give -1 and is
    // clamped to 0.
    const auto it = std::upper_bound(first, first + count, y);
    return std::clamp(int(it - first) - 1, 0, count - 1);
}

int TextViewModel::viewRowOfRow(int row) const {
    if (row < 0 || row >= int(viewRowOfRow_.size()))
        return -1;
    return viewRowOfRow_[size_t(row)];
}

// The inverse of viewRowOfRow for shown rows: mapping such a row to its view row and back returns
// the same row.
int TextViewModel::rowOfViewRow(int viewRow) const {
    if (viewRow < 0 || viewRow >= viewRowCount())
        return -1;
    if (const LineRow* line = std::get_if<LineRow>(&viewRows_[size_t(viewRow)]))
        return line->row;
    return -1;
}

} // namespace kestrany
