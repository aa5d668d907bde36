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
constexpr double kStripZoneWidth = 20;
constexpr int kStripIconPixels = 16;
const QColor kSelectionCopyColour(0x25, 0x63, 0xEB);
const QColor kRowCopyColour(0x22, 0xD3, 0xEE);

const std::optional<int>& lineOn(const DiffLine& row, bool isLeft) {
    return isLeft ? row.leftLine : row.rightLine;
}

// Runs f after the current event has been handled, unless the view is gone.
template <typename F> void afterFrame(TextDiffView* view, F f) {
    QTimer::singleShot(0, view, std::move(f));
}

} // namespace

// ---------------------------------------------------------------------------
// Side lines and caret.

void TextDiffView::setClock(std::function<qint64()> clock) {
    clock_ = std::move(clock);
}

void TextDiffView::ensureSideLines() {
    if (!sideLines_)
        sideLines_ = buildSideLines(rows());
}

QStringList& TextDiffView::linesOf(bool isLeft) {
    ensureSideLines();
    return isLeft ? sideLines_->left : sideLines_->right;
}

bool TextDiffView::sideEditable(bool isLeft) const {
    return isLeft ? config_.leftEditable : config_.rightEditable;
}

QString TextDiffView::currentLineText(int row, bool isLeft) const {
    if (sideLines_)
        return sideLineText(rows(), isLeft ? sideLines_->left : sideLines_->right, row, isLeft);
    const DiffRows& all = rows();
    if (row < 0 || row >= int(all.size()))
        return QString();
    return (isLeft ? all[size_t(row)].leftContent : all[size_t(row)].rightContent)
        .value_or(QString());
}

int TextDiffView::rowOfSideLine(bool isLeft, int line) const {
    return rowOfLine(rows(), isLeft, line);
}

void TextDiffView::startBlink() {
    blinkTimer_->stop();
    caretVisible_ = true;
    blinkTimer_->start();
}

void TextDiffView::placeCaret(int row, bool isLeft, int column, bool extend) {
    ensureSideLines();
    setFocus(Qt::OtherFocusReason);
    if (!extend) {
        selectionAnchor_.reset();
    } else if (caret_ && caret_->isLeft != isLeft) {
        // A selection never spans the two sides.
        selectionAnchor_.reset();
    } else if (!selectionAnchor_ && caret_) {
        selectionAnchor_ = TextPosition{caret_->row, caret_->column};
    }
    caret_ = Caret{row, isLeft, column};
    startBlink();
    repaintAll();
    const QPointer<TextDiffView> alive(this);
    afterFrame(this, [this, alive] {
        if (alive && caret_)
            ensureCaretVisible(caret_->isLeft, caret_->column,
                               currentLineText(caret_->row, caret_->isLeft));
    });
}

void TextDiffView::moveCaret(int row, bool isLeft, int column) {
    placeCaret(row, isLeft, column, false);
}

void TextDiffView::extendSelection(int row, bool isLeft, int column) {
    placeCaret(row, isLeft, column, true);
}

void TextDiffView::clearSelection() {
    selectionAnchor_.reset();
    repaintAll();
}

void TextDiffView::ensureCaretVisible(bool isLeft, int column, const QString& text) {
    QScrollBar* bar = isLeft ? leftHScroll_ : rightHScroll_;
    const QString prefix = column < 1 ? QString() : text.left(column);
    const double w = QFontMetricsF(lineFont(config_.fontSize)).horizontalAdvance(prefix);
    const double o = bar->value();
    const double area = (isLeft ? leftPane() : rightPane())->width() - kLineTextInset;
    if (area <= 0)
        return;
    double target = o;
    if (w < o + kCaretMargin)
        target = w - kCaretMargin;
    else if (w > o + area - kCaretMargin)
        target = w - area + kCaretMargin;
    const int clamped = std::clamp(int(std::lround(target)), 0, bar->maximum());
    if (clamped != bar->value())
        bar->setValue(clamped);
}

int TextDiffView::columnAtX(int row, bool isLeft, double x) const {
    const QString text = displayedLine(currentLineText(row, isLeft));
    const double target = x - kLineTextInset + (isLeft ? leftHOffset_ : rightHOffset_);
    if (target <= 0)
        return 0;
    const QFontMetricsF metrics(lineFont(config_.fontSize));
    double previous = 0;
    for (int i = 1; i <= int(text.size()); ++i) {
        const double width = metrics.horizontalAdvance(text.left(i));
        if (width >= target)
            return (target - previous) < (width - target) ? i - 1 : i;
        previous = width;
    }
    return int(text.size());
}

// ---------------------------------------------------------------------------
// Edits and undo snapshots.

void TextDiffView::endTypingBurst() {
    burstSide_.reset();
}

void TextDiffView::commitPendingEdit() {
    endTypingBurst();
}

void TextDiffView::dropEditedLines() {
    sideLines_.reset();
    pendingEdit_.reset();
    endTypingBurst();
    repaintAll();
}

void TextDiffView::snapshotBeforeEdit(bool isLeft) {
    endTypingBurst();
    if (config_.onBeforeEdit)
        config_.onBeforeEdit(isLeft, QStringList(linesOf(isLeft)));
}

void TextDiffView::beginTypingBurst(bool isLeft) {
    const qint64 now = clock_();
    if (burstSide_ && (*burstSide_ != isLeft || now - burstLastKeyMs_ >= kTypingBurstMs))
        endTypingBurst();
    if (!burstSide_) {
        if (config_.onBeforeEdit)
            config_.onBeforeEdit(isLeft, QStringList(linesOf(isLeft)));
        burstSide_ = isLeft;
    }
    burstLastKeyMs_ = now;
}

void TextDiffView::applyLineEdit(bool isLeft, const std::optional<LineEdit>& edit) {
    if (!edit)
        return;
    linesOf(isLeft) = edit->lines;
    commitLineEdit(isLeft, edit->index, edit->column);
}

void TextDiffView::commitLineEdit(bool isLeft, int index, int column) {
    if (!sideEditable(isLeft))
        return;
    pendingEdit_ = PendingEdit{index, isLeft};
    if (caret_) {
        caret_->column = column;
        const int row = rowOfSideLine(isLeft, index + 1);
        if (row >= 0)
            caret_->row = row;
    }
    repaintAll();
    const QStringList lines = linesOf(isLeft);
    const QPointer<TextDiffView> alive(this);
    if (config_.onSideEdited)
        config_.onSideEdited(isLeft, lines);
    if (!alive)
        return;
    const int countAtBuild = isLeft ? leftLineCount_ : rightLineCount_;
    if (!config_.onLineEdited || lines.size() != countAtBuild) {
        if (config_.onRequestRecompute)
            config_.onRequestRecompute();
    } else {
        config_.onLineEdited(isLeft, index, lines);
    }
    if (!alive)
        return;
    afterFrame(this, [this, alive] {
        if (alive && caret_)
            ensureCaretVisible(caret_->isLeft, caret_->column,
                               currentLineText(caret_->row, caret_->isLeft));
    });
}

void TextDiffView::resetEditingState() {
    selectedRow_.reset();
    caret_.reset();
    selectionAnchor_.reset();
    blinkTimer_->stop();
    caretVisible_ = true;
    endTypingBurst();
    sideLines_.reset();
    pendingEdit_.reset();
    dragging_ = false;
    if (searchVisible_ || !leftQuery_.isEmpty() || !rightQuery_.isEmpty()) {
        searchVisible_ = false;
        leftQuery_.clear();
        rightQuery_.clear();
        leftSearch_->editor()->clear();
        rightSearch_->editor()->clear();
        searchBar_->hide();
    }
    leftMatches_.clear();
    rightMatches_.clear();
    leftMatchIndex_ = -1;
    rightMatchIndex_ = -1;
    leftSearch_->setMatches(0, -1);
    rightSearch_->setMatches(0, -1);
}

// ---------------------------------------------------------------------------
// Selection and clipboard.

std::optional<SelectionRange> TextDiffView::selectionRange() const {
    if (!caret_ || !selectionAnchor_)
        return std::nullopt;
    return orderSelection(*selectionAnchor_, TextPosition{caret_->row, caret_->column});
}

void TextDiffView::selectAllSide(bool isLeft) {
    const DiffRows& all = rows();
    int first = -1;
    int last = -1;
    for (int i = 0; i < int(all.size()); ++i) {
        if (lineOn(all[size_t(i)], isLeft)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return;
    ensureSideLines();
    startBlink();
    setFocus(Qt::OtherFocusReason);
    selectionAnchor_ = TextPosition{first, 0};
    caret_ = Caret{last, isLeft, editableLength(currentLineText(last, isLeft))};
    repaintAll();
}

QString TextDiffView::selectionText() const {
    const std::optional<SelectionRange> range = selectionRange();
    if (!range)
        return QString();
    const QStringList lines = sideLines(caret_->isLeft);
    return ::kestrany::selectionText(rows(), lines, caret_->isLeft, *range);
}

void TextDiffView::copySelection() {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectionText());
}

void TextDiffView::cutSelection(bool isLeft) {
    const std::optional<SelectionRange> range = selectionRange();
    if (!range)
        return;
    // A side that cannot be edited still gives its text: the cut is a copy.
    if (!sideEditable(isLeft)) {
        copySelection();
        return;
    }
    snapshotBeforeEdit(isLeft);
    QGuiApplication::clipboard()->setText(selectionText());
    const std::optional<LineEdit> removed =
        deleteSelection(rows(), linesOf(isLeft), isLeft, *range);
    caret_->row = range->start.row;
    caret_->column = range->start.column;
    selectionAnchor_.reset();
    applyLineEdit(isLeft, removed);
}

// ---------------------------------------------------------------------------
// Keys.

void TextDiffView::keyPressEvent(QKeyEvent* event) {
    if (handleViewKey(event)) {
        event->accept();
        return;
    }
    event->ignore();
    QWidget::keyPressEvent(event);
}

void TextDiffView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* focused = window()->focusWidget();
    if (!focused || (focused != this && focused->isAncestorOf(this)))
        setFocus(Qt::OtherFocusReason);
}

bool TextDiffView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* target = qobject_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_F && isControlPressed(key->modifiers()) &&
            !isShiftPressed(key->modifiers()) && target && target->window() == window()) {
            openSearch();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TextDiffView::handleViewKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = isControlPressed(modifiers);
    const bool shift = isShiftPressed(modifiers);
    const int key = event->key();

    if (ctrl && shift && (key == Qt::Key_Slash || key == Qt::Key_Question)) {
        showKeyboardShortcuts(this, texts().keyboardShortcuts(), texts().closeAction());
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (searchVisible_) {
            closeSearch();
        } else if (pendingAnchorLine_) {
            pendingAnchorLine_.reset();
            centreStrip()->update();
        } else if (selectionAnchor_) {
            clearSelection();
        } else {
            return false;
        }
        return true;
    }
    if (ctrl && !shift && key == Qt::Key_Z) {
        endTypingBurst();
        if (config_.onUndo)
            config_.onUndo();
        return true;
    }
    if ((ctrl && shift && key == Qt::Key_Z) || (ctrl && !shift && key == Qt::Key_Y)) {
        endTypingBurst();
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
    if (!caret_)
        return false;
    const bool side = caret_->isLeft;
    if (ctrl && key == Qt::Key_A) {
        selectAllSide(side);
        return true;
    }
    if (ctrl && key == Qt::Key_C) {
        copySelection();
        return true;
    }
    if (ctrl && key == Qt::Key_X) {
        if (selectionAnchor_)
            cutSelection(side);
        return true;
    }
    const DiffRows& all = rows();
    if (caret_->row < 0 || caret_->row >= int(all.size()))
        return false;
    const std::optional<int>& line = lineOn(all[size_t(caret_->row)], side);
    if (!line || *line - 1 < 0 || *line - 1 >= linesOf(side).size())
        return false;
    if (handleMovementKey(event))
        return true;
    if (!sideEditable(side))
        return false;

    const int index = *line - 1;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const QString typed = event->text();
    // A Control chord is a command, never typed text.
    const bool isTyped = !typed.isEmpty() && !isControlText(typed) && !ctrl;
    const bool editKey = key == Qt::Key_Backspace || key == Qt::Key_Delete || enter;
    if (selectionAnchor_ && (editKey || isTyped)) {
        const std::optional<SelectionRange> range = selectionRange();
        snapshotBeforeEdit(side);
        const std::optional<LineEdit> removed = deleteSelection(all, linesOf(side), side, *range);
        if (!removed)
            return true;
        linesOf(side) = removed->lines;
        caret_->row = range->start.row;
        caret_->column = range->start.column;
        selectionAnchor_.reset();
        if (enter)
            applyLineEdit(side, splitLine(removed->lines, removed->index, removed->column));
        else if (isTyped)
            applyLineEdit(side, insertText(removed->lines, removed->index, removed->column, typed));
        else
            commitLineEdit(side, removed->index, removed->column);
        return true;
    }
    if (key == Qt::Key_Backspace) {
        snapshotBeforeEdit(side);
        applyLineEdit(side, deleteBackward(linesOf(side), index, caret_->column));
        return true;
    }
    if (key == Qt::Key_Delete) {
        snapshotBeforeEdit(side);
        applyLineEdit(side, deleteForward(linesOf(side), index, caret_->column));
        return true;
    }
    if (enter) {
        snapshotBeforeEdit(side);
        applyLineEdit(side, splitLine(linesOf(side), index, caret_->column));
        return true;
    }
    if (!isTyped)
        return false;
    beginTypingBurst(side);
    applyLineEdit(side, insertText(linesOf(side), index, caret_->column, typed));
    return true;
}

bool TextDiffView::handleMovementKey(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down &&
        key != Qt::Key_Home && key != Qt::Key_End)
        return false;
    const bool ctrl = isControlPressed(event->modifiers());
    const bool shift = isShiftPressed(event->modifiers());
    const bool side = caret_->isLeft;
    const DiffRows& all = rows();
    const QString text = displayedLine(currentLineText(caret_->row, side));
    const int length = int(text.size());
    const int column = std::clamp(caret_->column, 0, length);
    const auto nearestRow = [&](int from, int step) {
        for (int r = from + step; r >= 0 && r < int(all.size()); r += step)
            if (lineOn(all[size_t(r)], side))
                return r;
        return -1;
    };
    int row = caret_->row;
    int target = column;
    switch (key) {
    case Qt::Key_Left:
        if (ctrl) {
            target = previousWordStart(text, column);
        } else if (column > 0) {
            target = column - 1;
        } else if (const int r = nearestRow(row, -1); r >= 0) {
            row = r;
            target = editableLength(currentLineText(r, side));
        }
        break;
    case Qt::Key_Right:
        if (ctrl) {
            target = nextWordEnd(text, column);
        } else if (column < length) {
            target = column + 1;
        } else if (const int r = nearestRow(row, +1); r >= 0) {
            row = r;
            target = 0;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (const int r = nearestRow(row, key == Qt::Key_Up ? -1 : +1); r >= 0) {
            row = r;
            target = std::min(column, editableLength(currentLineText(r, side)));
        }
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    default:
        target = length;
        break;
    }
    placeCaret(row, side, target, shift);
    return true;
}

void TextDiffView::toggleBookmarkKey() {
    std::optional<int> row;
    bool side = true;
    if (caret_) {
        row = caret_->row;
        side = caret_->isLeft;
    } else {
        row = hoveredLeftRow_;
    }
    const DiffRows& all = rows();
    if (!row || *row < 0 || *row >= int(all.size()))
        return;
    const DiffLine& line = all[size_t(*row)];
    const std::optional<int>& number = lineOn(line, side);
    const std::optional<QString>& label = side ? line.leftContent : line.rightContent;
    if (number && label && config_.onToggleBookmark)
        config_.onToggleBookmark(*number, side, *label);
}

// ---------------------------------------------------------------------------
// Pointer: caret placement, drags, taps, anchors and the row menu.

void TextDiffView::placeCaretFromRow(int row, bool isLeft, int column, bool shift) {
    dragging_ = true;
    placeCaret(row, isLeft, column, shift);
}

void TextDiffView::dragCaretFromRow(int startRow, bool isLeft, double x, double dy) {
    if (!dragging_ || (caret_ && caret_->isLeft != isLeft))
        return;
    const int target = rowAtDragOffset(startRow, dy);
    const int column = columnAtX(target, isLeft, x);
    if (!caret_ || caret_->row != target || caret_->column != column)
        extendSelection(target, isLeft, column);
}

int TextDiffView::rowAtDragOffset(int startRow, double dy) const {
    const int p = model_.viewRowOfRow(startRow);
    if (p < 0)
        return startRow;
    const double h = model_.viewRowHeight(p);
    if (dy >= 0 && dy < h)
        return startRow;
    const int count = model_.viewRowCount();
    const auto lastLineRow = [&](int from, int step) {
        for (int v = from; v >= 0 && v < count; v += step)
            if (model_.rowOfViewRow(v) >= 0)
                return model_.rowOfViewRow(v);
        return startRow;
    };
    if (dy >= 0) {
        double rest = dy - h;
        int v = p + 1;
        while (v < count && rest >= model_.viewRowHeight(v)) {
            rest -= model_.viewRowHeight(v);
            ++v;
        }
        if (v >= count)
            return lastLineRow(count - 1, -1);
        const int row = model_.rowOfViewRow(v);
        return row >= 0 ? row : startRow;
    }
    double d = -dy;
    int v = p - 1;
    while (v >= 0 && d > model_.viewRowHeight(v)) {
        d -= model_.viewRowHeight(v);
        --v;
    }
    if (v < 0)
        return lastLineRow(0, +1);
    const int row = model_.rowOfViewRow(v);
    return row >= 0 ? row : startRow;
}

void TextDiffView::handleRowTap(int row, bool isLeft, double x, bool controlHeld) {
    const DiffRows& all = rows();
    if (row < 0 || row >= int(all.size()))
        return;
    const std::optional<int>& line = lineOn(all[size_t(row)], isLeft);
    if (x < kStripeWidth + kGutterWidth && line) {
        if (config_.onToggleBookmark)
            config_.onToggleBookmark(*line, isLeft, currentLineText(row, isLeft));
        return;
    }
    if (controlHeld && line) {
        pairAnchor(isLeft, row);
        return;
    }
    if (!line)
        selectedRow_.reset();
    else if (selectedRow_ == row && selectedRowLeft_ == isLeft)
        selectedRow_.reset();
    else {
        selectedRow_ = row;
        selectedRowLeft_ = isLeft;
    }
    repaintAll();
}

void TextDiffView::pairAnchor(bool isLeft, int row) {
    const DiffLine& line = rows()[size_t(row)];
    if (isLeft) {
        if (line.leftLine)
            pendingAnchorLine_ = line.leftLine;
    } else if (line.rightLine && pendingAnchorLine_) {
        const LineAnchor anchor{*pendingAnchorLine_, *line.rightLine};
        pendingAnchorLine_.reset();
        if (config_.onAddAnchor)
            config_.onAddAnchor(anchor);
    }
    centreStrip()->update();
}

std::optional<int> TextDiffView::firstVisibleSelectedRow() const {
    const std::optional<SelectionRange> range = selectionRange();
    if (!range || model_.viewRowCount() == 0)
        return std::nullopt;
    // View rows are in row order: start at the first one on screen, past any
    // fold rows, instead of walking from the top on every strip cell.
    int v = model_.viewRowAt(std::max(0.0, leftOffset_));
    while (v < model_.viewRowCount() && model_.rowOfViewRow(v) < 0)
        ++v;
    if (v >= model_.viewRowCount())
        return std::nullopt;
    const int top = model_.rowOfViewRow(v);
    if (top > range->end.row)
        return std::nullopt;
    if (top >= range->start.row)
        return top;
    for (int row = range->start.row; row <= range->end.row; ++row)
        if (model_.viewRowOfRow(row) >= 0)
            return row;
    return std::nullopt;
}

std::vector<TextDiffView::RowMenuItem> TextDiffView::rowMenuItems(int row, bool isLeft) {
    std::vector<RowMenuItem> items;
    if (!targetSideEditable(isLeft) || row < 0 || row >= int(rows().size()))
        return items;
    const AppLocalizations& t = texts();
    TextDiffView* self = this;
    const int block = model_.blockOfRow(row);
    if (block >= 0) {
        const int first = model_.blocks()[size_t(block)].start;
        items.push_back({isLeft ? t.applyBlockRight() : t.applyBlockLeft(),
                         [self, first, isLeft] { self->copyBlockToOtherSide(first, isLeft); }});
    }
    items.push_back({isLeft ? t.copyLineLeftToRight() : t.copyLineRightToLeft(),
                     [self, row, isLeft] { self->copyLineToOtherSide(row, isLeft); }});
    if (hasSelection() && caret_->isLeft == isLeft)
        items.push_back({isLeft ? t.copySelectionLeftToRight() : t.copySelectionRightToLeft(),
                         [self, isLeft] { self->copySelectionToOtherSide(isLeft); }});
    return items;
}

void TextDiffView::showRowMenu(int row, bool isLeft, const QPoint& globalPos) {
    std::vector<RowMenuItem> items = rowMenuItems(row, isLeft);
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
    QAction* chosen = menu.exec(globalPos);
    // The chosen copy runs once the menu has closed.
    for (const auto& [action, run] : actions)
        if (action == chosen)
            run();
}

// ---------------------------------------------------------------------------
// Copying to the other side.

bool TextDiffView::targetSideEditable(bool sourceIsLeft) const {
    return sourceIsLeft ? config_.rightEditable : config_.leftEditable;
}

void TextDiffView::runCopy(bool targetIsLeft, const QStringList& lines) {
    snapshotBeforeEdit(targetIsLeft);
    copying_ = true;
    repaintAll();
    const QPointer<TextDiffView> alive(this);
    try {
        if (config_.onSideEdited)
            config_.onSideEdited(targetIsLeft, lines);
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
    const std::optional<SelectionRange> range = selectionRange();
    if (!targetSideEditable(sourceIsLeft) || !range)
        return;
    runCopy(!sourceIsLeft, buildSelectionCopyLines(sourceIsLeft, rows(), range->start.row,
                                                   range->end.row, sideLines(sourceIsLeft)));
}

void TextDiffView::copyLineToOtherSide(int row, bool sourceIsLeft) {
    if (!targetSideEditable(sourceIsLeft) || row < 0 || row >= int(rows().size()))
        return;
    runCopy(!sourceIsLeft, buildLineCopyLines(sourceIsLeft, rows(), row));
}

void TextDiffView::copyBlockToOtherSide(int blockFirstRow, bool sourceIsLeft) {
    if (!targetSideEditable(sourceIsLeft) || blockFirstRow < 0 ||
        blockFirstRow >= int(rows().size()))
        return;
    runCopy(!sourceIsLeft, buildBlockCopyLines(sourceIsLeft, rows(), blockFirstRow));
}

// ---------------------------------------------------------------------------
// The centre strip's buttons.

TextDiffView::StripButtons TextDiffView::stripButtonsFor(int row) const {
    StripButtons buttons;
    if (copying_)
        return buttons;
    if (hasSelection() && targetSideEditable(caret_->isLeft) && firstVisibleSelectedRow() == row)
        buttons.middle = StripButton::selectionCopy;
    const int block = model_.blockOfRow(row);
    if (block >= 0 && model_.blocks()[size_t(block)].start == row) {
        if (config_.leftEditable)
            buttons.left = StripButton::blockToLeft;
        if (config_.rightEditable)
            buttons.right = StripButton::blockToRight;
    }
    if (buttons.middle == StripButton::none && !hasSelection() && selectedRow_ == row &&
        targetSideEditable(selectedRowLeft_))
        buttons.middle = StripButton::rowCopy;
    return buttons;
}

bool TextDiffView::isAnchoredRow(int row) const {
    const DiffLine& line = rows()[size_t(row)];
    if (!line.leftLine || !line.rightLine)
        return false;
    return config_.anchors.contains(LineAnchor{*line.leftLine, *line.rightLine});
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
    if (buttons.middle == StripButton::selectionCopy) {
        icon(1, caret_->isLeft ? QStringLiteral("chevron_right") : QStringLiteral("chevron_left"),
             kSelectionCopyColour);
        return;
    }
    if (buttons.middle == StripButton::rowCopy) {
        icon(1, selectedRowLeft_ ? QStringLiteral("chevron_right") : QStringLiteral("chevron_left"),
             kRowCopyColour);
        return;
    }
    const DiffLine& line = rows()[size_t(row)];
    const bool pending = pendingAnchorLine_ && line.leftLine == pendingAnchorLine_;
    if (pending || isAnchoredRow(row)) {
        painter.setPen(pending ? palette.accent : palette.movedStrong);
        painter.drawText(zone(1), Qt::AlignCenter, QStringLiteral("◆"));
    } else if (line.movedBlockId && buttons.left == StripButton::none &&
               buttons.right == StripButton::none) {
        painter.setPen(palette.movedStrong);
        painter.drawText(cell, Qt::AlignCenter, QStringLiteral("⇕"));
    }
}

void TextDiffView::stripTap(int row, double x) {
    const StripButtons buttons = stripButtonsFor(row);
    const int index = std::clamp(int(x / kStripZoneWidth), 0, 2);
    const StripButton button = index == 0   ? buttons.left
                               : index == 1 ? buttons.middle
                                            : buttons.right;
    switch (button) {
    case StripButton::blockToLeft:
        copyBlockToOtherSide(row, false);
        return;
    case StripButton::blockToRight:
        copyBlockToOtherSide(row, true);
        return;
    case StripButton::selectionCopy:
        copySelectionToOtherSide(caret_->isLeft);
        return;
    case StripButton::rowCopy:
        copyLineToOtherSide(row, selectedRowLeft_);
        return;
    case StripButton::none:
        break;
    }
    if (isAnchoredRow(row) && config_.onRemoveAnchor) {
        const DiffLine& line = rows()[size_t(row)];
        config_.onRemoveAnchor(LineAnchor{*line.leftLine, *line.rightLine});
    }
}

// ---------------------------------------------------------------------------
// Search.

void TextDiffView::openSearch() {
    if (!searchVisible_) {
        searchVisible_ = true;
        searchBar_->show();
        const QPointer<TextDiffView> alive(this);
        afterFrame(this, [this, alive] {
            if (alive && searchVisible_)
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
    searchVisible_ = false;
    leftQuery_.clear();
    rightQuery_.clear();
    leftMatches_.clear();
    rightMatches_.clear();
    leftMatchIndex_ = -1;
    rightMatchIndex_ = -1;
    leftSearch_->editor()->clear();
    rightSearch_->editor()->clear();
    leftSearch_->setMatches(0, -1);
    rightSearch_->setMatches(0, -1);
    searchBar_->hide();
    setFocus(Qt::OtherFocusReason);
    repaintAll();
}

void TextDiffView::runSideSearch(bool isLeft) {
    std::vector<SearchMatch>& matches = isLeft ? leftMatches_ : rightMatches_;
    int& index = isLeft ? leftMatchIndex_ : rightMatchIndex_;
    matches = findSearchMatches(rows(), isLeft, isLeft ? leftQuery_ : rightQuery_);
    index = matches.empty() ? -1 : 0;
    searchField(isLeft)->setMatches(int(matches.size()), index);
    repaintAll();
    if (matches.empty())
        return;
    const int row = matches.front().row;
    const QPointer<TextDiffView> alive(this);
    afterFrame(this, [this, alive, row] {
        if (alive)
            revealLine(row);
    });
}

void TextDiffView::stepSearchMatch(bool isLeft, int step) {
    const std::vector<SearchMatch>& matches = isLeft ? leftMatches_ : rightMatches_;
    const int count = int(matches.size());
    if (count == 0)
        return;
    int& index = isLeft ? leftMatchIndex_ : rightMatchIndex_;
    index = ((index + step) % count + count) % count;
    searchField(isLeft)->setMatches(count, index);
    repaintAll();
    revealLine(matches[size_t(index)].row);
}

void TextDiffView::revealLine(int row) {
    if (row < 0 || row >= int(rows().size()))
        return;
    const int run = model_.hiddenRowRun(row);
    if (run >= 0 && model_.runs()[size_t(run)].collapsed) {
        model_.setRunCollapsed(rows(), run, false);
        foldsChanged();
        const QPointer<TextDiffView> alive(this);
        afterFrame(this, [this, alive, row] {
            if (alive)
                revealLine(row);
        });
        return;
    }
    const int viewRow = model_.viewRowOfRow(row);
    if (viewRow < 0)
        return;
    const double target = std::clamp(model_.viewRowTop(viewRow) - viewportHeight() / 2.0 +
                                         model_.lineRowHeight() / 2.0,
                                     0.0, double(rightVScroll_->maximum()));
    scrollAnimation_->stop();
    revealAnimation_->stop();
    revealAnimation_->setStartValue(leftOffset_);
    revealAnimation_->setEndValue(target);
    revealAnimation_->start();
}

bool TextDiffView::isScrollAnimating() const {
    return scrollAnimation_->state() == QAbstractAnimation::Running ||
           revealAnimation_->state() == QAbstractAnimation::Running;
}

} // namespace kestrany
