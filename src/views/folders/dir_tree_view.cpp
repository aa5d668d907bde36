/*
 * Two directory lists are shown as one table of paired rows, with copy arrows in the gutter
 * between the sides. The setters mostly store state; rebuild() then turns the lists into allRows_
 * in sort order, filters them into rows_, and has the list fit its scroll range and columns. The
 * list draws from rows_ and maps mouse positions to a row plus a cell or arrow, then calls back
 * into the view, which changes the selection, edits a name, or plans and starts copies and
 * deletions. The view does not update the lists after such an operation: it reports through
 * callbacks_, and the new state arrives with a later rebuild().
 */
#include "views/folders/dir_tree_view.h"

#include "folders/ops/file_jobs.h"
#include "folders/ops/file_ops.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/keyboard_state.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"
#include "ui/views/snack_bar.h"
#include "views/folders/dir_confirm_dialog.h"
#include "views/folders/dir_rename_field.h"
#include "views/folders/dir_row_menu.h"
#include "views/folders/dir_tree_header.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrany {

namespace {

constexpr int kNamePixels = 12;
constexpr int kValuePixels = 10;
constexpr int kValuePadding = 4;
constexpr int kPendingGap = 6;
constexpr int kPendingPixels = 9;
constexpr qreal kPendingStroke = 1.5;
constexpr int kBadgePixels = 9;
constexpr qreal kBadgeSpacing = 0.3;
constexpr int kBadgePaddingX = 4;
constexpr int kBadgeHeight = 14;
constexpr int kBadgeGap = 4;
constexpr qreal kBadgeRadius = 3;
constexpr qreal kBadgeFillAlpha = 0.15;
constexpr qreal kBadgeBorderAlpha = 0.35;
constexpr int kArrowBox = 18;
constexpr int kArrowIconPixels = 13;
constexpr qreal kArrowRadius = 3;
constexpr qreal kArrowHoverFill = 0.18;
constexpr qreal kArrowHoverBorder = 0.5;
constexpr qreal kArrowDisabledAlpha = 0.4;
// 40 ms between repaints makes 25 frames a second.
constexpr int kSpinFrameMs = 40;
constexpr int kPinPixels = 11;
constexpr int kPinGap = 4;
constexpr qreal kSelectedAloneAlpha = 0.18;
constexpr qreal kSelectedSharedAlpha = 0.10;
constexpr int kRenameHeight = DirRenameField::kHeight;
// With no previous click on a cell, its next click counts as far apart.
constexpr qint64 kNoPreviousTap = std::numeric_limits<qint64>::max() / 2;

// Mixes each channel linearly: alpha 0 gives base, alpha 1 gives over. A channel of 0.2 under one
// of 1.0 at alpha 0.18 becomes 0.2 + 0.8 * 0.18 = 0.344. The result is opaque, whatever the alpha
// of the inputs.
QColor blended(const QColor& base, const QColor& over, qreal alpha) {
    return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * alpha,
                            base.greenF() + (over.greenF() - base.greenF()) * alpha,
                            base.blueF() + (over.blueF() - base.blueF()) * alpha);
}

// A row's place in the tree, for the per-cell click times.
QString cellKey(const DirTreeRow& row, DirSide side) {
    // Built from paths and not from the row index, so a click time still belongs to the same cell
    // after a rebuild has moved the row. The NUL between the paths cannot occur in a path, so a
    // row with just a left entry and one with just a right entry of the same path get different
    // keys.
    return QString::number(int(side)) + QLatin1Char('|') + QString::number(row.depth) +
           QLatin1Char('|') + (row.left ? row.left->path : QString()) + QChar(0) +
           (row.right ? row.right->path : QString());
}

// The reference points into row and is good for as long as row is. It is null where that side has
// no counterpart, so callers test it before use.
const DirEntryPtr& entryOn(const DirTreeRow& row, DirSide side) {
    return side == DirSide::left ? row.left : row.right;
}

// Milliseconds since the first call, which starts the clock. Click distances are taken from it
// because a change of the system time does not disturb it.
qint64 steadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// The end of the part of a name the rename field selects: up to the last dot
// of a file's name, unless that dot starts the name.
int renameSelectionEnd(const QString& name, bool isFile) {
    // "photo.tar.gz" has its last dot at 9, so "photo.tar" is selected. ".profile" has it at 0 and
    // a directory "v1.2" is not a file, so both are selected whole. A name without a dot gives -1
    // and is selected whole too.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return isFile && dot >= 1 ? int(dot) : int(name.size());
}

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

// Measuring and drawing must both use this font: the letter spacing adds to the advance that
// badgeWidth() reads.
QFont badgeFont() {
    QFont font = appFont(kBadgePixels, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kBadgeSpacing);
    return font;
}

// A fixed-pitch face keeps the digits of right-aligned values under each other from row to row.
QFont valueFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(kValuePixels);
    return font;
}

// The text advance is rounded up so that the frame is not narrower than its text: 20.3 px becomes
// 21, plus 4 px padding on both sides makes 29.
int badgeWidth(const QFont& font, const DirBadge& badge) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(badge.text))) + 2 * kBadgePaddingX;
}

// The room of the two value columns and their separators at a cell's right end.
int valuesWidth(const DirColumnLayout& layout) {
    // Both widths are cut to whole pixels separately, just as paintCell() steps over them. With
    // 70.6 and 110.6 this counts 180, not 181; summing first would shift the columns by a pixel
    // against the painted ones.
    return 2 * kDirHandleWidth + int(layout.size) + int(layout.time);
}

void paintSeparator(QPainter& painter, int x, int top, int height, const QColor& colour) {
    painter.fillRect(QRect(x + kDirHandleWidth / 2, top, 1, height), colour);
}

} // namespace

// The rename field is a child of the list's viewport, so list_ has to exist before renameField_ is
// made. Members are initialised in the order the class declares them, not in the order written
// here, so that order must be kept when members move. Qt's parent links own the child widgets.
DirTreeView::DirTreeView(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), header_(new DirTreeHeader(this)),
      list_(new DirTreeList(*this)), renameField_(new DirRenameField(list_->viewport())),
      clock_(steadyMs) {
    renameField_->hide();
    // The filter lets the view see Escape and the loss of focus before the field handles them.
    // Return comes through the signal below.
    renameField_->installEventFilter(this);
    connect(renameField_, &QLineEdit::returnPressed, this, [this] { commitRename(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(list_, 1);
    // The header's request goes to the owner and changes nothing here. The new sort comes back
    // through setSort() and reaches the rows with the next rebuild().
    header_->onSortChanged = [this](DirSortColumn sortColumn, DirSortDirection direction) {
        if (callbacks_.onSortChanged)
            callbacks_.onSortChanged(sortColumn, direction);
    };
    header_->onHandleDragged = [this](DirTreeHeader::Handle handle, double dx) {
        dragHandle(int(handle), dx);
    };
    header_->setSort(sortColumn_, sortDirection_);
}

DirTreeView::~DirTreeView() = default;

// Just the pointers are kept, and each rebuild() reads through them, so the lists must outlive
// their use here or be replaced first. Null on either side makes rebuild() show an empty tree.
void DirTreeView::setEntries(DirEntryList* left, DirEntryList* right) {
    left_ = left;
    right_ = right;
}

// The roots play no part in building rows; copyRows() hands them to the copy plan.
void DirTreeView::setRoots(const QString& leftRoot, const QString& rightRoot) {
    leftRoot_ = leftRoot;
    rightRoot_ = rightRoot;
}

// Takes effect at the next rebuild(); rows_ keeps the old choice until then.
void DirTreeView::setStatusFilter(const DiffStatusSet& filter) {
    filter_ = filter;
}

// The header shows the new sort at once, while the rows keep their order until rebuild().
void DirTreeView::setSort(DirSortColumn column, DirSortDirection direction) {
    sortColumn_ = column;
    sortDirection_ = direction;
    header_->setSort(column, direction);
}

// No value means idle, an empty string means busy with no file to name yet, and other text is the
// message of the running work. The list is repainted as well because gutterLook() passes the busy
// state on to the look of the arrows.
void DirTreeView::setBusyMessage(const std::optional<QString>& message) {
    busyMessage_ = message;
    header_->setBusy(message.has_value());
    list_->viewport()->update();
}

// Selection, anchor, mark and open rename are left as they are; they are matched against the new
// rows when needed. allRows_ keeps the rows the filter hides, because a selected row that is now
// hidden can still be copied or deleted.
void DirTreeView::rebuild() {
    if (left_ == nullptr || right_ == nullptr) {
        allRows_.clear();
        rows_.clear();
    } else {
        allRows_ = buildTreeRows(*left_, *right_, 0, sortColumn_, sortDirection_);
        rows_ = visibleRows(allRows_, filter_);
    }
    list_->rowsChanged();
    // Must follow rowsChanged(): setting the scroll range can move the scroll value, and the
    // field's place is computed from it.
    placeRenameField();
}

bool DirTreeView::isSelected(const DirTreeRow& row) const {
    return std::find(selection_.begin(), selection_.end(), row) != selection_.end();
}

bool DirTreeView::isOnlySelected(const DirTreeRow& row) const {
    return selection_.size() == 1 && selection_.front() == row;
}

bool DirTreeView::isSelectedAmongSeveral(const DirTreeRow& row) const {
    return selection_.size() > 1 && isSelected(row);
}

void DirTreeView::selectionChanged() {
    list_->viewport()->update();
}

// Control wins when Shift is held too. A plain click replaces the selection with this row and
// makes it the anchor for a later Shift click or F2.
void DirTreeView::clickRow(const DirTreeRow& row, DirSide side, Qt::KeyboardModifiers modifiers) {
    // The side clicked last decides whose name F2 edits.
    activeSideIsLeft_ = side == DirSide::left;
    if (isControlPressed(modifiers)) {
        toggleRowSelection(row);
    } else if (isShiftPressed(modifiers)) {
        selectRange(row);
    } else {
        selection_ = {row};
        anchorRow_ = row;
    }
    selectionChanged();
    // Keys then reach handleTreeKey(). If the rename field had the focus, losing it here commits
    // its edit through the event filter.
    list_->setFocus(Qt::MouseFocusReason);
}

void DirTreeView::toggleRowSelection(const DirTreeRow& row) {
    const auto found = std::find(selection_.begin(), selection_.end(), row);
    if (found != selection_.end())
        selection_.erase(found);
    else
        selection_.push_back(row);
    // The row becomes the anchor even when it has just been taken out of the selection, so a
    // following Shift click starts from it.
    anchorRow_ = row;
}

// Replaces the selection by the displayed rows from the anchor to the clicked one, both included,
// in either direction: anchor 5 and a click on 2 select rows 2 to 5. The anchor then moves to 2,
// so a further Shift click on 8 selects 2 to 8. Without an anchor, on the anchor itself, or when
// either row is not displayed, the click toggles the row instead.
void DirTreeView::selectRange(const DirTreeRow& row) {
    if (anchorRow_ && !(*anchorRow_ == row)) {
        const auto anchor = std::find(rows_.begin(), rows_.end(), *anchorRow_);
        const auto clicked = std::find(rows_.begin(), rows_.end(), row);
        if (anchor != rows_.end() && clicked != rows_.end()) {
            const auto [from, to] = std::minmax(anchor, clicked);
            // The end of assign() is exclusive, hence the one step past the last row.
            selection_.assign(from, to + 1);
            anchorRow_ = row;
            return;
        }
    }
    toggleRowSelection(row);
}

// The anchor stays, so a Shift click after clearing still selects from it if it is displayed.
void DirTreeView::clearSelection() {
    selection_.clear();
    selectionChanged();
}

void DirTreeView::tapCell(std::size_t index, DirSide side, int xInCell,
                          Qt::KeyboardModifiers modifiers) {
    if (index >= rows_.size())
        return;
    // A copy, because moving the focus or calling back can lead to a rebuild that replaces rows_
    // while the row is still in use.
    const DirTreeRow row = rows_[index];
    if (!entryOn(row, side))
        return; // an empty cell reacts to nothing
    // The cell under edit ignores clicks beside its field, so the edit stays open. The same row's
    // other side still reacts.
    if (renamingRow_ && *renamingRow_ == row && renameOnLeft_ == (side == DirSide::left))
        return;
    if (row.isDirectory()) {
        // A directory opens and closes from its stripe, indentation, arrow and
        // icon; a click further right only selects.
        clickRow(row, side, modifiers);
        // The zone grows with the depth: at depth 2 it is two indentation steps plus
        // kDirExpandHitWidth, counted from the cell's left edge. Modifiers change the selection
        // made above but do not stop the toggle.
        if (xInCell < row.depth * kDirIndentStep + kDirExpandHitWidth && callbacks_.onToggleExpand)
            callbacks_.onToggleExpand(row);
        return;
    }
    const QString key = cellKey(row, side);
    const qint64 now = clock_();
    const auto previous = lastTaps_.constFind(key);
    // The old time has to be read before the insert below, which may invalidate the iterator. A
    // cell without an earlier click gets a distance so large that neither limit below matches, so
    // its first click selects.
    const qint64 elapsed = previous == lastTaps_.cend() ? kNoPreviousTap : now - *previous;
    lastTaps_.insert(key, now);
    // The distance to the last click on the same cell decides. Below kOpenPairMs the pair opens,
    // whatever the selection or modifiers. From there up to kRenameClickMs a rename starts,
    // provided the row is the sole selected one. A slower click selects as usual.
    if (elapsed < kOpenPairMs) {
        if (callbacks_.onOpenPair)
            callbacks_.onOpenPair(row);
    } else if (isOnlySelected(row) && elapsed < kRenameClickMs) {
        startRename(row, side);
    } else {
        clickRow(row, side, modifiers);
    }
}

// At most one entry is marked: the marked one given again clears the mark, another one takes it
// over.
void DirTreeView::toggleMark(const DirEntryPtr& entry) {
    markedEntry_ = markedEntry_ == entry ? DirEntryPtr() : entry;
    list_->viewport()->update();
}

void DirTreeView::compareWithMarked(const DirEntryPtr& entry) {
    if (!markedEntry_ || !entry)
        return;
    // The path is copied out before the mark is dropped, since the entry may go with it. The
    // marked path is passed first, the clicked one second.
    const QString markedPath = markedEntry_->path;
    markedEntry_.reset();
    list_->viewport()->update();
    if (callbacks_.onComparePaths)
        callbacks_.onComparePaths(markedPath, entry->path);
}

// True means the key was used; on false the list lets the event travel on to its parent.
// Auto-repeat is turned away, so holding Escape undoes one thing and not several.
bool DirTreeView::handleTreeKey(QKeyEvent* event) {
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return false;
    switch (event->key()) {
    case Qt::Key_F2:
        // F2 wants exactly one selected row and no edit already open. The name it edits is the
        // anchor row's, on the side clicked last.
        if (!anchorRow_ || renamingRow_ || selection_.size() != 1)
            return false;
        startRename(*anchorRow_, activeSideIsLeft_ ? DirSide::left : DirSide::right);
        return true;
    case Qt::Key_Escape:
        // One press undoes one thing, the innermost first: the open edit, then the selection, then
        // the mark. With none of them there the key is left to others.
        if (renamingRow_) {
            cancelRename();
        } else if (!selection_.empty()) {
            clearSelection();
        } else if (markedEntry_) {
            toggleMark(markedEntry_);
        } else {
            return false;
        }
        return true;
    case Qt::Key_A:
        if (!isControlPressed(event->modifiers()))
            return false;
        // Takes the displayed rows, so those the filter hides stay out. The last row becomes the
        // anchor; in an empty tree the old anchor remains.
        selection_ = rows_;
        if (!rows_.empty())
            anchorRow_ = rows_.back();
        selectionChanged();
        return true;
    default:
        return false;
    }
}

// The position of an entry in the result is what showRowMenu() gets back as the choice. Labels
// name a count when row is one of several selected; otherwise they speak of a single item.
std::vector<DirMenuEntry> DirTreeView::rowMenuEntries(const DirTreeRow& row, DirSide side) const {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    const bool multi = isSelectedAmongSeveral(row);
    const int count = int(selection_.size());
    const DirEntryPtr& entry = entryOn(row, side);
    std::vector<DirMenuEntry> entries;
    using Action = DirMenuEntry::Action;
    const bool toRight = side == DirSide::left;
    QString copyLabel;
    if (toRight)
        copyLabel = multi ? texts.copyItemsToRight(count) : texts.copyToRight();
    else
        copyLabel = multi ? texts.copyItemsToLeft(count) : texts.copyToLeft();
    entries.push_back({Action::copy, copyLabel, false, false});
    entries.push_back(
        {Action::remove, multi ? texts.deleteItems(count) : texts.deleteAction(), true, true});
    // Depends on the size of the selection alone, so with two or more rows selected no rename is
    // offered, even on a row outside them.
    if (count <= 1)
        entries.push_back({Action::rename, texts.renameAction(), false, true});
    // Marking is for files. If this entry carries the mark it can be released; if another does,
    // this one can be compared with it or take the mark over; with no mark set it can just be
    // marked.
    if (entry && !row.isDirectory()) {
        entries.push_back({Action::openExternally, texts.openInExternalEditor(), false, true});
        if (markedEntry_ == entry) {
            entries.push_back({Action::unmark, texts.deselectForComparison(), false, true});
        } else if (markedEntry_) {
            entries.push_back({Action::compareWithMarked,
                               texts.compareWithNamed(markedEntry_->name), false, true});
            entries.push_back({Action::mark, texts.selectForComparison(), false, false});
        } else {
            entries.push_back({Action::mark, texts.selectForComparison(), false, true});
        }
    }
    return entries;
}

void DirTreeView::showRowMenu(const DirTreeRow& row, DirSide side, const QPoint& globalPosition) {
    if (!entryOn(row, side))
        return;
    if (renamingRow_ && *renamingRow_ == row && renameOnLeft_ == (side == DirSide::left))
        return;
    // The labels count the selection as it was; a row outside it is then acted
    // on alone.
    const std::vector<DirMenuEntry> entries = rowMenuEntries(row, side);
    // A lone selected row is cleared here too. The action still gets the row itself, and
    // rowsTakenBy() then returns just that one.
    if (!isSelectedAmongSeveral(row) && !selection_.empty())
        clearSelection();
    std::optional<std::size_t> chosen;
    const QPointer<DirTreeView> self(this);
    // When set, menuRunner_ picks the entry without a menu being opened; like the menu it yields
    // an index into entries, or nothing.
    if (menuRunner_) {
        chosen = menuRunner_(entries, globalPosition);
    } else {
        DirRowMenu menu(entries, this);
        const QAction* picked = menu.exec(globalPosition);
        // Each action carries its index in entries as data. A dismissed menu returns null, chosen
        // stays empty and nothing runs.
        if (picked)
            chosen = std::size_t(picked->data().toULongLong());
    }
    if (!self || !chosen || *chosen >= entries.size())
        return;
    runMenuAction(entries[*chosen].action, row, side);
}

void DirTreeView::runMenuAction(DirMenuEntry::Action action, const DirTreeRow& row, DirSide side) {
    const DirEntryPtr entry = entryOn(row, side);
    switch (action) {
    case DirMenuEntry::Action::copy:
        // Copies go from the clicked side to the other one, so a menu opened on the left copies to
        // the right.
        copyRows(row, side == DirSide::left);
        break;
    case DirMenuEntry::Action::remove:
        deleteRows(row, side);
        break;
    case DirMenuEntry::Action::rename:
        startRename(row, side);
        break;
    case DirMenuEntry::Action::openExternally:
        if (entry && callbacks_.onOpenExternally)
            callbacks_.onOpenExternally(entry->path);
        break;
    case DirMenuEntry::Action::unmark:
    // Both share one path because toggleMark() finds out by itself whether to set or clear.
    case DirMenuEntry::Action::mark:
        toggleMark(entry);
        break;
    case DirMenuEntry::Action::compareWithMarked:
        compareWithMarked(entry);
        break;
    }
}

// A row outside the selection is acted on alone; a selected one brings the whole selection along.
// Selected rows that are gone from the tree are dropped, so the result can be shorter than the
// selection or even empty.
std::vector<DirTreeRow> DirTreeView::rowsTakenBy(const DirTreeRow& row) const {
    if (!isSelected(row))
        return {row};
    // The selection holds the rows as they were when selected; the entries
    // they point at may have been replaced by a later run since. Each is
    // taken as the tree holds it now, whether the filter shows it or not.
    std::vector<DirTreeRow> taken;
    for (const DirTreeRow& selected : selection_) {
        const auto current = std::find(allRows_.begin(), allRows_.end(), selected);
        if (current != allRows_.end())
            taken.push_back(*current);
    }
    return taken;
}

// Compares the entry pointers and not the rows' own equality, so a row whose entries were replaced
// by new objects no longer counts as held. Rows hidden by the filter are searched too.
bool DirTreeView::holdsEntriesOf(const DirTreeRow& row) const {
    return std::any_of(allRows_.begin(), allRows_.end(), [&row](const DirTreeRow& current) {
        return current.left == row.left && current.right == row.right;
    });
}

void DirTreeView::startRename(const DirTreeRow& row, DirSide side) {
    const DirEntryPtr entry = entryOn(row, side);
    if (!entry)
        return;
    // An edit open in another cell is committed first, as its focus moves.
    if (renamingRow_)
        commitRename();
    // Row and side are set before placeRenameField(), which reads them to find the cell. The field
    // must be visible before it is given the focus, so placing comes before setFocus().
    renamingRow_ = row;
    renameOnLeft_ = side == DirSide::left;
    renameField_->setText(entry->name);
    placeRenameField();
    renameField_->setFocus(Qt::OtherFocusReason);
    // Typing right away replaces the name but leaves a file's extension standing.
    renameField_->setSelection(0, renameSelectionEnd(entry->name, !row.isDirectory()));
    list_->viewport()->update();
}

void DirTreeView::placeRenameField() {
    if (!renamingRow_) {
        renameField_->hide();
        return;
    }
    // A row taken out of rows_ by the filter or a rebuild has no cell to lie over, so the field is
    // hidden.
    const auto found = std::find(rows_.begin(), rows_.end(), *renamingRow_);
    if (found == rows_.end()) {
        renameField_->hide();
        return;
    }
    const std::size_t index = std::size_t(found - rows_.begin());
    const QRect cell = list_->cellRect(index, renameOnLeft_ ? DirSide::left : DirSide::right);
    // Repeats the steps paintCell() makes from the stripe to the name; a change to one needs the
    // same change in the other, or the field no longer covers the text.
    const int left = cell.left() + kDirStripeWidth + dirIndentation(found->depth) +
                     kDirExpanderWidth + kDirIconPixels + kDirIconGap;
    // QRect::right() is the last pixel inside, so one is added to get the edge. A cell at 0 of
    // width 400 gives 399 + 1 = 400; with 180 px of values and the 4 px gap the field ends at 216,
    // covering the place of the badges.
    const int right = cell.right() + 1 - valuesWidth(columnLayout()) - kBadgeGap;
    // In a narrow cell the field keeps at least 40 px and may then lie over the values.
    renameField_->setGeometry(left, cell.top() + (cell.height() - kRenameHeight) / 2,
                              std::max(40, right - left), kRenameHeight);
    renameField_->show();
}

void DirTreeView::cancelRename() {
    // Cleared before the focus moves, so that losing it commits nothing.
    renamingRow_.reset();
    renameField_->hide();
    list_->viewport()->update();
    // With the keyboard back at the tree, the next F2 or Escape goes to handleTreeKey().
    list_->setFocus(Qt::OtherFocusReason);
}

void DirTreeView::commitRename() {
    // Return and the loss of focus can both lead here for one edit; the second call finds no row
    // and ends.
    if (!renamingRow_)
        return;
    const DirTreeRow row = *renamingRow_;
    const DirEntryPtr entry = renameOnLeft_ ? row.left : row.right;
    const QString newName = renameField_->text().trimmed();
    // A blank or unchanged name counts as giving up, so neither the disk nor the owner is
    // bothered. Spaces around the name were trimmed before the comparison.
    if (!entry || newName.isEmpty() || newName == entry->name) {
        cancelRename();
        return;
    }
    // Has to come before hiding the field and moving the focus: both can send it a focus-out
    // event, and the event filter would commit the same edit again.
    renamingRow_.reset();
    renameField_->hide();
    list_->viewport()->update();
    list_->setFocus(Qt::OtherFocusReason);
    // Runs right here and not as a job. On failure the tree keeps the old name and no refresh is
    // asked for; on success the new name appears once the owner has handled onRefresh.
    const RenameResult result = renameEntry(entry->path, newName);
    if (!result.ok()) {
        if (isVisible())
            showSnackBar(this, localizationsOrEnglish(this).renameFailed(result.error), kSnackMs,
                         SnackBarTone::error);
        return;
    }
    if (callbacks_.onRefresh)
        callbacks_.onRefresh();
}

bool DirTreeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == renameField_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The key is swallowed, so one Escape closes the edit without also reaching the field
            // or its parents.
            cancelRename();
            return true;
        }
        // The event is still passed on afterwards, because the line edit does its own work when it
        // loses focus.
        if (event->type() == QEvent::FocusOut && renamingRow_)
            commitRename();
    }
    return QWidget::eventFilter(watched, event);
}

// confirmer_, when set, answers in place of the dialog. The answer may take as long as the user
// does, so callers check that the view still exists before touching members.
bool DirTreeView::confirm(DirConfirmation question, int count) {
    if (confirmer_)
        return confirmer_(question, count);
    return askDirConfirmation(this, question, count, localizationsOrEnglish(this));
}

// An empty message makes the view busy without naming a file; the callback gets no value then, the
// same as when the work has ended.
void DirTreeView::setCopyProgress(const std::optional<QString>& message) {
    setBusyMessage(message);
    if (callbacks_.onCopyProgress)
        callbacks_.onCopyProgress(message && !message->isEmpty() ? message : std::nullopt);
}

void DirTreeView::copyRows(const DirTreeRow& row, bool toRight) {
    // An owner that sets this callback takes over the whole copy: planning, the overwrite question
    // and progress below are then skipped.
    if (callbacks_.onCopyRequested) {
        callbacks_.onCopyRequested(row, toRight);
        return;
    }
    CopyPlan plan = planCopy(rowsTakenBy(row), toRight, TreeRoots{leftRoot_, rightRoot_});
    if (plan.isEmpty())
        return;
    const AppLocalizations& texts = localizationsOrEnglish(this);
    if (!plan.error.isEmpty()) {
        showSnackBar(this, texts.copyFailed(plan.error), kSnackMs, SnackBarTone::error);
        return;
    }
    // Stays false when the plan found no existing targets; it becomes true just through the user's
    // consent.
    bool overwrite = false;
    if (plan.existingTargets > 0) {
        // The view may be destroyed while the question is open. The guarded pointer turns null in
        // that case, and the function leaves without touching a member.
        const QPointer<DirTreeView> self(this);
        const bool confirmed = confirm(DirConfirmation::overwrite, plan.existingTargets);
        if (!self || !confirmed)
            return;
        overwrite = true;
    }
    // Shows the view as busy before the job has reported its first file.
    setBusyMessage(QString());
    copyFilesAsync(
        std::move(plan.pairs), overwrite, this,
        [this](const QString& sourcePath) {
            setBusyMessage(sourcePath);
            if (callbacks_.onCopyProgress)
                callbacks_.onCopyProgress(sourcePath);
        },
        [this, copied = std::move(plan.copiedRows)](CopyJobResult result) {
            if (result.ok()) {
                if (callbacks_.onCopied)
                    callbacks_.onCopied(copied);
            } else if (isVisible()) {
                showSnackBar(this, localizationsOrEnglish(this).copyFailed(result.error), kSnackMs,
                             SnackBarTone::error);
            }
            // Reached after success and failure alike, so the spinner stops in both cases. On
            // success onCopied has run before this, while the view still counted as busy.
            setBusyMessage(std::nullopt);
            if (callbacks_.onCopyProgress)
                callbacks_.onCopyProgress(std::nullopt);
        });
}

void DirTreeView::deleteRows(const DirTreeRow& row, DirSide side) {
    // Kept beside the plan because the finished job needs the rows, not the targets, to trim the
    // selection.
    const std::vector<DirTreeRow> taken = rowsTakenBy(row);
    DeletePlan plan = planDelete(taken, side == DirSide::left ? Side::left : Side::right);
    // Checked before the empty case, so a plan that failed without any target still tells the user
    // why.
    if (!plan.error.isEmpty()) {
        showSnackBar(this, localizationsOrEnglish(this).deleteFailed(plan.error), kSnackMs,
                     SnackBarTone::error);
        return;
    }
    if (plan.targets.empty())
        return;
    const QPointer<DirTreeView> self(this);
    // The question counts the planned targets, which need not equal the number of selected rows.
    const bool confirmed = confirm(DirConfirmation::remove, int(plan.targets.size()));
    if (!self || !confirmed)
        return;
    deleteEntitiesAsync(std::move(plan.targets), this, [this, taken](DeleteJobResult result) {
        if (!result.ok()) {
            if (isVisible())
                showSnackBar(this, localizationsOrEnglish(this).deleteFailed(result.error),
                             kSnackMs, SnackBarTone::error);
            return;
        }
        // Done after success alone, so a failed deletion leaves the selection ready for another
        // try. Rows the user selected while the job ran stay selected.
        std::erase_if(selection_, [&taken](const DirTreeRow& selected) {
            return std::find(taken.begin(), taken.end(), selected) != taken.end();
        });
        selectionChanged();
        if (callbacks_.onRefresh)
            callbacks_.onRefresh();
    });
}

// Computed afresh from the viewport's current width and widths_, so header, cells, gutter and
// rename field agree after a resize or a drag.
DirColumnLayout DirTreeView::columnLayout() const {
    return layoutDirColumns(list_->viewport()->width(), widths_);
}

// Header and rows are updated together; otherwise the handles would stand beside the separators
// they move.
void DirTreeView::relayoutColumns() {
    header_->setColumns(list_->viewport()->width(), columnLayout());
    list_->viewport()->update();
}

// The number is a DirTreeHeader::Handle, and whatever is not size is treated as between. dx is the
// step since the last report, so widths_ collects the steps of a drag.
void DirTreeView::dragHandle(int handle, double dx) {
    if (handle == int(DirTreeHeader::Handle::size))
        widths_ = dragSizeHandle(widths_, columnLayout().valueRoom, dx);
    else
        widths_ = dragBetweenHandle(widths_, dx);
    relayoutColumns();
}

// Painting, tooltips and the mouse cursor take their facts from here and so agree with each other.
// The pin is added on top because the mark belongs to the view and not to the row. An index past
// the end yields a default look.
DirCellLook DirTreeView::cellLook(std::size_t index, DirSide side) const {
    if (index >= rows_.size())
        return {};
    const DirTreeRow& row = rows_[index];
    DirCellLook look =
        dirCellLook(row, side, paletteOf(this), localizationsOrEnglish(this), isOnlySelected(row));
    const DirEntryPtr& entry = entryOn(row, side);
    look.pinned = entry && markedEntry_ == entry;
    return look;
}

// Hovering, clicking and painting use this one look, so an arrow drawn as disabled does not react
// either.
DirGutterLook DirTreeView::gutterLook(std::size_t index) const {
    if (index >= rows_.size())
        return {};
    return dirGutterLook(rows_[index], isBusy(), paletteOf(this), localizationsOrEnglish(this));
}

DirTreeList::DirTreeList(DirTreeView& view)
    : QAbstractScrollArea(&view), view_(view), spin_(new QTimer(this)) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, Qt reports moves just while a button is held, and hovering would go
    // unnoticed.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(kDirRowHeight);
    spin_->setInterval(kSpinFrameMs);
    // A repaint is enough to turn the spinners: paintSpinnerArc() takes no angle and draws the arc
    // as the clock has it.
    connect(spin_, &QTimer::timeout, viewport(), [this] { viewport()->update(); });
}

void DirTreeList::rowsChanged() {
    const int total = int(view_.rows_.size()) * kDirRowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    // The largest scroll value puts the last row at the bottom edge: 2000 px of rows in a 600 px
    // viewport scroll from 0 to 1400. Rows that fit give 0 and no scrolling.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    // A hovered index past the new end would light up again once the tree grew, so it is dropped.
    if (hoveredRow_ && *hoveredRow_ >= view_.rows_.size())
        setHovered(std::nullopt, std::nullopt);
    view_.relayoutColumns();
    updateSpinner();
}

// The timer runs while a row in rows_ has a pending entry on either side, including rows scrolled
// out of sight. One pending row settles it, so the search stops there.
void DirTreeList::updateSpinner() {
    bool pending = false;
    for (const DirTreeRow& row : view_.rows_) {
        if ((row.left && row.left->pending) || (row.right && row.right->pending)) {
            pending = true;
            break;
        }
    }
    // start() on a running timer begins its interval anew, so frequent rebuilds would hold back
    // the next frame; hence the check.
    if (pending && !spin_->isActive())
        spin_->start();
    else if (!pending)
        spin_->stop();
}

void DirTreeList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The height decides the scroll range and the width the columns, so both are worked out again.
    rowsChanged();
}

// The distances are not needed: painting reads the scroll bar's value itself.
void DirTreeList::scrollContentsBy(int, int) {
    viewport()->update();
}

// In viewport coordinates, so rows above the visible part have a negative top: scrolled down by
// two and a half rows, row 2 starts half a row above the edge.
QRect DirTreeList::lineRect(std::size_t index) const {
    return {0, int(index) * kDirRowHeight - verticalScrollBar()->value(), viewport()->width(),
            kDirRowHeight};
}

// The left cell's width is cut to whole pixels and the right cell takes what is left after the
// gutter. With a sideWidth of 370.5 the left gets 370 and the odd pixels fall to the right, so no
// strip stays unpainted.
QRect DirTreeList::cellRect(std::size_t index, DirSide side) const {
    const QRect line = lineRect(index);
    const int sideWidth = int(view_.columnLayout().sideWidth);
    if (side == DirSide::left)
        return {line.left(), line.top(), sideWidth, line.height()};
    const int x = sideWidth + kDirGutterWidth;
    return {x, line.top(), line.width() - x, line.height()};
}

// Cuts sideWidth the same way as cellRect(), so the gutter begins exactly where the left cell
// ends.
QRect DirTreeList::gutterRect(std::size_t index) const {
    const QRect line = lineRect(index);
    return {int(view_.columnLayout().sideWidth), line.top(), kDirGutterWidth, line.height()};
}

QRect DirTreeList::arrowRect(std::size_t index, bool toRight) const {
    // Two boxes spaced evenly across the gutter.
    const QRect gutter = gutterRect(index);
    // Three equal gaps: before, between and after the boxes. In a gutter of 48 px each would be
    // (48 - 36) / 3 = 4, with the left arrow at 4 and the right one at 26.
    const double gap = (kDirGutterWidth - 2.0 * kArrowBox) / 3.0;
    const double x = gutter.left() + gap + (toRight ? kArrowBox + gap : 0);
    return {int(std::lround(x)), gutter.top() + (kDirRowHeight - kArrowBox) / 2, kArrowBox,
            kArrowBox};
}

std::optional<std::size_t> DirTreeList::rowAt(const QPoint& position) const {
    // While a button is held the mouse can be above the viewport. Integer division rounds towards
    // zero, so without this test a y just above the top would count as row 0.
    if (position.y() < 0)
        return std::nullopt;
    const int y = position.y() + verticalScrollBar()->value();
    const std::size_t index = std::size_t(y / kDirRowHeight);
    if (index >= view_.rows_.size())
        return std::nullopt;
    return index;
}

// No result means no row is there. Otherwise the row is set, and at most one of arrow and side,
// since the gutter lies between the cells; beside the arrows in the gutter neither is set.
std::optional<DirTreeList::Press> DirTreeList::pressAt(const QPoint& position) const {
    const std::optional<std::size_t> row = rowAt(position);
    if (!row)
        return std::nullopt;
    Press press;
    press.row = *row;
    for (bool toRight : {false, true})
        if (arrowRect(*row, toRight).contains(position))
            press.arrowToRight = toRight;
    for (DirSide side : {DirSide::left, DirSide::right}) {
        const QRect cell = cellRect(*row, side);
        if (cell.contains(position)) {
            press.side = side;
            press.xInCell = position.x() - cell.left();
        }
    }
    return press;
}

void DirTreeList::setHovered(std::optional<std::size_t> row, std::optional<bool> arrow) {
    // Mouse moves come in quickly; without a change there is nothing to repaint.
    if (row == hoveredRow_ && arrow == hoveredArrow_)
        return;
    hoveredRow_ = row;
    hoveredArrow_ = arrow;
    viewport()->update();
}

void DirTreeList::enterEvent(QEnterEvent* event) {
    QAbstractScrollArea::enterEvent(event);
    // Keys of the tree work without a click first, except that a path being
    // typed keeps the keyboard: passing over the tree must not commit it.
    // The tree's own rename field gives way (which commits its edit).
    QWidget* focused = QApplication::focusWidget();
    // With no focused widget at all the cast gives null as well, and the tree takes the keyboard.
    if (!qobject_cast<QLineEdit*>(focused) || focused == view_.renameField_)
        setFocus(Qt::MouseFocusReason);
}

void DirTreeList::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    setHovered(std::nullopt, std::nullopt);
}

void DirTreeList::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<Press> at = pressAt(event->position().toPoint());
    std::optional<bool> arrow;
    bool overCell = false;
    if (at) {
        const DirGutterLook gutter = view_.gutterLook(at->row);
        // An arrow that is hidden or disabled does not count as hovered, so it gets neither the
        // highlight nor the hand cursor.
        if (at->arrowToRight && gutter.showsArrows &&
            (*at->arrowToRight ? gutter.copyToRightEnabled : gutter.copyToLeftEnabled))
            arrow = at->arrowToRight;
        // An empty cell keeps the plain cursor, in line with tapCell(), which ignores it.
        overCell = at->side && view_.cellLook(at->row, *at->side).present;
    }
    setHovered(at ? std::optional<std::size_t>(at->row) : std::nullopt, arrow);
    viewport()->setCursor(arrow || overCell ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DirTreeList::keyPressEvent(QKeyEvent* event) {
    if (view_.handleTreeKey(event)) {
        event->accept();
        return;
    }
    // Everything else goes on to the page (F5 refreshes there).
    event->ignore();
}

void DirTreeList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const std::optional<Press> at = pressAt(event->position().toPoint());
        event->accept();
        if (at && at->side) {
            // Copied because the tree can be rebuilt while the menu is open, which would leave a
            // reference into rows_ dangling.
            const DirTreeRow row = view_.rows_[at->row];
            view_.showRowMenu(row, *at->side, event->globalPosition().toPoint());
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // The left button acts on release; until then the place of the press is just remembered.
    press_ = pressAt(event->position().toPoint());
    event->accept();
}

void DirTreeList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    const std::optional<Press> pressed = press_;
    // Cleared before acting, so a press is used up by the release that follows it.
    press_.reset();
    const std::optional<Press> released = pressAt(event->position().toPoint());
    // Letting go over another row, or over none, calls the click off. The check also vouches for
    // the index: released was found among the rows as they are now, so the same number is valid
    // even if the tree was rebuilt in between.
    if (!pressed || !released || pressed->row != released->row)
        return;
    const DirTreeRow row = view_.rows_[pressed->row];
    // Press and release must be on the same arrow. The state is asked for again here, since the
    // tree may have become busy while the button was down.
    if (pressed->arrowToRight && pressed->arrowToRight == released->arrowToRight) {
        const DirGutterLook gutter = view_.gutterLook(pressed->row);
        const bool toRight = *pressed->arrowToRight;
        const bool enabled = toRight ? gutter.copyToRightEnabled : gutter.copyToLeftEnabled;
        if (gutter.showsArrows && enabled)
            view_.copyRows(row, toRight);
        return;
    }
    if (!pressed->side || pressed->side != released->side)
        return;
    // The position of the press counts, not that of the release, when deciding whether a directory
    // is toggled.
    view_.tapCell(pressed->row, *pressed->side, pressed->xInCell, event->modifiers());
}

bool DirTreeList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<Press> at = pressAt(help->pos());
        QString text;
        // A disabled arrow still shows its tooltip; it just has to be displayed.
        if (at && at->arrowToRight) {
            const DirGutterLook gutter = view_.gutterLook(at->row);
            if (gutter.showsArrows)
                text = *at->arrowToRight ? gutter.copyToRightToolTip : gutter.copyToLeftToolTip;
        } else if (at && at->side) {
            text = view_.cellLook(at->row, *at->side).toolTip;
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void DirTreeList::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const AppPalette& palette = paletteOf(this);
    painter.fillRect(viewport()->rect(), palette.surface);
    if (view_.rows_.empty())
        return;
    const int scroll = verticalScrollBar()->value();
    const std::size_t first = std::size_t(scroll / kDirRowHeight);
    // The end is exclusive, and the extra one takes in a row cut off by the bottom edge. Scrolled
    // by 2.5 rows in a view 4 rows high, 6.5 is cut to 6 and becomes 7, so rows 2 to 6 are
    // painted.
    const std::size_t last = std::min(
        view_.rows_.size(), std::size_t((scroll + viewport()->height()) / kDirRowHeight + 1));
    for (std::size_t index = first; index < last; ++index)
        paintLine(painter, index);
}

void DirTreeList::paintLine(QPainter& painter, std::size_t index) const {
    const AppPalette& palette = paletteOf(this);
    const QRect line = lineRect(index);
    const DirTreeRow& row = view_.rows_[index];
    // Selection goes before hovering, and hovering before the alternating base. The accent is
    // mixed into the base, so alternate rows stay distinguishable inside a selection.
    QColor background = index % 2 == 0 ? palette.surface : palette.backgroundDeep;
    if (view_.isOnlySelected(row))
        background = blended(background, palette.accent, kSelectedAloneAlpha);
    else if (view_.isSelectedAmongSeveral(row))
        background = blended(background, palette.accent, kSelectedSharedAlpha);
    else if (hoveredRow_ == index)
        background = palette.surfaceRaised;
    painter.fillRect(line, background);
    for (DirSide side : {DirSide::left, DirSide::right})
        paintCell(painter, cellRect(index, side), view_.cellLook(index, side), row.depth);
    paintGutter(painter, gutterRect(index), index);
}

void DirTreeList::paintCell(QPainter& painter, const QRect& box, const DirCellLook& look,
                            int depth) const {
    const AppPalette& palette = paletteOf(this);
    // A side without an entry gets just a line along its left edge and lets the row's background
    // show.
    if (!look.present) {
        painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), palette.border);
        return;
    }
    painter.save();
    // Keeps badges and values of a narrow cell from running into the gutter or the other side. The
    // restore() at the end lifts the clip again for the next cell.
    painter.setClipRect(box);
    painter.fillRect(QRect(box.left(), box.top(), kDirStripeWidth, box.height()), look.stripe);
    int x = box.left() + kDirStripeWidth + dirIndentation(depth);
    const int top = box.top();
    const int height = box.height();
    if (!look.expanderIcon.isEmpty())
        paintMaterialIcon(painter, QRectF(x, top, kDirExpanderWidth, height), look.expanderIcon,
                          palette.textSecondary, kDirIconPixels);
    // The step is made with or without an arrow, so icons at one depth line up for files and
    // directories.
    x += kDirExpanderWidth;
    paintMaterialIcon(painter, QRectF(x, top, kDirIconPixels, height), look.icon, look.iconColour,
                      kDirIconPixels);
    x += kDirIconPixels + kDirIconGap;
    if (look.pinned) {
        paintMaterialIcon(painter, QRectF(x, top, kPinPixels, height), QStringLiteral("push_pin"),
                          palette.accent, kPinPixels);
        x += kPinPixels + kPinGap;
    }

    // The values sit at the cell's right end; the badges just before them.
    const DirColumnLayout layout = view_.columnLayout();
    const int valuesLeft = box.right() + 1 - valuesWidth(layout);
    const QFont badges = badgeFont();
    int badgesWidth = 0;
    for (const DirBadge& badge : look.badges)
        badgesWidth += badgeWidth(badges, badge) + kBadgeGap;
    // In a narrow cell the badges start at x at the earliest and run into the values rather than
    // over the icon.
    const int badgesLeft = std::max(x, valuesLeft - badgesWidth);

    // The name, cut with an ellipsis, then the pending spinner.
    const int pendingWidth = look.pending ? kPendingGap + kPendingPixels : 0;
    const QFont nameFont = appFont(kNamePixels, look.nameMedium ? QFont::Medium : QFont::Normal);
    const QFontMetricsF nameMetrics(nameFont);
    // The spinner's room is set aside before the name is cut. With badges at 220, x at 60 and 6 +
    // 9 = 15 px for the spinner, the name gets 220 - 60 - 15 - 4 = 141.
    const int nameRoom = std::max(0, badgesLeft - x - pendingWidth - kBadgeGap);
    const QString name = nameMetrics.elidedText(look.name, Qt::ElideRight, nameRoom);
    painter.setFont(nameFont);
    painter.setPen(look.nameColour);
    painter.drawText(QRect(x, top, nameRoom, height),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    if (look.pending) {
        // Follows the text as shown, after cutting, so the spinner stands right behind a short
        // name and not at the end of its room.
        const int spinX = x + int(std::ceil(nameMetrics.horizontalAdvance(name))) + kPendingGap;
        paintSpinnerArc(
            painter,
            QRectF(spinX, top + (height - kPendingPixels) / 2.0, kPendingPixels, kPendingPixels),
            kPendingStroke, palette.textMuted);
    }

    int badgeX = badgesLeft;
    painter.setRenderHint(QPainter::Antialiasing);
    for (const DirBadge& badge : look.badges) {
        const int width = badgeWidth(badges, badge);
        const QRectF frame(badgeX, top + (height - kBadgeHeight) / 2.0, width, kBadgeHeight);
        painter.setPen(QPen(withAlpha(badge.strong, kBadgeBorderAlpha), 1));
        painter.setBrush(withAlpha(badge.strong, kBadgeFillAlpha));
        // Half a pixel inwards, so that the 1 px outline covers whole pixels instead of blurring
        // over two.
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), kBadgeRadius, kBadgeRadius);
        painter.setFont(badges);
        painter.setPen(badge.light);
        painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, badge.text);
        badgeX += width + kBadgeGap;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Separator, size, separator, time, lined up with the header's handles.
    int valueX = valuesLeft;
    // The separators are drawn without regard to showsValues, so the column lines run on through
    // rows that have no values.
    paintSeparator(painter, valueX, top, height, palette.border);
    valueX += kDirHandleWidth;
    const QFont values = valueFont();
    const QFontMetricsF valueMetrics(values);
    // valueX is captured by reference and read at the call, so each call has to come after the
    // step that moves it to its column.
    const auto paintValue = [&](int width, const QString& text, bool highlighted) {
        const QRect cell(valueX, top, width - kValuePadding, height);
        painter.setFont(values);
        painter.setPen(highlighted ? palette.modifiedText : palette.textMuted);
        painter.drawText(cell, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         valueMetrics.elidedText(text, Qt::ElideRight, cell.width()));
    };
    if (look.showsValues)
        paintValue(int(layout.size), look.sizeText, look.sizeHighlighted);
    valueX += int(layout.size);
    paintSeparator(painter, valueX, top, height, palette.border);
    valueX += kDirHandleWidth;
    if (look.showsValues)
        paintValue(int(layout.time), look.timeText, look.timeHighlighted);
    painter.restore();
}

void DirTreeList::paintGutter(QPainter& painter, const QRect& box, std::size_t index) const {
    const AppPalette& palette = paletteOf(this);
    const DirGutterLook look = view_.gutterLook(index);
    painter.fillRect(box, look.background);
    painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), palette.border);
    painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), palette.border);
    if (!look.showsArrows)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (bool toRight : {false, true}) {
        const QRect arrow = arrowRect(index, toRight);
        const bool enabled = toRight ? look.copyToRightEnabled : look.copyToLeftEnabled;
        // enabled is asked again although mouseMoveEvent() has checked it: the arrow can become
        // disabled while the mouse rests on it, with no move to clear the hover.
        const bool hovered = enabled && hoveredRow_ == index && hoveredArrow_ == toRight;
        if (hovered) {
            painter.setPen(QPen(withAlpha(palette.accent, kArrowHoverBorder), 1));
            painter.setBrush(withAlpha(palette.accent, kArrowHoverFill));
            painter.drawRoundedRect(QRectF(arrow).adjusted(0.5, 0.5, -0.5, -0.5), kArrowRadius,
                                    kArrowRadius);
        }
        const QColor colour = !enabled  ? withAlpha(palette.textMuted, kArrowDisabledAlpha)
                              : hovered ? palette.accent
                                        : palette.textSecondary;
        paintMaterialIcon(painter, QRectF(arrow),
                          toRight ? QStringLiteral("chevron_right")
                                  : QStringLiteral("chevron_left"),
                          colour, kArrowIconPixels);
    }
    painter.restore();
}

} // namespace kestrany
