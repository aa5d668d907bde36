/*
 * Holds the state behind the two panes of a text comparison and computes where scrolling, caret
 * moves, edits and searches lead. rows_ is the last diff result, model_ lays it out as view rows
 * with folds and wrapping, and lines_ holds each side's own text once a caret or an edit needs it.
 * An edit enters through commitEdit, which sets pending_; the next setRows finds that mark and
 * keeps folds, caret and scroll position, while without it the view starts afresh. Scroll offsets
 * depend on the height of model_, so they are clamped again after a layout change.
 */
#include "text/diff_view_state.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrany {

namespace {

// Lets rows() return a reference even while no result is set; the static object outlives its
// callers.
const DiffRows& noRows() {
    static const DiffRows none;
    return none;
}

const std::optional<int>& lineOn(const DiffLine& row, Side side) {
    return isLeft(side) ? row.leftLine : row.rightLine;
}

const std::optional<QString>& contentOn(const DiffLine& row, Side side) {
    return isLeft(side) ? row.leftContent : row.rightContent;
}

// The row's first view row and how far below its top an offset lies: what a
// rebuild after an edit puts back at the same place.
struct ScrollAnchor {
    int row = -1;
    // Distance from the top of the view row down to the scroll offset.
    double below = 0;
};

// The column `within` columns into screen line `screenLine` of a wrapped text
// of `length` columns. A screen line that is not the last ends before its
// break: the break column shows at the start of the next screen line.
int columnOnScreenLine(int length, int columns, int screenLine, int within) {
    const int start = screenLine * columns;
    const bool last = screenLine >= wrappedLineCount(length, columns) - 1;
    return std::clamp(start + within, 0, last ? length : start + columns - 1);
}

std::optional<ScrollAnchor> scrollAnchorAt(const TextViewModel& model, double offset) {
    if (model.viewRowCount() == 0)
        return std::nullopt;
    const int viewRow = model.viewRowAt(std::max(0.0, offset));
    const int row = model.rowOfViewRow(viewRow);
    // A fold row stands for no single row, so there is nothing to hold on to and the caller only
    // clamps its offset.
    if (row < 0)
        return std::nullopt;
    return ScrollAnchor{row, offset - model.viewRowTop(viewRow)};
}

} // namespace

DiffViewState::DiffViewState() {
    // The lambda shares ownership of the timer, which keeps it alive as long as clock_ holds the
    // lambda. Typing bursts are measured on this clock.
    auto monotonic = std::make_shared<QElapsedTimer>();
    monotonic->start();
    clock_ = [monotonic] { return monotonic->elapsed(); };
    // Both sides start with the same empty set, so the bookmark pointers are not null before
    // setBookmarkedLines is called.
    const auto none = std::make_shared<const QSet<int>>();
    bookmarks_[Side::left] = none;
    bookmarks_[Side::right] = none;
    model_ = TextViewModel::build(rows(), fontSize_);
}

// ---------------------------------------------------------------------------
// Rows, model and folds.

const DiffRows& DiffViewState::rows() const {
    return rows_ ? *rows_ : noRows();
}

// Returns true when the rows answer a committed edit and the view was kept, false when they are a
// fresh result and the view was reset.
bool DiffViewState::setRows(Rows rows, double fontSize) {
    const bool keep = pending_.has_value();
    // Taken before rows_ and model_ change, since the offsets only make sense in the old layout.
    const PerSide<std::optional<ScrollAnchor>> tops{
        {scrollAnchorAt(model_, offsets_[Side::left]),
         scrollAnchorAt(model_, offsets_[Side::right])}};
    rows_ = std::move(rows);
    fontSize_ = fontSize;
    // The parameter hides the member function rows(), hence this->.
    const DiffRows& current = this->rows();
    if (!keep) {
        // A fresh result needs only the line counts, not a copy of every line.
        const SideLineCounts counts = countSideLines(current);
        lineCounts_[Side::left] = counts.left;
        lineCounts_[Side::right] = counts.right;
        resetViewState();
        // The wrap width is read from the old model before the new one replaces it, so wrapping
        // survives a fresh result.
        model_ = TextViewModel::build(current, fontSize, model_.wrapColumns());
        // The vertical offsets are kept and only cut to the new content height. maxOffset reads
        // model_, so this has to follow the build.
        offsets_[Side::left] = std::clamp(offsets_[Side::left], 0.0, maxOffset());
        offsets_[Side::right] = std::clamp(offsets_[Side::right], 0.0, maxOffset());
        return false;
    }

    const SideLines built = buildSideLines(current);
    lineCounts_[Side::left] = int(built.left.size());
    lineCounts_[Side::right] = int(built.right.size());
    model_ = TextViewModel::rebuildKeepingFolds(current, fontSize, model_);
    // The rows now carry the edit: the side lines come from them again, and
    // the caret goes to the edited line's row.
    const PendingEdit edit = *pending_;
    // Cleared so that a later setRows without another edit counts as a fresh result.
    pending_.reset();
    lines_[Side::left] = built.left;
    lines_[Side::right] = built.right;
    ownLines_ = true;
    const int rowCount = int(current.size());
    const int editedRow = rowOfLine(current, isLeft(edit.side), edit.index + 1);
    if (caret_ && editedRow >= 0)
        caret_->row = editedRow;
    else if (caret_ && caret_->row >= rowCount)
        caret_.reset();
    // An anchor without a caret would describe no selection, so it goes when the caret went.
    if (anchor_ && (!caret_ || anchor_->row >= rowCount))
        anchor_.reset();
    if (selectedRow_ && *selectedRow_ >= rowCount)
        selectedRow_.reset();
    // Matches store row numbers of the old result and have to be found again in the new one.
    if (searchVisible_ || search_[Side::left].current >= 0 || search_[Side::right].current >= 0)
        rerunSearches();

    // The row at the top of each pane stays there, even when the folds above
    // it came out differently.
    for (const Side side : {Side::left, Side::right}) {
        const std::optional<ScrollAnchor>& top = tops[side];
        if (top && top->row < rowCount) {
            // When the row is now hidden in a fold there is no view row for it, and the old offset
            // is kept as far as the content height allows.
            const int viewRow = model_.viewRowOfRow(top->row);
            if (viewRow >= 0)
                offsets_[side] = model_.viewRowTop(viewRow) + top->below;
        }
        offsets_[side] = std::clamp(offsets_[side], 0.0, maxOffset());
    }
    return true;
}

// Forgets what belongs to the previous result: caret, selection, own lines, the pending edit,
// searches and the current change. Vertical offsets, bookmarks and anchors_ are left alone;
// setRows clamps the offsets itself.
void DiffViewState::resetViewState() {
    selectedRow_.reset();
    caret_.reset();
    anchor_.reset();
    burstSide_.reset();
    ownLines_ = false;
    lines_[Side::left].clear();
    lines_[Side::right].clear();
    pending_.reset();
    closeSearch();
    currentChange_.reset();
    hOffsets_[Side::left] = 0;
    hOffsets_[Side::right] = 0;
}

// Reads the top rows in the old layout, runs relayout, then finds the same rows in the new one, so
// relayout should change model_ and leave the offsets to this method. For a pane that was 50 into
// a row which is now 20 high, the offset ends 19 below the row's top, still inside that row.
void DiffViewState::keepTopRows(const std::function<void()>& relayout) {
    const PerSide<std::optional<ScrollAnchor>> tops{
        {scrollAnchorAt(model_, offsets_[Side::left]),
         scrollAnchorAt(model_, offsets_[Side::right])}};
    relayout();
    for (const Side side : {Side::left, Side::right}) {
        const std::optional<ScrollAnchor>& top = tops[side];
        const int viewRow = top ? model_.viewRowOfRow(top->row) : -1;
        // The offset into the row is kept as far as the row's new height allows.
        if (viewRow >= 0)
            offsets_[side] = model_.viewRowTop(viewRow) +
                             std::min(top->below, model_.viewRowHeight(viewRow) - 1);
        offsets_[side] = std::clamp(offsets_[side], 0.0, maxOffset());
    }
}

void DiffViewState::setWrapColumns(int columns) {
    if (columns == model_.wrapColumns())
        return;
    keepTopRows([&] {
        // This works from rows(), which lacks edits that have not been diffed yet. The second pass
        // puts in the lengths of the own lines, within the same relayout so that the top rows are
        // placed only once.
        model_.setWrapColumns(rows(), columns);
        if (ownLines_)
            rewrapShownLines();
    });
    if (columns > 0) {
        // A wrapped pane shows every column.
        hOffsets_[Side::left] = 0;
        hOffsets_[Side::right] = 0;
    }
}

void DiffViewState::rewrapShownLines() {
    const DiffRows& all = rows();
    model_.rewrapShown(all, [&](int row, bool left) {
        const DiffLine& line = all[size_t(row)];
        const std::optional<QString>& content = left ? line.leftContent : line.rightContent;
        if (!content)
            return -1;
        // As the panes show it: the side's own line while the view holds one
        // for the row's line number, else the row's text.
        const std::optional<int>& number = left ? line.leftLine : line.rightLine;
        // Line number 5 is own[4]. Edits can leave fewer own lines than the rows know of, so a
        // number past the end falls back to the row's text.
        const QStringList& own = lines_[sideOf(left)];
        if (ownLines_ && number && *number >= 1 && *number <= own.size())
            return shownLength(own[*number - 1]);
        return shownLength(*content);
    });
}

// Without wrapping, a changed line length needs no new layout. With it, the edited row may take
// more or fewer screen lines, which would shift the rows below.
void DiffViewState::editedLinesChanged() {
    if (model_.wrapColumns() > 0)
        keepTopRows([this] { rewrapShownLines(); });
}

void DiffViewState::setFontSize(double fontSize) {
    fontSize_ = fontSize;
    model_.setFontSize(rows(), fontSize);
    // While scrolling is synchronised, the first call also writes the left offset, so both panes
    // end at the right pane's clamped offset. Otherwise each pane is just clamped to the new
    // height.
    scrollTo(Side::right, offsets_[Side::right]);
    scrollTo(Side::left, offsets_[Side::left]);
}

void DiffViewState::toggleAllFolds() {
    model_.setAllCollapsed(rows(), !model_.allCollapsed());
    // Called with the unchanged height for its clamping: folding can make the content shorter than
    // the current offsets.
    setViewportHeight(viewportHeight_);
}

bool DiffViewState::expandRun(int runIndex) {
    if (runIndex < 0 || runIndex >= int(model_.runs().size()))
        return false;
    model_.setRunCollapsed(rows(), runIndex, false);
    setViewportHeight(viewportHeight_);
    return true;
}

bool DiffViewState::collapseRun(int runIndex) {
    if (runIndex < 0 || runIndex >= int(model_.runs().size()))
        return false;
    model_.setRunCollapsed(rows(), runIndex, true);
    setViewportHeight(viewportHeight_);
    return true;
}

// Returns true only if a collapsed run was hiding the row and has been opened. Rows in a fold have
// no view row, so blockTarget and revealTarget give no offset for them until then.
bool DiffViewState::expandRunHiding(int row) {
    const int run = model_.hiddenRowRun(row);
    if (run < 0 || !model_.runs()[size_t(run)].collapsed)
        return false;
    return expandRun(run);
}

// ---------------------------------------------------------------------------
// Scrolling and change navigation.

void DiffViewState::setViewportHeight(double height) {
    viewportHeight_ = std::max(0.0, height);
    for (const Side side : {Side::left, Side::right})
        offsets_[side] = std::clamp(offsets_[side], 0.0, maxOffset());
}

double DiffViewState::maxOffset() const {
    // Rounded up so that the last fraction of a row can be reached: content of 1000.4 in a
    // viewport of 300 gives 701. Content shorter than the viewport gives 0.
    return std::max(0.0, std::ceil(model_.contentHeight() - viewportHeight_));
}

// With syncScroll_ on, both panes take the same offset, whichever side was scrolled.
void DiffViewState::scrollTo(Side side, double offset) {
    const double clamped = std::clamp(offset, 0.0, maxOffset());
    offsets_[side] = clamped;
    if (syncScroll_)
        offsets_[otherSide(side)] = clamped;
}

std::optional<double> DiffViewState::blockTarget(int row) const {
    const int viewRow = model_.viewRowOfRow(row);
    if (viewRow < 0)
        return std::nullopt;
    // Leaves a quarter of the viewport above the row as context: a row top at 1000 in a viewport
    // of 400 scrolls to 900.
    return std::clamp(model_.viewRowTop(viewRow) - viewportHeight_ / 4.0, 0.0, maxOffset());
}

std::optional<double> DiffViewState::revealTarget(int row) const {
    const int viewRow = model_.viewRowOfRow(row);
    if (viewRow < 0)
        return std::nullopt;
    // Brings the middle of the row to the middle of the viewport: a top at 1000, a viewport of 400
    // and a line height of 20 give 810.
    return std::clamp(model_.viewRowTop(viewRow) - viewportHeight_ / 2.0 +
                          model_.lineRowHeight() / 2.0,
                      0.0, maxOffset());
}

std::optional<int> DiffViewState::nextChange() {
    const int count = int(model_.blocks().size());
    if (count == 0)
        return std::nullopt;
    // Starts at the first block and wraps round: with three blocks, index 2 is followed by 0.
    const int index = currentChange_ ? (*currentChange_ + 1) % count : 0;
    currentChange_ = std::clamp(index, 0, count - 1);
    return model_.blocks()[size_t(*currentChange_)].start;
}

std::optional<int> DiffViewState::previousChange() {
    const int count = int(model_.blocks().size());
    if (count == 0)
        return std::nullopt;
    // Adding count keeps the remainder from going negative: with three blocks, index 0 leads to (0
    // - 1 + 3) % 3 = 2. Without a current change it starts at the last block.
    const int index = currentChange_ ? (*currentChange_ - 1 + count) % count : count - 1;
    currentChange_ = std::clamp(index, 0, count - 1);
    return model_.blocks()[size_t(*currentChange_)].start;
}

std::optional<ChangeBlock> DiffViewState::currentBlock() const {
    // currentChange_ survives the rebuild after an edit, which may leave fewer blocks than before,
    // so the index is checked here.
    if (!currentChange_ || *currentChange_ < 0 || *currentChange_ >= int(model_.blocks().size()))
        return std::nullopt;
    return model_.blocks()[size_t(*currentChange_)];
}

// ---------------------------------------------------------------------------
// Side lines.

QStringList DiffViewState::sideLines(Side side) const {
    if (ownLines_)
        return lines_[side];
    // Without own lines both sides are built anew on each call, so use lineText when a single line
    // is enough.
    const SideLines built = buildSideLines(rows());
    return isLeft(side) ? built.left : built.right;
}

// The first call copies both sides out of the rows, even if only one is asked for, because
// ownLines_ holds for the two together. From then on lines_ is what the side accessors read, and
// the returned reference writes straight into it.
QStringList& DiffViewState::ownLines(Side side) {
    if (!ownLines_) {
        SideLines built = buildSideLines(rows());
        lines_[Side::left] = std::move(built.left);
        lines_[Side::right] = std::move(built.right);
        ownLines_ = true;
    }
    return lines_[side];
}

QString DiffViewState::lineText(int row, Side side) const {
    // Own lines go first because they contain edits that the rows do not have yet. A row out of
    // range or without text on this side gives an empty string.
    if (ownLines_)
        return sideLineText(rows(), lines_[side], row, isLeft(side));
    const DiffRows& all = rows();
    if (row < 0 || row >= int(all.size()))
        return QString();
    return contentOn(all[size_t(row)], side).value_or(QString());
}

void DiffViewState::dropOwnLines() {
    ownLines_ = false;
    lines_[Side::left].clear();
    lines_[Side::right].clear();
    pending_.reset();
    burstSide_.reset();
    // Comes last: with ownLines_ off, the wrapping is measured from the rows' text again.
    editedLinesChanged();
}

// ---------------------------------------------------------------------------
// Caret and selection.

std::optional<SelectionRange> DiffViewState::selectionRange() const {
    if (!caret_ || !anchor_)
        return std::nullopt;
    return orderSelection(*anchor_, TextPosition{caret_->row, caret_->column});
}

void DiffViewState::placeCaret(int row, Side side, int column, bool extend) {
    // A placed caret means the side may be edited, so the own lines are made ready here.
    ownLines(side);
    if (!extend || (caret_ && caret_->side != side))
        anchor_.reset(); // a selection never spans the two sides
    else if (!anchor_ && caret_)
        anchor_ = TextPosition{caret_->row, caret_->column};
    caret_ = CaretPosition{row, side, column};
}

bool DiffViewState::selectAllSide(Side side) {
    const DiffRows& all = rows();
    int first = -1;
    int last = -1;
    for (int i = 0; i < int(all.size()); ++i) {
        // Rows where this side has no line are skipped, so the selection begins and ends on real
        // lines.
        if (lineOn(all[size_t(i)], side)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return false;
    ownLines(side);
    anchor_ = TextPosition{first, 0};
    caret_ = CaretPosition{last, side, editableLength(lineText(last, side))};
    return true;
}

QString DiffViewState::selectionText() const {
    const std::optional<SelectionRange> range = selectionRange();
    if (!range)
        return QString();
    // The member of the same name hides the free function, hence the full qualification.
    return ::kestrany::selectionText(rows(), sideLines(caret_->side), isLeft(caret_->side), *range);
}

std::optional<int> DiffViewState::caretLineIndex() const {
    const DiffRows& all = rows();
    if (!caret_ || caret_->row < 0 || caret_->row >= int(all.size()))
        return std::nullopt;
    const std::optional<int>& line = lineOn(all[size_t(caret_->row)], caret_->side);
    // The rows may still number lines that an edit has already removed from the own lines, so the
    // number is checked against the current count.
    const int count =
        ownLines_ ? int(lines_[caret_->side].size()) : int(sideLines(caret_->side).size());
    if (!line || *line - 1 < 0 || *line - 1 >= count)
        return std::nullopt;
    return *line - 1;
}

// Only computes the target; the caret itself stays where it is. Columns are limited to the
// editable part of the line, and a move with no row to go to returns the current place.
std::optional<CaretPosition> DiffViewState::caretMoveTarget(CaretMove move) const {
    if (!caret_)
        return std::nullopt;
    const Side side = caret_->side;
    const DiffRows& all = rows();
    const QString line = lineText(caret_->row, side);
    const QString text = line.left(editableLength(line));
    const int length = int(text.size());
    // An edit may have shortened the line since the caret was set, so the stored column can lie
    // past its end.
    const int column = std::clamp(caret_->column, 0, length);
    // Movement stays on rows that have a line on the caret side.
    const auto nearestRow = [&](int from, int step) {
        for (int r = from + step; r >= 0 && r < int(all.size()); r += step)
            if (lineOn(all[size_t(r)], side))
                return r;
        return -1;
    };
    int row = caret_->row;
    int target = column;
    switch (move) {
    case CaretMove::wordLeft:
        target = previousWordStart(text, column);
        break;
    case CaretMove::wordRight:
        target = nextWordEnd(text, column);
        break;
    case CaretMove::left:
        if (column > 0) {
            target = column - 1;
        } else if (const int r = nearestRow(row, -1); r >= 0) {
            row = r;
            target = editableLength(lineText(r, side));
        }
        break;
    case CaretMove::right:
        if (column < length) {
            target = column + 1;
        } else if (const int r = nearestRow(row, +1); r >= 0) {
            row = r;
            target = 0;
        }
        break;
    case CaretMove::up:
    case CaretMove::down: {
        const int columns = model_.wrapColumns();
        if (columns <= 0) {
            if (const int r = nearestRow(row, move == CaretMove::up ? -1 : +1); r >= 0) {
                row = r;
                // The wished-for column is not remembered: passing from column 30 over a line of
                // 10 columns leaves the caret at 10 for the moves after it.
                target = std::min(column, editableLength(lineText(r, side)));
            }
            break;
        }
        // A wrapped row: up and down step by screen line, keeping the column
        // within the screen line; past the row's first or last screen line
        // the caret goes to the nearest screen line of the next row.
        const int lines = wrappedLineCount(length, columns);
        // The division alone would put a caret at the very end of a full last line one line too
        // far. With two screen lines of 10 columns and column 20 it gives 2, which is cut to 1,
        // leaving within at 10.
        const int screenLine = std::min(column / columns, lines - 1);
        const int within = column - screenLine * columns;
        const bool up = move == CaretMove::up;
        if (up ? screenLine > 0 : screenLine < lines - 1) {
            target = columnOnScreenLine(length, columns, screenLine + (up ? -1 : 1), within);
        } else if (const int r = nearestRow(row, up ? -1 : +1); r >= 0) {
            row = r;
            const int otherLength = editableLength(lineText(r, side));
            target = columnOnScreenLine(
                otherLength, columns, up ? wrappedLineCount(otherLength, columns) - 1 : 0, within);
        }
        break;
    }
    case CaretMove::home:
        target = 0;
        break;
    case CaretMove::end:
        target = length;
        break;
    }
    return CaretPosition{row, side, target};
}

int DiffViewState::rowAtDragOffset(int startRow, double dy) const {
    const TextViewModel& model = model_;
    const int p = model.viewRowOfRow(startRow);
    if (p < 0)
        return startRow;
    const double h = model.viewRowHeight(p);
    // dy counts from the top of the start row, so anything within its height is still that row.
    if (dy >= 0 && dy < h)
        return startRow;
    const int count = model.viewRowCount();
    // Used beyond either end of the content, where the nearest row that is not a fold is taken. A
    // fold in the middle gives startRow instead.
    const auto nearestLineRow = [&](int from, int step) {
        for (int v = from; v >= 0 && v < count; v += step)
            if (model.rowOfViewRow(v) >= 0)
                return model.rowOfViewRow(v);
        return startRow;
    };
    if (dy >= 0) {
        double rest = dy - h;
        // Walks down by row heights: with rows 20 high and dy 45, rest is 25 at p + 1, then 5 at p
        // + 2, which is the row hit.
        int v = p + 1;
        while (v < count && rest >= model.viewRowHeight(v)) {
            rest -= model.viewRowHeight(v);
            ++v;
        }
        if (v >= count)
            return nearestLineRow(count - 1, -1);
        const int row = model.rowOfViewRow(v);
        return row >= 0 ? row : startRow;
    }
    double d = -dy;
    int v = p - 1;
    // An exact height still belongs to the row above, hence > here and >= on the way down: with
    // rows 20 high, dy -20 is the top edge of p - 1, and dy -25 reaches p - 2.
    while (v >= 0 && d > model.viewRowHeight(v)) {
        d -= model.viewRowHeight(v);
        --v;
    }
    if (v < 0)
        return nearestLineRow(0, +1);
    const int row = model.rowOfViewRow(v);
    return row >= 0 ? row : startRow;
}

std::optional<int> DiffViewState::firstVisibleSelectedRow() const {
    const std::optional<SelectionRange> range = selectionRange();
    if (!range || model_.viewRowCount() == 0)
        return std::nullopt;
    // View rows are in row order: start at the first one on screen, past any
    // fold rows, instead of walking from the top on every strip cell.
    int v = model_.viewRowAt(std::max(0.0, offsets_[Side::left]));
    while (v < model_.viewRowCount() && model_.rowOfViewRow(v) < 0)
        ++v;
    if (v >= model_.viewRowCount())
        return std::nullopt;
    const int top = model_.rowOfViewRow(v);
    // The selection has been scrolled out above the pane.
    if (top > range->end.row)
        return std::nullopt;
    if (top >= range->start.row)
        return top;
    // The selection starts below the top row. The first selected row outside a fold is returned,
    // even if it lies under the bottom edge of the viewport.
    for (int row = range->start.row; row <= range->end.row; ++row)
        if (model_.viewRowOfRow(row) >= 0)
            return row;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Edits.

std::optional<LineEdit> DiffViewState::deleteSelection() {
    const std::optional<SelectionRange> range = selectionRange();
    if (!range || !editable_[caret_->side])
        return std::nullopt;
    const Side side = caret_->side;
    std::optional<LineEdit> removed =
        ::kestrany::deleteSelection(rows(), ownLines(side), isLeft(side), *range);
    if (!removed)
        return std::nullopt;
    // Only the own lines change here. pending_ is set by commitEdit, so without that call the next
    // setRows would count as a fresh result and reset the view.
    ownLines(side) = removed->lines;
    // The start of the range is what remains once the text between its ends is gone.
    caret_->row = range->start.row;
    caret_->column = range->start.column;
    anchor_.reset();
    editedLinesChanged();
    return removed;
}

// Stores the edited side and marks the edit as pending for the next setRows. On a side that is not
// editable it returns false and changes nothing.
bool DiffViewState::commitEdit(Side side, const LineEdit& edit) {
    if (!editable_[side])
        return false;
    ownLines(side) = edit.lines;
    pending_ = PendingEdit{edit.index, side};
    if (caret_) {
        caret_->column = edit.column;
        // A line the edit has just added may have no row in the old result; the caret then keeps
        // its row until setRows looks the line up again.
        const int row = rowOfLine(rows(), isLeft(side), edit.index + 1);
        if (row >= 0)
            caret_->row = row;
    }
    editedLinesChanged();
    return true;
}

bool DiffViewState::beginTypingBurst(Side side) {
    const qint64 now = clock_();
    // The gap is counted from the last key, not from the start of the burst, so steady typing
    // stays one burst however long it lasts. A pause of exactly kTypingBurstMs, or a key on the
    // other side, begins a new one.
    if (burstSide_ && (*burstSide_ != side || now - burstLastKeyMs_ >= kTypingBurstMs))
        burstSide_.reset();
    const bool starts = !burstSide_;
    burstSide_ = side;
    burstLastKeyMs_ = now;
    return starts;
}

// ---------------------------------------------------------------------------
// Search.

void DiffViewState::closeSearch() {
    searchVisible_ = false;
    search_[Side::left] = SideSearch();
    search_[Side::right] = SideSearch();
}

bool DiffViewState::setSearchQuery(Side side, const QString& query) {
    SideSearch& search = search_[side];
    // The same query keeps its current match instead of jumping back to the first.
    if (query == search.query)
        return false;
    search.query = query;
    // Searches the diff rows, so edits not yet diffed are found only when setRows reruns the
    // search.
    search.matches = findSearchMatches(rows(), isLeft(side), query);
    search.current = search.matches.empty() ? -1 : 0;
    return true;
}

std::optional<int> DiffViewState::stepSearchMatch(Side side, int step) {
    SideSearch& search = search_[side];
    const int count = int(search.matches.size());
    if (count == 0)
        return std::nullopt;
    // In C++ the remainder of a negative number is negative: stepping -1 from match 0 of 5 gives
    // -1, and adding count turns it into 4.
    search.current = ((search.current + step) % count + count) % count;
    return search.matches[size_t(search.current)].row;
}

void DiffViewState::rerunSearches() {
    for (const Side side : {Side::left, Side::right}) {
        SideSearch& search = search_[side];
        search.matches = findSearchMatches(rows(), isLeft(side), search.query);
        // The current match keeps its index as far as the new matches reach: index 4 with three
        // matches becomes 2, and no matches give -1.
        search.current = std::min(search.current, int(search.matches.size()) - 1);
    }
}

// ---------------------------------------------------------------------------
// Picked row, anchors and bookmarks.

RowTapResult DiffViewState::tapRow(int row, Side side, bool inGutter, bool controlHeld) {
    RowTapResult result;
    const DiffRows& all = rows();
    if (row < 0 || row >= int(all.size()))
        return result;
    const std::optional<int>& line = lineOn(all[size_t(row)], side);
    // The gutter wins over the control key: a tap there toggles a bookmark even with control held.
    if (inGutter && line) {
        result.toggleBookmark = BookmarkToggle{*line, side, lineText(row, side)};
        return result;
    }
    if (controlHeld && line) {
        result.addAnchor = pairAnchor(side, row);
        return result;
    }
    // Tapping the picked row again, or a place where this side has no line, clears the pick.
    if (!line || (selectedRow_ == row && selectedRowSide_ == side)) {
        selectedRow_.reset();
    } else {
        selectedRow_ = row;
        selectedRowSide_ = side;
    }
    return result;
}

std::optional<LineAnchor> DiffViewState::pairAnchor(Side side, int row) {
    const DiffRows& all = rows();
    if (row < 0 || row >= int(all.size()))
        return std::nullopt;
    const DiffLine& line = all[size_t(row)];
    if (isLeft(side)) {
        if (line.leftLine)
            pendingAnchorLine_ = line.leftLine;
        return std::nullopt;
    }
    if (!line.rightLine || !pendingAnchorLine_)
        return std::nullopt;
    const LineAnchor anchor{*pendingAnchorLine_, *line.rightLine};
    pendingAnchorLine_.reset();
    return anchor;
}

std::optional<LineAnchor> DiffViewState::anchorOfRow(int row) const {
    const DiffRows& all = rows();
    if (row < 0 || row >= int(all.size()))
        return std::nullopt;
    const DiffLine& line = all[size_t(row)];
    if (!line.leftLine || !line.rightLine)
        return std::nullopt;
    // Anchors are stored as line pairs, so a row shows one only if both of its numbers match the
    // same pair.
    const LineAnchor anchor{*line.leftLine, *line.rightLine};
    if (!anchors_.contains(anchor))
        return std::nullopt;
    return anchor;
}

std::optional<BookmarkToggle>
DiffViewState::bookmarkKeyTarget(std::optional<int> hoveredLeftRow) const {
    // The caret takes precedence over the mouse; a hovered row counts only without a caret and
    // then stands for the left side.
    const std::optional<int> row = caret_ ? std::optional<int>(caret_->row) : hoveredLeftRow;
    const Side side = caret_ ? caret_->side : Side::left;
    const DiffRows& all = rows();
    if (!row || *row < 0 || *row >= int(all.size()))
        return std::nullopt;
    const DiffLine& line = all[size_t(*row)];
    const std::optional<int>& number = lineOn(line, side);
    const std::optional<QString>& label = contentOn(line, side);
    if (!number || !label)
        return std::nullopt;
    return BookmarkToggle{*number, side, *label};
}

void DiffViewState::setBookmarkedLines(Side side, QSet<int> lines) {
    // A new set replaces the old one instead of changing it, so whoever still holds the earlier
    // pointer keeps an unchanged set.
    bookmarks_[side] = std::make_shared<const QSet<int>>(std::move(lines));
}

} // namespace kestrany
