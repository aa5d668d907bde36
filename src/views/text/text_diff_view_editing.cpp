// The interactive half of TextDiffView: keys, caret, in-place editing and undo
// snapshots, selection and clipboard, row clicks and anchors, copies to the
// other side, the centre strip's buttons and the per-side search.

#include "ui/l10n/app_localizations.h"
#include "ui/views/keyboard_shortcuts_dialog.h"
#include "ui/views/keyboard_state.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/snack_bar.h"
#include "views/text/line_painting.h"
#include "views/text/search_field.h"
#include "views/text/text_diff_view.h"
#include "views/text/text_localizations.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <exception>

namespace kestrany {

namespace {

constexpr int kCaretMargin = 8; // the caret stays this far inside the text area
constexpr int kCopyFailedSnackMs = 3000;
// The strip is read as three zones of this width, counted 0, 1 and 2 from the left. Painting and
// tapping both divide by it, so a tap lands on the icon drawn there.
constexpr double kStripZoneWidth = 20;
constexpr int kStripIconPixels = 16;

// The screen line of a wrapped row that holds column (0 without wrapping).
int screenLineOf(int wrapColumns, int column) {
    return wrapColumns > 0 ? std::max(0, column) / wrapColumns : 0;
}
const QColor kSelectionCopyColour(0x25, 0x63, 0xEB);
const QColor kRowCopyColour(0x22, 0xD3, 0xEE);

// Runs f after the current event has been handled, unless the view is gone.
template <typename F> void afterFrame(TextDiffView* view, F f) {
    // The view is the timer's context object, so Qt drops the call if the view is destroyed before
    // the timer fires.
    QTimer::singleShot(0, view, std::move(f));
}

} // namespace

// ---------------------------------------------------------------------------
// Caret.

void TextDiffView::setClock(std::function<qint64()> clock) {
    state_.setClock(std::move(clock));
}

std::optional<TextDiffView::Caret> TextDiffView::caret() const {
    const std::optional<CaretPosition>& caret = state_.caret();
    if (!caret)
        return std::nullopt;
    return Caret{caret->row, isLeft(caret->side), caret->column};
}

// Restarting the timer gives the caret a full interval on screen after a move; otherwise a tick
// already due could hide it at once.
void TextDiffView::startBlink() {
    blinkTimer_->stop();
    caretVisible_ = true;
    blinkTimer_->start();
}

// Mouse and keyboard moves both end up here. The state changes first because the repaint and the
// deferred scroll read the caret from it, and focus is taken so that the next key press reaches
// this view.
void TextDiffView::placeCaret(int row, Side side, int column, bool extend) {
    state_.placeCaret(row, side, column, extend);
    setFocus(Qt::OtherFocusReason);
    caretPlaced();
    ensureCaretVisibleAfterFrame();
}

// The caret moved: it shows at once and blinks from there.
void TextDiffView::caretPlaced() {
    startBlink();
    repaintAll();
}

void TextDiffView::moveCaret(int row, Side side, int column) {
    placeCaret(row, side, column, false);
}

void TextDiffView::extendSelection(int row, Side side, int column) {
    placeCaret(row, side, column, true);
}

void TextDiffView::clearSelection() {
    state_.clearSelection();
    repaintAll();
}

// The scroll waits until the current event is done, so an edit can finish and its callbacks can
// run before positions are measured.
void TextDiffView::ensureCaretVisibleAfterFrame() {
    const QPointer<TextDiffView> alive(this);
    afterFrame(this, [this, alive] {
        if (!alive)
            return;
        // The caret is read when the timer fires, not when the call was queued, since an edit may
        // have moved or removed it in between.
        if (const std::optional<CaretPosition> caret = state_.caret())
            ensureCaretVisible(caret->side, caret->column,
                               state_.lineText(caret->row, caret->side));
    });
}

// Scrolls by the least amount that shows the caret: vertically while wrapping, horizontally
// otherwise. The wrapped branch takes the row from the caret held in the state, so the arguments
// must describe that same caret.
void TextDiffView::ensureCaretVisible(Side side, int column, const QString& text) {
    if (const int columns = state_.wrapColumns(); columns > 0) {
        // A wrapped pane shows every column; a tall wrapped row can hide the
        // caret's screen line above or below the pane instead.
        const std::optional<CaretPosition>& caret = state_.caret();
        const int viewRow = caret ? model().viewRowOfRow(caret->row) : -1;
        if (viewRow < 0)
            return;
        const int lines = wrappedLineCount(int(displayedLine(text).size()), columns);
        const double lineHeight = model().lineRowHeight();
        const double top = model().viewRowTop(viewRow) +
                           std::min(screenLineOf(columns, column), lines - 1) * lineHeight;
        const double offset = state_.offset(side);
        const double viewport = viewportHeight();
        // A line above the pane is aligned with its top, a line below with its bottom. With line
        // height 20, offset 100 and viewport 400, a top of 490 ends at 510, past 500, so the side
        // scrolls to 110.
        if (top < offset)
            scrollSide(side, top);
        else if (top + lineHeight > offset + viewport)
            scrollSide(side, top + lineHeight - viewport);
        return;
    }
    QScrollBar* bar = isLeft(side) ? leftHScroll_ : rightHScroll_;
    // QString::left returns the whole string for a negative count, so columns below 1 are given an
    // empty prefix explicitly.
    const QString prefix = column < 1 ? QString() : text.left(column);
    const double w = QFontMetricsF(lineFont(config_.fontSize)).horizontalAdvance(prefix);
    const double o = bar->value();
    // This is the width left for text after the inset. A pane too narrow to show text gives zero
    // or less, and then there is no sensible target.
    const double area = (isLeft(side) ? leftPane() : rightPane())->width() - kLineTextInset;
    if (area <= 0)
        return;
    // With an area of 300, a scroll value of 0 and the caret at 350, the target is 350 - 300 + 8 =
    // 58, which puts the caret 8 pixels inside the right edge. A caret already within the margins
    // leaves the value alone.
    double target = o;
    if (w < o + kCaretMargin)
        target = w - kCaretMargin;
    else if (w > o + area - kCaretMargin)
        target = w - area + kCaretMargin;
    // At column 0 the margin makes the target -8, and near the end of the longest line it can pass
    // the maximum, so the value is brought back into the bar's range.
    const int clamped = std::clamp(int(std::lround(target)), 0, bar->maximum());
    if (clamped != bar->value())
        bar->setValue(clamped);
}

// Finds the column boundary nearest to x by measuring ever longer prefixes of the displayed text.
// Whole prefixes are measured, not single characters, so the result agrees with how the text is
// laid out.
int TextDiffView::columnAtX(int row, Side side, double x, double yInRow) const {
    const QString text = displayedLine(state_.lineText(row, side));
    const QFontMetricsF metrics(lineFont(config_.fontSize));
    // A wrapped row: the screen line under the pointer holds columns
    // [first, last]; x counts from that line's start.
    const int columns = state_.wrapColumns();
    // Without wrapping the whole text is one line, so the search covers columns 0 to the text's
    // length.
    int first = 0;
    int last = int(text.size());
    if (columns > 0) {
        const int lines = wrappedLineCount(int(text.size()), columns);
        // A drag can supply a y above or below the row; the clamp turns those into the first or
        // last screen line.
        const int line =
            std::clamp(int(std::floor(yInRow / model().lineRowHeight())), 0, lines - 1);
        first = line * columns;
        last = std::min(int(text.size()), first + columns);
    }
    const double start = metrics.horizontalAdvance(text.left(first));
    // Brings x into the same scale as the prefix widths, which count from column 0: the inset is
    // removed, then the scrolled-off part and the width of the earlier screen lines are added.
    const double target = x - kLineTextInset + state_.horizontalOffset(side) + start;
    if (target <= start)
        return first;
    double previous = start;
    for (int i = first + 1; i <= last; ++i) {
        const double width = metrics.horizontalAdvance(text.left(i));
        // The nearer boundary wins and a tie goes to the later one. With boundaries at 40 and 50,
        // a target of 44 gives the column at 40, while 45 gives the one at 50.
        if (width >= target)
            return (target - previous) < (width - target) ? i - 1 : i;
        previous = width;
    }
    // The pointer is beyond the last character of the line, so the caret goes to its end.
    return last;
}

// ---------------------------------------------------------------------------
// Edits and undo snapshots.

void TextDiffView::commitPendingEdit() {
    state_.endTypingBurst();
}

void TextDiffView::dropEditedLines() {
    state_.dropOwnLines();
    editedLinesShown();
}

void TextDiffView::editedLinesShown() {
    // While wrapping, an edited line may take more or fewer screen lines: the
    // scroll range, the connector, the minimaps and the headers follow.
    if (state_.wrapColumns() > 0)
        foldsChanged();
    else
        repaintAll();
}

// Must run before the lines change, because the host is handed the side as it stands at this
// moment. Ending the typing burst keeps this edit apart from characters typed before it.
void TextDiffView::snapshotBeforeEdit(Side side) {
    state_.endTypingBurst();
    if (config_.onBeforeEdit)
        config_.onBeforeEdit(isLeft(side), QStringList(state_.ownLines(side)));
}

// An empty edit means there was nothing to change, so neither the state nor the host hears of it.
void TextDiffView::applyLineEdit(Side side, const std::optional<LineEdit>& edit) {
    if (edit)
        commitLineEdit(side, *edit);
}

// Carries out an edit in a fixed order: store it in the state, redraw, tell the host, then scroll
// to the caret. If the state does not take the edit, none of the later steps happen.
void TextDiffView::commitLineEdit(Side side, const LineEdit& edit) {
    if (!state_.commitEdit(side, edit))
        return;
    editedLinesShown();
    // A copy of the lines is kept here, so both callbacks see the same text even if the first one
    // changes or destroys the view.
    const QStringList lines = state_.sideLines(side);
    // A host callback may delete the view. The pointer is tested after each step that calls out,
    // before members are touched again.
    const QPointer<TextDiffView> alive(this);
    if (config_.onSideEdited)
        config_.onSideEdited(isLeft(side), lines);
    if (!alive)
        return;
    // While the line count matches the one the rows were built from, a change can be reported by
    // its index. Typing in a side of 100 lines takes that path; pressing Enter makes 101, so the
    // rows no longer line up and a full recompute is requested. A host without a line callback
    // also gets the recompute.
    if (!config_.onLineEdited || lines.size() != state_.lineCountAtBuild(side)) {
        if (config_.onRequestRecompute)
            config_.onRequestRecompute();
    } else {
        config_.onLineEdited(isLeft(side), edit.index, lines);
    }
    if (!alive)
        return;
    ensureCaretVisibleAfterFrame();
}

void TextDiffView::syncSearchFields() {
    for (const Side side : {Side::left, Side::right}) {
        SearchField* field = searchField(isLeft(side));
        const SideSearch& search = state_.search(side);
        // The text is written just when it differs, so a field whose query came from the user's
        // own typing is not reset under the cursor.
        if (field->editor()->text() != search.query)
            field->editor()->setText(search.query);
        field->setMatches(int(search.matches.size()), search.current);
    }
}

// ---------------------------------------------------------------------------
// Selection and clipboard.

void TextDiffView::selectAllSide(bool isLeft) {
    // Unlike placeCaret, this path queues no scroll, so selecting everything leaves the view where
    // it is.
    if (!state_.selectAllSide(sideOf(isLeft)))
        return;
    setFocus(Qt::OtherFocusReason);
    caretPlaced();
}

QString TextDiffView::selectionText() const {
    return state_.selectionText();
}

void TextDiffView::copySelection() {
    // With no selection the clipboard keeps what it already holds.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectionText());
}

void TextDiffView::cutSelection(bool isLeft) {
    const Side side = sideOf(isLeft);
    if (!hasSelection())
        return;
    // A side that cannot be edited still gives its text: the cut is a copy.
    if (!state_.editable(side)) {
        copySelection();
        return;
    }
    // The order matters: the snapshot needs the text before the cut, and the clipboard must be
    // filled while the selection still exists.
    snapshotBeforeEdit(side);
    QGuiApplication::clipboard()->setText(selectionText());
    applyLineEdit(side, state_.deleteSelection());
    repaintAll();
}

// ---------------------------------------------------------------------------
// Keys.

void TextDiffView::keyPressEvent(QKeyEvent* event) {
    if (handleViewKey(event)) {
        event->accept();
        return;
    }
    // A key the view has no use for is left unaccepted, so Qt can offer it to the parent widget.
    event->ignore();
    QWidget::keyPressEvent(event);
}

void TextDiffView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* focused = window()->focusWidget();
    // Focus is taken if nothing in the window has it or if it rests on a widget that contains this
    // view. A focused text field elsewhere in the window, or inside the view, keeps it.
    if (!focused || (focused != this && focused->isAncestorOf(this)))
        setFocus(Qt::OtherFocusReason);
}

bool TextDiffView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* target = qobject_cast<QWidget*>(watched);
        // Ctrl+F works from other widgets of the same window too, for instance from inside a
        // search field. Hidden views and events for other windows are passed over, and returning
        // true stops the key from reaching the watched object.
        if (key->key() == Qt::Key_F && isControlPressed(key->modifiers()) &&
            !isShiftPressed(key->modifiers()) && target && target->window() == window()) {
            openSearch();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Returns true if the key was used. The checks go from general to specific: commands that need no
// caret, then those that need one, then movement on a line, and last the edits, which need an
// editable side. Moving a block up or down changes when its keys work.
bool TextDiffView::handleViewKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = isControlPressed(modifiers);
    const bool shift = isShiftPressed(modifiers);
    const int key = event->key();

    // Shift with the slash key is reported as a question mark on many keyboard layouts, so both
    // codes are accepted.
    if (ctrl && shift && (key == Qt::Key_Slash || key == Qt::Key_Question)) {
        showKeyboardShortcuts(this, texts().keyboardShortcuts(), texts().closeAction());
        return true;
    }
    // Escape undoes one thing per press: the search bar, then a pending anchor, then the
    // selection. With none of these left the key is refused, so that a parent can act on it.
    if (key == Qt::Key_Escape) {
        if (state_.searchVisible()) {
            closeSearch();
        } else if (state_.pendingAnchorLine()) {
            state_.clearPendingAnchor();
            centreStrip()->update();
        } else if (state_.selectionAnchor()) {
            clearSelection();
        } else {
            return false;
        }
        return true;
    }
    // The host performs the undo. The burst is closed first, so characters typed afterwards are
    // not joined to those typed before it. The key counts as used even without a handler.
    if (ctrl && !shift && key == Qt::Key_Z) {
        state_.endTypingBurst();
        if (config_.onUndo)
            config_.onUndo();
        return true;
    }
    if ((ctrl && shift && key == Qt::Key_Z) || (ctrl && !shift && key == Qt::Key_Y)) {
        state_.endTypingBurst();
        if (config_.onRedo)
            config_.onRedo();
        return true;
    }
    if (key == Qt::Key_F7) {
        shift ? previousChange() : nextChange();
        return true;
    }
    if (ctrl && !shift && key == Qt::Key_B) {
        toggleBookmarkKey();
        return true;
    }
    // The keys below act on the caret's side, so without a caret they are left to others.
    if (!state_.caret())
        return false;
    const Side side = state_.caret()->side;
    if (ctrl && key == Qt::Key_A) {
        selectAllSide(isLeft(side));
        return true;
    }
    if (ctrl && key == Qt::Key_C) {
        copySelection();
        return true;
    }
    if (ctrl && key == Qt::Key_X) {
        if (state_.selectionAnchor())
            cutSelection(isLeft(side));
        return true;
    }
    const std::optional<int> index = state_.caretLineIndex();
    if (!index)
        return false;
    // Movement comes before the editable check, which lets the caret travel and select on a
    // read-only side.
    if (handleMovementKey(event))
        return true;
    if (!state_.editable(side))
        return false;

    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const QString typed = event->text();
    // A Control chord is a command, never typed text.
    const bool isTyped = !typed.isEmpty() && !isControlText(typed) && !ctrl;
    const bool editKey = key == Qt::Key_Backspace || key == Qt::Key_Delete || enter;
    // Typing, Enter, Backspace or Delete over a selection takes a single snapshot, so one undo
    // restores the replaced text as well.
    if (state_.selectionAnchor() && (editKey || isTyped)) {
        snapshotBeforeEdit(side);
        const std::optional<LineEdit> removed = state_.deleteSelection();
        if (!removed)
            return true;
        // Enter and typed text build on the lines that the removal produced, and just the combined
        // result is committed. Replacing "world" in "hello world" with "x" goes from "hello " at
        // column 6 straight to "hello x", with one report to the host.
        if (enter)
            applyLineEdit(side, splitLine(removed->lines, removed->index, removed->column));
        else if (isTyped)
            applyLineEdit(side, insertText(removed->lines, removed->index, removed->column, typed));
        else
            commitLineEdit(side, *removed);
        return true;
    }
    const QStringList& lines = state_.ownLines(side);
    const int column = state_.caret()->column;
    // Backspace, Delete and Enter each take their own snapshot, unlike typed characters, which are
    // grouped into bursts.
    if (key == Qt::Key_Backspace) {
        snapshotBeforeEdit(side);
        applyLineEdit(side, deleteBackward(lines, *index, column));
        return true;
    }
    if (key == Qt::Key_Delete) {
        snapshotBeforeEdit(side);
        applyLineEdit(side, deleteForward(lines, *index, column));
        return true;
    }
    if (enter) {
        snapshotBeforeEdit(side);
        applyLineEdit(side, splitLine(lines, *index, column));
        return true;
    }
    if (!isTyped)
        return false;
    // A snapshot is taken when this character opens a new burst; characters that continue one add
    // none, so undo takes back the run together. snapshotBeforeEdit does not fit here because it
    // ends the burst.
    if (state_.beginTypingBurst(side) && config_.onBeforeEdit)
        config_.onBeforeEdit(isLeft(side), QStringList(state_.ownLines(side)));
    applyLineEdit(side, insertText(state_.ownLines(side), *index, column, typed));
    return true;
}

// Control changes Left and Right from character to word steps and makes no difference to the other
// four keys. Shift extends the selection in all cases.
bool TextDiffView::handleMovementKey(QKeyEvent* event) {
    const bool ctrl = isControlPressed(event->modifiers());
    std::optional<CaretMove> move;
    switch (event->key()) {
    case Qt::Key_Left:
        move = ctrl ? CaretMove::wordLeft : CaretMove::left;
        break;
    case Qt::Key_Right:
        move = ctrl ? CaretMove::wordRight : CaretMove::right;
        break;
    case Qt::Key_Up:
        move = CaretMove::up;
        break;
    case Qt::Key_Down:
        move = CaretMove::down;
        break;
    case Qt::Key_Home:
        move = CaretMove::home;
        break;
    case Qt::Key_End:
        move = CaretMove::end;
        break;
    default:
        return false;
    }
    // No target means the caret has nowhere to go. The key is then reported as unused here.
    const std::optional<CaretPosition> target = state_.caretMoveTarget(*move);
    if (!target)
        return false;
    placeCaret(target->row, target->side, target->column, isShiftPressed(event->modifiers()));
    return true;
}

void TextDiffView::toggleBookmarkKey() {
    // The state picks the line from the hovered row and its own data. No caret is required, as the
    // shortcut is handled before the caret check.
    const std::optional<BookmarkToggle> target = state_.bookmarkKeyTarget(hoveredLeftRow_);
    if (target && config_.onToggleBookmark)
        config_.onToggleBookmark(target->line, isLeft(target->side), target->label);
}

// ---------------------------------------------------------------------------
// Pointer: caret placement, drags, taps, anchors and the row menu.

void TextDiffView::placeCaretFromRow(int row, Side side, int column, bool shift) {
    // The flag marks a drag as started by a press on a row; dragCaretFromRow does nothing without
    // it.
    dragging_ = true;
    placeCaret(row, side, column, shift);
}

void TextDiffView::dragCaretFromRow(int startRow, Side side, double x, double dy) {
    const std::optional<CaretPosition>& caret = state_.caret();
    // A drag stays on the side where the caret is, so one selection never spans both panes through
    // this path.
    if (!dragging_ || (caret && caret->side != side))
        return;
    const int target = state_.rowAtDragOffset(startRow, dy);
    const TextViewModel& viewModel = model();
    // dy counts from the top of the starting row, while columnAtX wants y within the target row.
    // With the starting row at 100, dy 45 and the target row at 140, the result is 5.
    const double yInTarget = viewModel.viewRowTop(viewModel.viewRowOfRow(startRow)) + dy -
                             viewModel.viewRowTop(viewModel.viewRowOfRow(target));
    const int column = columnAtX(target, side, x, yInTarget);
    // Small pointer moves within one column change nothing, so they cause no repaint and do not
    // restart the blinking.
    if (!caret || caret->row != target || caret->column != column)
        extendSelection(target, side, column);
}

void TextDiffView::handleRowTap(int row, bool isLeft, double x, bool controlHeld) {
    // An x within the stripe and gutter is passed on as a gutter click; the state then decides
    // between toggling a bookmark, anchoring and selecting.
    const RowTapResult result =
        state_.tapRow(row, sideOf(isLeft), x < kStripeWidth + kGutterWidth, controlHeld);
    if (result.toggleBookmark) {
        if (config_.onToggleBookmark)
            config_.onToggleBookmark(result.toggleBookmark->line, isLeft,
                                     result.toggleBookmark->label);
        return;
    }
    if (result.addAnchor && config_.onAddAnchor)
        config_.onAddAnchor(*result.addAnchor);
    // The tap may have changed the state without producing an anchor, so the view is repainted in
    // that case too.
    repaintAll();
}

std::optional<int> TextDiffView::firstVisibleSelectedRow() const {
    return state_.firstVisibleSelectedRow();
}

// An empty result means no menu: the other side cannot be written, or the row is out of range.
std::vector<TextDiffView::RowMenuItem> TextDiffView::rowMenuItems(int row, bool isLeft) {
    std::vector<RowMenuItem> items;
    if (!targetSideEditable(isLeft) || row < 0 || row >= int(rows().size()))
        return items;
    const AppLocalizations& t = texts();
    TextDiffView* self = this;
    const int block = model().blockOfRow(row);
    if (block >= 0) {
        // Copying a block expects its first row, not the clicked one: a click on row 12 of a block
        // covering rows 10 to 14 passes 10.
        const int first = model().blocks()[size_t(block)].start;
        items.push_back({isLeft ? t.applyBlockRight() : t.applyBlockLeft(),
                         [self, first, isLeft] { self->copyBlockToOtherSide(first, isLeft); }});
    }
    items.push_back({isLeft ? t.copyLineLeftToRight() : t.copyLineRightToLeft(),
                     [self, row, isLeft] { self->copyLineToOtherSide(row, isLeft); }});
    // A selection on the other side is not offered here, since its copy would run in the opposite
    // direction to the other items.
    if (hasSelection() && state_.caret()->side == sideOf(isLeft))
        items.push_back({isLeft ? t.copySelectionLeftToRight() : t.copySelectionRightToLeft(),
                         [self, isLeft] { self->copySelectionToOtherSide(isLeft); }});
    return items;
}

void TextDiffView::showRowMenu(int row, Side side, const QPoint& globalPos) {
    std::vector<RowMenuItem> items = rowMenuItems(row, isLeft(side));
    if (items.empty())
        return;
    QMenu menu(this);
    menu.setFont(lineFont(12));
    std::vector<std::pair<QAction*, std::function<void()>>> actions;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            menu.addSeparator();
        actions.emplace_back(menu.addAction(items[i].label), items[i].action);
    }
    // exec blocks until the menu closes and returns null if it was dismissed, which matches none
    // of the actions, so nothing is copied.
    QAction* chosen = menu.exec(globalPos);
    // The chosen copy runs once the menu has closed.
    for (const auto& [action, run] : actions)
        if (action == chosen)
            run();
}

// ---------------------------------------------------------------------------
// Copying to the other side.

bool TextDiffView::targetSideEditable(bool sourceIsLeft) const {
    // A copy writes to the side opposite its source, so that side's setting counts.
    return sourceIsLeft ? config_.rightEditable : config_.leftEditable;
}

// Hands the target side's complete new lines to the host and asks for a recompute. The state's own
// lines are not edited here; the new text appears through what the host does with it.
void TextDiffView::runCopy(Side target, const QStringList& lines) {
    snapshotBeforeEdit(target);
    // While this is set stripButtonsFor returns no buttons, so a second copy cannot be started
    // from the strip.
    copying_ = true;
    repaintAll();
    const QPointer<TextDiffView> alive(this);
    // An error thrown by the host becomes a short message, and control carries on to the lines
    // that clear the copying flag. Were it to escape, the strip would stay without buttons.
    try {
        if (config_.onSideEdited)
            config_.onSideEdited(isLeft(target), lines);
        // The first callback may have destroyed the view, and config_ with it, so that is tested
        // before the second is looked up.
        if (alive && config_.onRequestRecompute)
            config_.onRequestRecompute();
    } catch (const std::exception& error) {
        if (alive)
            showSnackBar(this, texts().copyFailed(QString::fromUtf8(error.what())),
                         kCopyFailedSnackMs);
    }
    if (!alive)
        return;
    copying_ = false;
    repaintAll();
}

void TextDiffView::copySelectionToOtherSide(bool sourceIsLeft) {
    const std::optional<SelectionRange> range = state_.selectionRange();
    if (!targetSideEditable(sourceIsLeft) || !range)
        return;
    // Just the row numbers of the selection are passed on, not its columns, so a selection from
    // the middle of row 3 to the middle of row 5 copies by whole rows.
    runCopy(sideOf(!sourceIsLeft),
            buildSelectionCopyLines(sourceIsLeft, rows(), range->start.row, range->end.row,
                                    sideLines(sourceIsLeft)));
}

void TextDiffView::copyLineToOtherSide(int row, bool sourceIsLeft) {
    if (!targetSideEditable(sourceIsLeft) || row < 0 || row >= int(rows().size()))
        return;
    runCopy(sideOf(!sourceIsLeft), buildLineCopyLines(sourceIsLeft, rows(), row));
}

void TextDiffView::copyBlockToOtherSide(int blockFirstRow, bool sourceIsLeft) {
    if (!targetSideEditable(sourceIsLeft) || blockFirstRow < 0 ||
        blockFirstRow >= int(rows().size()))
        return;
    runCopy(sideOf(!sourceIsLeft), buildBlockCopyLines(sourceIsLeft, rows(), blockFirstRow));
}

// ---------------------------------------------------------------------------
// The centre strip's buttons.

TextDiffView::StripButtons TextDiffView::stripButtonsFor(int row) const {
    StripButtons buttons;
    if (copying_)
        return buttons;
    const std::optional<CaretPosition>& caret = state_.caret();
    // hasSelection() has to come first, because caret->side is read on the strength of it. The
    // button appears on one row, however many are selected.
    if (hasSelection() && targetSideEditable(isLeft(caret->side)) &&
        firstVisibleSelectedRow() == row)
        buttons.middle = StripButton::selectionCopy;
    const int block = model().blockOfRow(row);
    // The arrows stand on a block's first row. Each points at the side it writes to, so it depends
    // on that side being editable.
    if (block >= 0 && model().blocks()[size_t(block)].start == row) {
        if (config_.leftEditable)
            buttons.left = StripButton::blockToLeft;
        if (config_.rightEditable)
            buttons.right = StripButton::blockToRight;
    }
    // The row button gives way whenever there is a selection, even on rows that do not carry the
    // selection button, so the two never compete.
    if (buttons.middle == StripButton::none && !hasSelection() && state_.selectedRow() == row &&
        targetSideEditable(selectedRowIsLeft()))
        buttons.middle = StripButton::rowCopy;
    return buttons;
}

void TextDiffView::paintStripCell(QPainter& painter, const QRectF& cell, int row,
                                  const AppPalette& palette) const {
    const StripButtons buttons = stripButtonsFor(row);
    const auto zone = [&](int index) {
        return QRectF(cell.x() + index * kStripZoneWidth, cell.y(), kStripZoneWidth, cell.height());
    };
    const auto icon = [&](int index, const QString& name, const QColor& colour) {
        paintMaterialIcon(painter, zone(index), name, colour, kStripIconPixels);
    };
    if (buttons.left == StripButton::blockToLeft)
        icon(0, QStringLiteral("chevron_left"), palette.accent);
    if (buttons.right == StripButton::blockToRight)
        icon(2, QStringLiteral("chevron_right"), palette.accent);
    // The middle buttons take precedence over the anchor and moved marks below, hence the early
    // returns. Arrows in the outer zones may stand beside either of them.
    if (buttons.middle == StripButton::selectionCopy) {
        icon(1,
             isLeft(state_.caret()->side) ? QStringLiteral("chevron_right")
                                          : QStringLiteral("chevron_left"),
             kSelectionCopyColour);
        return;
    }
    if (buttons.middle == StripButton::rowCopy) {
        icon(1,
             selectedRowIsLeft() ? QStringLiteral("chevron_right") : QStringLiteral("chevron_left"),
             kRowCopyColour);
        return;
    }
    const DiffLine& line = rows()[size_t(row)];
    // Two empty optionals compare equal, so the first test keeps an unset pending line from
    // matching a row whose leftLine is empty as well.
    const bool pending = state_.pendingAnchorLine() && line.leftLine == state_.pendingAnchorLine();
    if (pending || state_.anchorOfRow(row)) {
        painter.setPen(pending ? palette.accent : palette.movedStrong);
        painter.drawText(zone(1), Qt::AlignCenter, QStringLiteral("◆"));
    } else if (line.movedBlockId && buttons.left == StripButton::none &&
               buttons.right == StripButton::none) {
        painter.setPen(palette.movedStrong);
        // This mark is centred in the whole cell, which is why it is drawn just when neither arrow
        // is present.
        painter.drawText(cell, Qt::AlignCenter, QStringLiteral("⇕"));
    }
}

void TextDiffView::stripTap(int row, double x) {
    const StripButtons buttons = stripButtonsFor(row);
    // An x of 45 gives 45 / 20 = 2, the right zone. The clamp keeps a tap at the very edge, such
    // as x = 60, from giving zone 3.
    const int index = std::clamp(int(x / kStripZoneWidth), 0, 2);
    const StripButton button = index == 0   ? buttons.left
                               : index == 1 ? buttons.middle
                                            : buttons.right;
    switch (button) {
    case StripButton::blockToLeft:
        // The row can be used as the block's first row because the arrows exist nowhere else. The
        // second argument names the source, so an arrow to the left passes false.
        copyBlockToOtherSide(row, false);
        return;
    case StripButton::blockToRight:
        copyBlockToOtherSide(row, true);
        return;
    case StripButton::selectionCopy:
        copySelectionToOtherSide(isLeft(state_.caret()->side));
        return;
    case StripButton::rowCopy:
        copyLineToOtherSide(row, selectedRowIsLeft());
        return;
    case StripButton::none:
        break;
    }
    // A tap in a zone without a button removes the row's anchor, whichever of the three zones it
    // was.
    if (const std::optional<LineAnchor> anchor = state_.anchorOfRow(row);
        anchor && config_.onRemoveAnchor)
        config_.onRemoveAnchor(*anchor);
}

// ---------------------------------------------------------------------------
// Search.

void TextDiffView::openSearch() {
    // The first call shows the bar and moves to the left field; calls while it is open switch
    // between the two fields.
    if (!state_.searchVisible()) {
        state_.openSearch();
        searchBar_->show();
        const QPointer<TextDiffView> alive(this);
        afterFrame(this, [this, alive] {
            // Visibility is checked again because the search may have been closed before the
            // deferred call runs.
            if (alive && state_.searchVisible())
                leftSearch_->editor()->setFocus(Qt::ShortcutFocusReason);
        });
        Q_EMIT viewChanged();
        return;
    }
    if (leftSearch_->editor()->hasFocus())
        rightSearch_->editor()->setFocus(Qt::ShortcutFocusReason);
    else
        leftSearch_->editor()->setFocus(Qt::ShortcutFocusReason);
}

void TextDiffView::closeSearch() {
    // The state closes first, so that the fields are filled from what it holds afterwards. Focus
    // then returns to the view, and its keys work again.
    state_.closeSearch();
    syncSearchFields();
    searchBar_->hide();
    setFocus(Qt::OtherFocusReason);
    repaintAll();
}

// The matches must already be in the state; this shows their count and goes to the first one. The
// sideways scroll happens at once, the vertical one after the current event.
void TextDiffView::runSideSearch(Side side) {
    const SideSearch& search = state_.search(side);
    searchField(isLeft(side))->setMatches(int(search.matches.size()), search.current);
    repaintAll();
    if (search.matches.empty())
        return;
    // A copy of the match is captured, since a further keystroke could replace the list before the
    // deferred call runs.
    const SearchMatch first = search.matches.front();
    revealMatchHorizontally(side, first);
    const QPointer<TextDiffView> alive(this);
    afterFrame(this, [this, alive, first] {
        if (alive)
            revealLine(first.row, screenLineOf(state_.wrapColumns(), first.start));
    });
}

void TextDiffView::stepSearchMatch(Side side, int step) {
    const std::optional<int> row = state_.stepSearchMatch(side, step);
    if (!row)
        return;
    const SideSearch& search = state_.search(side);
    searchField(isLeft(side))->setMatches(int(search.matches.size()), search.current);
    if (search.current >= 0 && search.current < int(search.matches.size()))
        revealMatchHorizontally(side, search.matches[std::size_t(search.current)]);
    repaintAll();
    // Without a valid current match the start falls back to 0, which reveals the row's first
    // screen line.
    const int start = search.current >= 0 && search.current < int(search.matches.size())
                          ? search.matches[std::size_t(search.current)].start
                          : 0;
    revealLine(*row, screenLineOf(state_.wrapColumns(), start));
}

void TextDiffView::revealMatchHorizontally(Side side, const SearchMatch& match) {
    if (state_.wrapColumns() > 0)
        return; // a wrapped pane shows every column
    QScrollBar* bar = isLeft(side) ? leftHScroll_ : rightHScroll_;
    const QString text = displayedLine(state_.lineText(match.row, side));
    const QFontMetricsF metrics(lineFont(config_.fontSize));
    const double start = metrics.horizontalAdvance(text.left(match.start));
    const double end = metrics.horizontalAdvance(text.left(match.end));
    const double area = (isLeft(side) ? leftPane() : rightPane())->width() - kLineTextInset;
    if (area <= 0)
        return;
    const double o = bar->value();
    double target = o;
    // A match too wide for the pane is aligned by its start, so its beginning is what shows.
    // Otherwise the scroll is the least needed: with an area of 300, a value of 0 and a match from
    // 350 to 400, the target is 400 - 300 + 8 = 108.
    if (start < o + kCaretMargin || end - start > area - 2 * kCaretMargin)
        target = start - kCaretMargin;
    else if (end > o + area - kCaretMargin)
        target = end - area + kCaretMargin;
    const int clamped = std::clamp(int(std::lround(target)), 0, bar->maximum());
    if (clamped != bar->value())
        bar->setValue(clamped);
}

void TextDiffView::revealLine(int row, int screenLine) {
    // The row is checked on every entry, since the deferred call may arrive after the rows have
    // changed.
    if (row < 0 || row >= int(rows().size()))
        return;
    // A row hidden in a folded run has no position to scroll to yet. The run is opened, and the
    // call repeats after the current event, when it finds the row unfolded and goes on to scroll.
    if (state_.expandRunHiding(row)) {
        foldsChanged();
        const QPointer<TextDiffView> alive(this);
        afterFrame(this, [this, alive, row, screenLine] {
            if (alive)
                revealLine(row, screenLine);
        });
        return;
    }
    std::optional<double> target = state_.revealTarget(row);
    if (!target)
        return;
    if (screenLine > 0)
        target =
            std::clamp(*target + screenLine * model().lineRowHeight(), 0.0, state_.maxOffset());
    // Both animations are stopped first, so that an earlier scroll does not pull against this one.
    // The new one starts from the current left offset, wherever the old one had got to.
    scrollAnimation_->stop();
    revealAnimation_->stop();
    revealAnimation_->setStartValue(leftOffset());
    revealAnimation_->setEndValue(*target);
    revealAnimation_->start();
}

bool TextDiffView::isScrollAnimating() const {
    return scrollAnimation_->state() == QAbstractAnimation::Running ||
           revealAnimation_->state() == QAbstractAnimation::Running;
}

} // namespace kestrany
