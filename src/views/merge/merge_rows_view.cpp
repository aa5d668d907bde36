/*
 * Draws merge rows as three side-by-side cells in a scrolling viewport, with the conflict bars as
 * real child widgets laid over the painting. New rows or a new font size go through relayout,
 * which works out the open conflict groups and the top of each row; painting, bar placement and
 * hit testing then read those tops together with the scroll offset. Bars and the context menu do
 * not change the rows: they lead to signals that carry a change group, and new rows come in
 * through setRows. The header is a separate widget that repeats the column arithmetic.
 */
#include "views/merge/merge_rows_view.h"

#include "views/merge/conflict_resolution_bar.h"
#include "views/merge/merge_texts.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace kestrany {

namespace {

constexpr int kGutter = 44;   // the line-number band of a cell
constexpr int kTextInset = 6; // text after the gutter
constexpr int kHeaderHeight = 24;

enum class Cell { left = 0, base = 1, right = 2 };

QList<AcceptMode> menuModesOf(Cell cell) {
    switch (cell) {
    case Cell::left:
        return {AcceptMode::left, AcceptMode::bothLeftFirst};
    case Cell::base:
        return {AcceptMode::left, AcceptMode::right, AcceptMode::bothLeftFirst,
                AcceptMode::bothRightFirst};
    case Cell::right:
        return {AcceptMode::right, AcceptMode::bothRightFirst};
    }
    return {};
}

} // namespace

MergeRowsView::MergeRowsView(QWidget* parent)
    : QAbstractScrollArea(parent), header_(new MergeRowsHeader(this)) {
    setFrameShape(QFrame::NoFrame);
    // The header sits above the viewport, so its columns line up with the rows'
    // whether or not the scroll bar is shown.
    setViewportMargins(0, kHeaderHeight, 0, 0);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(20);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// The default font size of 13 gives rows of 21 px. The tops build on this value, so a new
// fontSize_ needs a relayout.
int MergeRowsView::rowHeight() const {
    return qRound(fontSize_ + 8);
}

void MergeRowsView::setRows(const MergeRows& rows) {
    rows_ = rows;
    relayout();
}

// Hidden bars are updated too, because placeBars may show them again. The header and the rows read
// the catalogue while painting, so a repaint is enough for them.
void MergeRowsView::applyTexts() {
    for (ConflictResolutionBar* bar : bars_) {
        bar->buttons()->applyTexts();
        bar->update();
    }
    header_->update();
    viewport()->update();
}

void MergeRowsView::setFontSize(double fontSize) {
    fontSize_ = fontSize;
    relayout();
}

// Only the first row of a run with the same changeGroup qualifies: with open group 4 on rows 7 to
// 9 and another group on row 6, row 7 alone returns true. The answer rests on openConflictGroups_,
// which must match rows_.
bool MergeRowsView::showsConflictBar(int row) const {
    if (row < 0 || row >= rows_.size())
        return false;
    const MergeLine& line = rows_.at(row);
    if (!line.changeGroup || !openConflictGroups_.contains(*line.changeGroup))
        return false;
    return row == 0 || rows_.at(row - 1).changeGroup != line.changeGroup;
}

// The order matters: showsConflictBar needs the groups collected first, the tops depend on which
// rows show a bar, and the scroll range and the bars depend on the finished tops.
void MergeRowsView::relayout() {
    // A group with an open conflict row gets its bar above its first row, also
    // when that row is a one-sided change of the group.
    openConflictGroups_.clear();
    for (const MergeLine& line : rows_)
        if (line.changeGroup && line.status == ThreeWayStatus::conflict && !line.resolvedLines)
            openConflictGroups_.insert(*line.changeGroup);
    tops_.clear();
    tops_.reserve(rows_.size() + 1);
    int y = 0;
    for (int i = 0; i < rows_.size(); ++i) {
        tops_.append(y);
        y += rowHeight() + (showsConflictBar(i) ? ConflictResolutionBar::kHeight : 0);
    }
    // The closing entry is the full content height. Three 21 px rows without bars give 0, 21, 42,
    // 63, so rowAt finds the end of the last row like that of the others.
    tops_.append(y);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, qMax(0, y - viewport()->height()));
    // Called directly, since a range that leaves the scroll value unchanged does not lead to
    // scrollContentsBy.
    placeBars();
    viewport()->update();
}

int MergeRowsView::rowTop(int row) const {
    return tops_.at(row) + (showsConflictBar(row) ? ConflictResolutionBar::kHeight : 0);
}

// Finds the first top beyond y and steps back one: with tops 0, 21, 42, 63, y = 21 finds 42 at
// index 2 and gives row 1. A point on a conflict bar counts as the row below that bar. The empty
// check comes first because tops_ has no last entry before the first relayout.
int MergeRowsView::rowAt(int viewportY) const {
    const int y = viewportY + verticalScrollBar()->value();
    if (rows_.isEmpty() || y < 0 || y >= tops_.last())
        return -1;
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    return int(it - tops_.begin()) - 1;
}

// One pixel stays free between columns for the separator lines. A viewport 300 px wide has third =
// 100, columns starting at 0, 101 and 202, and a last column of 98 px, which takes whatever the
// division leaves.
QRect MergeRowsView::cellRect(int row, int cell) const {
    if (row < 0 || row >= rows_.size())
        return {};
    const int third = viewport()->width() / 3;
    const int x = cell * (third + 1);
    const int width = cell == 2 ? viewport()->width() - x : third;
    return QRect(x, rowTop(row) - verticalScrollBar()->value(), width, rowHeight());
}

// Hidden bars keep the group they last showed, so visibility is tested as well as the group
// number.
ConflictResolutionBar* MergeRowsView::conflictBarFor(int changeGroup) const {
    for (ConflictResolutionBar* bar : bars_)
        if (bar->isVisible() && bar->changeGroup() == changeGroup)
            return bar;
    return nullptr;
}

// The bars form a pool: groups in view take the first ones in row order, new ones are made only
// when the pool runs out, and the rest are hidden.
void MergeRowsView::placeBars() {
    int used = 0;
    const int offset = verticalScrollBar()->value();
    const int first = qMax(0, rowAt(0));
    for (int i = first; i < rows_.size() && tops_.at(i) - offset < viewport()->height(); ++i) {
        if (!showsConflictBar(i))
            continue;
        if (used == bars_.size()) {
            auto* bar = new ConflictResolutionBar(viewport());
            // Connected once, when the bar is created; connecting on each reuse would emit
            // acceptRequested several times for one click.
            connect(bar, &ConflictResolutionBar::accepted, this, &MergeRowsView::acceptRequested);
            bars_.append(bar);
        }
        ConflictResolutionBar* bar = bars_.at(used++);
        bar->setChangeGroup(*rows_.at(i).changeGroup);
        bar->setGeometry(0, tops_.at(i) - offset, viewport()->width(),
                         ConflictResolutionBar::kHeight);
        bar->show();
    }
    for (int i = used; i < bars_.size(); ++i)
        bars_.at(i)->hide();
}

void MergeRowsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    header_->setGeometry(viewport()->x(), 0, viewport()->width(), kHeaderHeight);
    relayout();
}

// Bars are placed afresh from the scroll value rather than shifted by the deltas, which are not
// needed here.
void MergeRowsView::scrollContentsBy(int, int) {
    placeBars();
    viewport()->update();
}

bool MergeRowsView::viewportEvent(QEvent* event) {
    // Palette changes (a theme switch) repaint with the new colours at once.
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
    return QAbstractScrollArea::viewportEvent(event);
}

void MergeRowsView::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette.background);
    if (rows_.isEmpty()) {
        QFont font = this->font();
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(palette.textMuted);
        painter.drawText(viewport()->rect(), Qt::AlignCenter, mergeTextsOf(this).noChanges());
        return;
    }
    const QFont lineFont = mergeLineFont(fontSize_);
    QFont numberFont = lineFont;
    numberFont.setPixelSize(qMax(1, qRound(fontSize_ - 2)));
    const int offset = verticalScrollBar()->value();
    const int first = qMax(0, rowAt(0));
    for (int i = first; i < rows_.size() && tops_.at(i) - offset < viewport()->height(); ++i) {
        const MergeLine& row = rows_.at(i);
        const bool changedLeft = row.status == ThreeWayStatus::leftChanged ||
                                 row.status == ThreeWayStatus::bothSame ||
                                 row.status == ThreeWayStatus::conflict;
        const bool changedRight = row.status == ThreeWayStatus::rightChanged ||
                                  row.status == ThreeWayStatus::bothSame ||
                                  row.status == ThreeWayStatus::conflict;
        const struct {
            std::optional<int> number;
            const std::optional<QString>* text;
            QColor background;
        } cells[] = {
            {row.leftLine, &row.leftText, changedLeft ? palette.leftBackground : QColor()},
            {row.baseLine, &row.baseText, row.isChange() ? palette.modifiedBackground : QColor()},
            {row.rightLine, &row.rightText, changedRight ? palette.rightBackground : QColor()},
        };
        for (int c = 0; c < 3; ++c) {
            const QRect box = cellRect(i, c);
            if (cells[c].background.isValid())
                painter.fillRect(box, cells[c].background);
            // A missing line has no text value and gets neither number nor text. An empty line
            // holds an empty string and is drawn as a normal cell.
            if (!*cells[c].text) {
                // The filler of a missing line.
                painter.fillRect(box.adjusted(kGutter, 2, 0, -2),
                                 QBrush(palette.border, Qt::BDiagPattern));
                continue;
            }
            if (cells[c].number) {
                painter.setFont(numberFont);
                painter.setPen(palette.gutterText);
                painter.drawText(QRect(box.left(), box.top(), kGutter - 6, box.height()),
                                 Qt::AlignRight | Qt::AlignVCenter,
                                 QString::number(*cells[c].number));
            }
            painter.setFont(lineFont);
            painter.setPen(palette.text);
            painter.drawText(box.adjusted(kGutter + kTextInset, 0, 0, 0),
                             Qt::AlignLeft | Qt::AlignVCenter, **cells[c].text);
        }
        painter.setPen(palette.border);
        const int third = viewport()->width() / 3;
        const QRect rowBox = cellRect(i, 0);
        painter.drawLine(third, rowBox.top(), third, rowBox.bottom());
        painter.drawLine(2 * third + 1, rowBox.top(), 2 * third + 1, rowBox.bottom());
    }
}

// A click on the conflict bar above a row opens no menu: rowAt gives that row, but the point lies
// above its rowTop.
void MergeRowsView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos().y());
    if (row < 0 || event->pos().y() + verticalScrollBar()->value() < rowTop(row))
        return;
    const MergeLine& line = rows_.at(row);
    if (!line.changeGroup)
        return; // unchanged rows have no menu
    // qMax keeps the division valid in a viewport narrower than 3 px. qBound takes in the leftover
    // pixels on the right: at 302 px, third is 100 and x = 301 gives 3, which becomes 2.
    const int third = qMax(1, viewport()->width() / 3);
    const Cell cell = Cell(qBound(0, event->pos().x() / third, 2));
    const AppLocalizations& texts = mergeTextsOf(this);
    QMenu menu(this);
    for (AcceptMode mode : menuModesOf(cell))
        menu.addAction(acceptModeLabel(texts, mode))->setData(menuValue(mode));
    if (line.resolvedLines) {
        menu.addSeparator();
        menu.addAction(texts.changeLabel())->setData(QStringLiteral("clear"));
    }
    // Copied before the menu opens, because exec runs its own event loop, in which setRows could
    // replace the rows that line refers to.
    const int group = *line.changeGroup;
    const QAction* chosen = menu.exec(event->globalPos());
    if (!chosen)
        return;
    const QString value = chosen->data().toString();
    if (value == QStringLiteral("clear"))
        Q_EMIT clearRequested(group);
    else if (const std::optional<AcceptMode> mode = acceptModeFromMenuValue(value))
        Q_EMIT acceptRequested(group, *mode);
}

MergeRowsHeader::MergeRowsHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeaderHeight);
}

QStringList MergeRowsHeader::labels() const {
    const AppLocalizations& texts = mergeTextsOf(this);
    return {texts.leftOursHeader(), texts.baseHeader(), texts.rightTheirsHeader()};
}

// Divides its width as cellRect does, so labels and separators stand above the matching columns as
// long as both widths agree, which resizeEvent sees to.
void MergeRowsHeader::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.backgroundDeep);
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    painter.setFont(font);
    const int third = width() / 3;
    const QStringList labels = this->labels();
    for (int c = 0; c < 3; ++c) {
        const int x = c * (third + 1);
        painter.setPen(palette.textMuted);
        painter.drawText(QRect(x + 8, 0, third - 8, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         labels[c]);
    }
    painter.setPen(palette.border);
    painter.drawLine(third, 0, third, height());
    painter.drawLine(2 * third + 1, 0, 2 * third + 1, height());
}

} // namespace kestrany
