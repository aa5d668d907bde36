// The text page's side of editing: edited lines become the side's unsaved
// buffer, an edit that keeps the line count is absorbed by rebuilding its one
// row, undo and redo exchange whole-side snapshots on the active tab, anchors
// live in the page's options and bookmarks in the host.

#include "diff/normalize.h"
#include "remote/core/remote_location.h"
#include "text/text_view_model.h"
#include "views/text/text_compare_page.h"
#include "views/text/text_diff_view.h"

#include <algorithm>

namespace kestrany {

namespace {

// A side with an empty or blank path does not count as remote, so a caller that must also skip an
// unset side tests for the empty path itself.
bool isRemoteSide(const QString& path) {
    const QString trimmed = path.trimmed();
    return !trimmed.isEmpty() && isRemoteLocation(trimmed);
}

// Beyond this many changed lines between two versions of a side, their
// difference counts as one change (the search would cost more than it helps).
constexpr int kMaxEditDistance = 1000;

// Lines [baseStart, baseEnd) of one version became [otherStart, otherEnd) of another.
struct LineHunk {
    // The bounds are 0-based and half-open: an empty base range is a pure insertion, an empty
    // other range a pure deletion.
    qsizetype baseStart = 0;
    qsizetype baseEnd = 0;
    qsizetype otherStart = 0;
    qsizetype otherEnd = 0;
};

// The lines the two lists share at their start and at their end.
std::pair<qsizetype, qsizetype> commonEnds(const QStringList& a, const QStringList& b) {
    qsizetype prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
        ++prefix;
    // The suffix may only use lines the prefix left over, so the two never overlap. For [x, x]
    // against [x] the prefix is 1 and the suffix 0, which places the removed line at index 1
    // instead of counting the single x twice.
    qsizetype suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    return {prefix, suffix};
}

// Where b differs from a, by the shortest edit script (Myers) over the part
// between their common ends.
std::vector<LineHunk> lineHunks(const QStringList& a, const QStringList& b) {
    const auto [prefix, suffix] = commonEnds(a, b);
    const qsizetype n = a.size() - prefix - suffix;
    const qsizetype m = b.size() - prefix - suffix;
    if (n == 0 && m == 0)
        return {};
    // One hunk over the whole differing middle is exact when either middle is empty, and is the
    // coarse fallback when the search gives up.
    const std::vector<LineHunk> whole{{prefix, prefix + n, prefix, prefix + m}};
    if (n == 0 || m == 0)
        return whole;
    const qsizetype maxD = std::min<qsizetype>(n + m, kMaxEditDistance);
    const qsizetype offset = maxD + 1;
    // v[offset + k] holds the furthest x reached on diagonal k = x - y. Round d also reads the
    // diagonals k - 1 and k + 1, so k runs from -(maxD + 1) to maxD + 1, which needs 2 * maxD + 3
    // slots and an offset of maxD + 1.
    std::vector<qsizetype> v(size_t(2 * maxD + 3), 0);
    std::vector<std::vector<qsizetype>> trace;
    bool found = false;
    for (qsizetype d = 0; d <= maxD && !found; ++d) {
        // The copy is taken before the round writes, so trace[d] holds what round d started from.
        // The walk back repeats each round's choice from exactly these values.
        trace.push_back(v);
        for (qsizetype k = -d; k <= d; k += 2) {
            // Coming from diagonal k + 1 keeps x and takes a line of b (an insertion); coming from
            // k - 1 moves x on by one (a deletion). The further reach wins and a tie goes to the
            // deletion. The outermost diagonals have only one neighbour to come from.
            qsizetype x =
                (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                    ? v[size_t(offset + k + 1)]
                    : v[size_t(offset + k - 1)] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a[prefix + x] == b[prefix + y]) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = true;
                break;
            }
        }
    }
    if (!found)
        return whole;
    // Walk back through the rounds, collecting the matched lines.
    std::vector<std::pair<qsizetype, qsizetype>> matches;
    qsizetype x = n;
    qsizetype y = m;
    for (qsizetype d = qsizetype(trace.size()) - 1; d >= 0; --d) {
        const std::vector<qsizetype>& round = trace[size_t(d)];
        const qsizetype k = x - y;
        // This must stay the same test as in the forward search, ties included, or the walk would
        // leave the path that was found.
        const qsizetype previousK =
            (k == -d || (k != d && round[size_t(offset + k - 1)] < round[size_t(offset + k + 1)]))
                ? k + 1
                : k - 1;
        const qsizetype previousX = round[size_t(offset + previousK)];
        const qsizetype previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
            matches.emplace_back(x, y);
        }
        // In round 0 the previous point is the artificial start at x = 0, y = -1, so there is no
        // edit step left to undo.
        if (d > 0) {
            x = previousX;
            y = previousY;
        }
    }
    std::reverse(matches.begin(), matches.end());
    std::vector<LineHunk> hunks;
    qsizetype ax = 0;
    qsizetype by = 0;
    // Each gap between two matched lines becomes a hunk. With a = [A, B, C, D] and b = [A, X, C,
    // Y, D] the prefix is 1 and the middles are B, C and X, C, Y. The match of C at (1, 1) gives
    // the hunk [1, 2) to [1, 2), and the rest after the loop gives [3, 3) to [3, 4). Adding the
    // prefix turns positions in the middle back into line indexes.
    for (const auto& [mx, my] : matches) {
        if (mx > ax || my > by)
            hunks.push_back({prefix + ax, prefix + mx, prefix + by, prefix + my});
        ax = mx + 1;
        by = my + 1;
    }
    if (ax < n || by < m)
        hunks.push_back({prefix + ax, prefix + n, prefix + by, prefix + m});
    return hunks;
}

// The edit that turned base into edited, made to current, a later version of
// base. The edit is one stretch of lines (a copy replaces one range); what
// current changed outside that stretch stays. A change of current that
// straddles an end of the stretch stays whole beside the copied lines; one
// inside the stretch is replaced, as the copy replaces those lines.
QStringList rebaseEdit(const QStringList& base, const QStringList& edited,
                       const QStringList& current) {
    const auto [prefix, suffix] = commonEnds(base, edited);
    const qsizetype start = prefix;
    const qsizetype stop = base.size() - suffix;
    const QStringList replacement = edited.mid(prefix, edited.size() - suffix - prefix);
    qsizetype startDelta = 0;
    qsizetype stopDelta = 0;
    std::optional<qsizetype> startAt;
    std::optional<qsizetype> stopAt;
    for (const LineHunk& hunk : lineHunks(base, current)) {
        const qsizetype delta = (hunk.otherEnd - hunk.otherStart) - (hunk.baseEnd - hunk.baseStart);
        if (hunk.baseEnd <= start)
            startDelta += delta; // before the stretch, also lines inserted right at it
        else if (hunk.baseStart < start)
            startAt = hunk.otherEnd;
        // Lines inserted exactly at stop do not shift the end, so they stay behind the copied
        // lines. A change that merely ends at stop lies inside the stretch and does count.
        if (hunk.baseEnd < stop || (hunk.baseEnd == stop && hunk.baseStart < stop))
            stopDelta += delta;
        else if (hunk.baseStart < stop && hunk.baseEnd > stop)
            stopAt = hunk.otherStart;
    }
    const qsizetype from = startAt.value_or(start + startDelta);
    // A change straddling both ends sets from to its end and to to its start; the maximum keeps
    // the tail from repeating lines already taken by the head.
    const qsizetype to = std::max(from, stopAt.value_or(stop + stopDelta));
    return current.mid(0, from) + replacement + current.mid(to);
}

bool hasLineOn(const DiffLine& row, bool isLeft) {
    return isLeft ? (row.leftLine || row.leftContent) : (row.rightLine || row.rightContent);
}

// The rows with one side's lines replaced: the stretch where before and after
// differ becomes rows pairing the other side's lines of that stretch with the
// new ones; every line is numbered again.
DiffRows spliceSide(const DiffRows& rows, bool isLeft, const QStringList& before,
                    const QStringList& after, const DiffOptions& options) {
    const auto [prefix, suffix] = commonEnds(before, after);
    // Maps each 0-based line of the side to its row. The lookups below need before to be the lines
    // of these very rows, one row per line and in order.
    std::vector<size_t> rowOfLine;
    rowOfLine.reserve(size_t(before.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].isHeader && hasLineOn(rows[i], isLeft))
            rowOfLine.push_back(i);
    const qsizetype stop = before.size() - suffix;
    const size_t first =
        prefix < qsizetype(rowOfLine.size()) ? rowOfLine[size_t(prefix)] : rows.size();
    // With no old lines in the stretch the range is empty: no row is replaced and the new rows go
    // in front of the row of line prefix, or at the end if there is none.
    const size_t end = stop > prefix ? rowOfLine[size_t(stop - 1)] + 1 : first;
    QStringList others;
    for (size_t i = first; i < end; ++i)
        if (!rows[i].isHeader && hasLineOn(rows[i], !isLeft))
            others.append(
                (isLeft ? rows[i].rightContent : rows[i].leftContent).value_or(QString()));
    const QStringList added = after.mid(prefix, after.size() - suffix - prefix);

    DiffRows out;
    out.reserve(rows.size() - (end - first) + size_t(std::max(others.size(), added.size())));
    out.insert(out.end(), rows.begin(), rows.begin() + qsizetype(first));
    // Lines are paired by position only, and the longer list's remainder gets one-sided rows. If B
    // becomes X, Y opposite a single line Q, the rows are X with Q, then Y alone. A later run
    // works out the real alignment.
    for (qsizetype k = 0; k < std::max(others.size(), added.size()); ++k) {
        DiffLine row;
        const std::optional<QString> mine =
            k < added.size() ? std::optional<QString>(added[k]) : std::nullopt;
        const std::optional<QString> theirs =
            k < others.size() ? std::optional<QString>(others[k]) : std::nullopt;
        row.leftContent = isLeft ? mine : theirs;
        row.rightContent = isLeft ? theirs : mine;
        if (row.leftContent && row.rightContent)
            row.status = normalizeLineForCompare(*row.leftContent, options) ==
                                 normalizeLineForCompare(*row.rightContent, options)
                             ? DiffStatus::same
                             : DiffStatus::modified;
        else
            row.status = row.leftContent ? DiffStatus::removed : DiffStatus::added;
        out.push_back(std::move(row));
    }
    out.insert(out.end(), rows.begin() + qsizetype(end), rows.end());
    // New rows have content but no number yet, so either one counts as a line here. Both sides are
    // renumbered because rebuildRow finds rows by these numbers.
    int left = 0;
    int right = 0;
    for (DiffLine& row : out) {
        if (row.isHeader)
            continue;
        if (row.leftLine || row.leftContent)
            row.leftLine = ++left;
        if (row.rightLine || row.rightContent)
            row.rightLine = ++right;
    }
    return out;
}

} // namespace

// The callbacks read the page's state when they run, while anchors and bookmarks are values taken
// at this call.
void TextComparePage::installEditingCallbacks(TextDiffViewConfig& config) {
    config.onSideEdited = [this](bool isLeft, const QStringList& lines) {
        storeEditedLines(isLeft, lines);
    };
    config.onBeforeEdit = [this](bool isLeft, const QStringList& lines) {
        recordUndoSnapshot(isLeft, lines);
    };
    config.onLineEdited = [this](bool isLeft, int lineIndex, const QStringList& lines) {
        reevaluateEditedLine(isLeft, lineIndex, lines);
    };
    config.onRequestRecompute = [this] { recomputeSilently(); };
    config.onUndo = [this] { undoEdit(); };
    config.onRedo = [this] { redoEdit(); };
    config.anchors = options_.anchors;
    config.onAddAnchor = [this](const LineAnchor& anchor) { addAnchor(anchor); };
    config.onRemoveAnchor = [this](const LineAnchor& anchor) { removeAnchor(anchor); };
    config.leftBookmarks = bookmarksFor(tab_.leftPath);
    config.rightBookmarks = bookmarksFor(tab_.rightPath);
    config.onToggleBookmark = [this](int line, bool isLeft, const QString& label) {
        toggleBookmark(line, isLeft, label);
    };
    config.onRenameBookmark = [this](int line, bool isLeft, const QString& label) {
        renameBookmark(line, isLeft, label);
    };
    config.onClearBookmarks = [this](std::optional<bool> isLeft) { clearBookmarks(isLeft); };
}

void TextComparePage::recomputeSilently() {
    recomputeDiff(true);
}

void TextComparePage::storeEditedLines(bool isLeft, const QStringList& lines) {
    const QString path = sidePath(isLeft);
    if (path.isEmpty() || isRemoteSide(path))
        return;
    // The count goes up before the rows change, so rowsSerial_ lags by one until
    // reevaluateEditedLine, showEditedRows or a run catches up.
    ++editSerial_;
    // Lines the view made from its own copy of the side (typing) hold every
    // edit of the side already; lines a copy built from the rows on screen lack
    // whatever those rows do not show yet.
    if (view_->sideLines(isLeft) == lines) {
        host_.setTextBuffer(path, lines);
        return;
    }
    const SideLines shown = buildSideLines(rows_ ? *rows_ : DiffRows{});
    const QStringList& base = isLeft ? shown.left : shown.right;
    // Without a buffer the side has no edits beyond the rows shown, so the rows' own lines serve
    // as the current ones and the copy is stored as it is.
    const QStringList current = host_.textBufferFor(path).value_or(base);
    host_.setTextBuffer(path, current == base ? lines : rebaseEdit(base, lines, current));
    showEditedRows();
}

void TextComparePage::showEditedRows() {
    rowsSerial_ = editSerial_;
    if (!rows_)
        return;
    const SideLines shown = buildSideLines(*rows_);
    DiffRows rows = *rows_;
    bool changed = false;
    // Splicing one side leaves the other side's lines and their order alone, so the lists read
    // from the old rows still fit when the second side's turn comes. A side without a buffer keeps
    // its lines.
    for (const bool isLeft : {true, false}) {
        const QStringList& before = isLeft ? shown.left : shown.right;
        const std::optional<QStringList> after = host_.textBufferFor(sidePath(isLeft));
        if (!after || *after == before)
            continue;
        rows = spliceSide(rows, isLeft, before, *after, options_);
        changed = true;
    }
    if (!changed)
        return;
    rows_ = std::make_shared<const DiffRows>(std::move(rows));
    updateView();
}

void TextComparePage::recordUndoSnapshot(bool isLeft, const QStringList& lines) {
    const QString path = sidePath(isLeft);
    if (!path.isEmpty())
        host_.pushUndoSnapshot(path, lines);
}

// Expects storeEditedLines to have counted this edit already. If the rows show edit 4 and the
// count is 5, only this edit is missing and one row is enough; at 6 another edit is missing too,
// and a silent run is needed.
void TextComparePage::reevaluateEditedLine(bool isLeft, int lineIndex, const QStringList& lines) {
    if (isRemoteSide(sidePath(isLeft)))
        return;
    const auto sideLines = [&](bool left) -> std::optional<QStringList> {
        if (left == isLeft)
            return lines;
        if (std::optional<QStringList> buffer = host_.textBufferFor(sidePath(left)))
            return buffer;
        return left ? leftLines_ : rightLines_;
    };
    const std::optional<QStringList> left = sideLines(true);
    const std::optional<QStringList> right = sideLines(false);
    // Only rows that show every edit but this one can take it in place.
    if (!left || !right || !rows_ || rowsSerial_ + 1 != editSerial_) {
        recomputeSilently();
        return;
    }
    std::optional<DiffRows> rebuilt =
        rebuildRow(lineIndex, isLeft, *left, *rows_, options_, *right);
    if (!rebuilt) {
        recomputeSilently();
        return;
    }
    rows_ = std::make_shared<const DiffRows>(std::move(*rebuilt));
    rowsSerial_ = editSerial_;
    ++rowsReevaluated_;
    updateView();
}

std::optional<DiffRows> TextComparePage::rebuildRow(int lineIndex, bool isLeft,
                                                    const QStringList& leftLines,
                                                    const DiffRows& rows,
                                                    const DiffOptions& options,
                                                    const QStringList& rightLines) {
    // Row numbers start at 1. A row with no line on this side holds no number and so cannot match.
    const int target = lineIndex + 1;
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const DiffLine& row) {
        return (isLeft ? row.leftLine : row.rightLine) == target;
    });
    if (found == rows.end() || found->status == DiffStatus::moved)
        return std::nullopt;
    const auto lineAt = [lineIndex](const QStringList& lines) -> std::optional<QString> {
        if (lineIndex < 0 || lineIndex >= lines.size())
            return std::nullopt;
        return lines[lineIndex];
    };
    DiffLine rebuilt;
    rebuilt.leftLine = found->leftLine;
    rebuilt.rightLine = found->rightLine;
    // The other side's text comes from the row, not from its list, because paired lines can have
    // different numbers, such as left 5 beside right 7.
    rebuilt.leftContent = isLeft ? lineAt(leftLines) : found->leftContent;
    rebuilt.rightContent = isLeft ? found->rightContent : lineAt(rightLines);
    // A one-sided row has nothing to be compared with, so an edit cannot change its status.
    if (found->status == DiffStatus::added || found->status == DiffStatus::removed) {
        rebuilt.status = found->status;
    } else {
        const bool equal =
            normalizeLineForCompare(rebuilt.leftContent.value_or(QString()), options) ==
            normalizeLineForCompare(rebuilt.rightContent.value_or(QString()), options);
        rebuilt.status = equal ? DiffStatus::same : DiffStatus::modified;
    }
    DiffRows copy = rows;
    copy[size_t(found - rows.begin())] = std::move(rebuilt);
    return copy;
}

// The entry names its own path, so either side may be restored. The buffer is saved for redo
// before it is overwritten; without a buffer nothing goes to redo. The spliced rows appear at
// once, and the silent run then replaces their pairing by position.
void TextComparePage::undoEdit() {
    const std::optional<UndoEntry> entry = host_.popUndo();
    if (!entry)
        return;
    if (const std::optional<QStringList> current = host_.textBufferFor(entry->path))
        host_.pushRedo(entry->path, *current);
    host_.setTextBuffer(entry->path, entry->lines);
    ++editSerial_;
    showEditedRows();
    recomputeSilently();
}

// Mirrors undoEdit, with the replaced buffer going back to the undo history.
void TextComparePage::redoEdit() {
    const std::optional<UndoEntry> entry = host_.popRedo();
    if (!entry)
        return;
    if (const std::optional<QStringList> current = host_.textBufferFor(entry->path))
        host_.pushUndo(entry->path, *current);
    host_.setTextBuffer(entry->path, entry->lines);
    ++editSerial_;
    showEditedRows();
    recomputeSilently();
}

void TextComparePage::addAnchor(const LineAnchor& anchor) {
    DiffOptionsChanges changes;
    changes.anchors = options_.anchors + QList<LineAnchor>{anchor};
    options_ = options_.copyWith(changes);
    // Hands the view the new anchors before the run starts, without waiting for its result.
    updateView();
    recomputeDiff(false);
}

void TextComparePage::removeAnchor(const LineAnchor& anchor) {
    QList<LineAnchor> kept = options_.anchors;
    // Removes every anchor equal to this one, so duplicates go together.
    kept.removeAll(anchor);
    DiffOptionsChanges changes;
    changes.anchors = kept;
    options_ = options_.copyWith(changes);
    updateView();
    recomputeDiff(false);
}

LineBookmarks TextComparePage::bookmarksFor(const QString& path) const {
    return host_.bookmarksFor(path);
}

// A line that already has a mark loses it and the label is ignored; otherwise the mark is
// appended, so the list is not sorted by line. The list is a copy, and the change counts only once
// it is handed back to the host.
void TextComparePage::toggleBookmark(int line, bool isLeft, const QString& label) {
    const QString path = sidePath(isLeft);
    LineBookmarks marks = host_.bookmarksFor(path);
    const auto sameLine = [line](const LineBookmark& mark) { return mark.line == line; };
    if (std::any_of(marks.begin(), marks.end(), sameLine))
        marks.removeIf(sameLine);
    else
        marks.append(LineBookmark{line, label});
    host_.setBookmarks(path, marks); // the page follows through bookmarksChanged
}

void TextComparePage::renameBookmark(int line, bool isLeft, const QString& label) {
    const QString path = sidePath(isLeft);
    LineBookmarks marks = host_.bookmarksFor(path);
    const auto found = std::find_if(marks.begin(), marks.end(),
                                    [line](const LineBookmark& mark) { return mark.line == line; });
    // Renaming never creates a mark: a line without one leaves the host untouched.
    if (found == marks.end())
        return;
    found->label = label;
    host_.setBookmarks(path, marks); // the page follows through bookmarksChanged
}

void TextComparePage::clearBookmarks(std::optional<bool> isLeft) {
    // An empty choice passes both tests and clears both sides; a set one passes exactly one.
    if (!isLeft || *isLeft)
        host_.setBookmarks(tab_.leftPath, {});
    if (!isLeft || !*isLeft)
        host_.setBookmarks(tab_.rightPath, {});
}

} // namespace kestrany
