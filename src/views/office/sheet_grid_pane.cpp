/*
 * Paints one side of a sheet comparison as a scrolled grid and maps between viewport points,
 * scroll offsets and cells. The scroll bars hold the scroll position: painting, hit testing and
 * revealing a cell derive their coordinates from the bar values and the fixed cell size, so these
 * sums must stay in step. Cell content comes from gridCellAt, which puts recorded differences
 * before the sheet's own text. A scroll shifts the pixels already drawn, and paintEvent then looks
 * up just the cells touching the dirty rectangle, taking laid-out texts from three caches, one per
 * font.
 */
#include "views/office/sheet_grid_pane.h"

#include "ui/views/app_theme.h"
#include "ui/views/palette.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QToolTip>
#include <algorithm>
#include <vector>

namespace kestrany {

namespace {

// Sets both the elision width in paintEvent and the tooltip threshold, 120 - 2 * 6 = 108 px. The
// two must agree, or tooltips would appear for texts that fit.
constexpr int kCellPaddingX = 6;
constexpr int kRowNumberPaddingRight = 8;
constexpr int kCellTextSize = 12;
constexpr int kHeaderTextSize = 11;

} // namespace

// Counts in base 26 without a zero digit, hence n - 1 before each remainder and division. Column
// 27 gives n = 28: 27 % 26 = 1 prepends B, 27 / 26 leaves n = 1, which prepends A and ends with
// AB. A negative column yields an empty string.
QString columnLetters(int column) {
    QString letters;
    qint64 n = qint64(column) + 1;
    while (n >= 1) {
        letters.prepend(QChar(u'A' + int((n - 1) % 26)));
        n = (n - 1) / 26;
    }
    return letters;
}

GridCell gridCellAt(GridSide side, const SheetCells* cells, const Sheet* sheet, int row, int col) {
    // An absent sheet and a position without a value both come out as an empty string.
    const auto shown = [&]() -> QString {
        if (sheet == nullptr)
            return {};
        return cellText(sheet->rows, row, col).value_or(QString());
    };
    if (cells != nullptr) {
        const auto found = cells->find(CellPosition{row, col});
        if (found != cells->end()) {
            const CellDiff& diff = found->second;
            const bool left = side == GridSide::left;
            switch (diff.status) {
            case DiffStatus::removed:
                return {left ? diff.left.value_or(shown()) : QString(), true};
            case DiffStatus::added:
                return {left ? QString() : diff.right.value_or(shown()), true};
            // No fallback to the sheet here, unlike the two cases above: a side without a recorded
            // text stays empty but is still marked as differing.
            default:
                return {(left ? diff.left : diff.right).value_or(QString()), true};
            }
        }
    }
    return {shown(), false};
}

// Only the row and column counts are taken from the diff. The workbook pointer covers sheet_, but
// cells_ is a bare pointer with no owner held here, so the map must stay alive as long as the pane
// looks cells up.
SheetGridPane::SheetGridPane(GridSide side, const SheetDiff& diff,
                             std::shared_ptr<const Workbook> workbook, const Sheet* sheet,
                             const SheetCells* cells, QWidget* parent)
    : QAbstractScrollArea(parent), side_(side), rows_(diff.rows), cols_(diff.cols),
      workbook_(std::move(workbook)), sheet_(sheet), cells_(cells) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(kRowHeight);
    horizontalScrollBar()->setSingleStep(kColumnWidth / 4);
    // Qt then skips erasing the viewport before a paint, so paintEvent has to cover every dirty
    // pixel itself, which its first fill does.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    updateRanges();
}

GridCell SheetGridPane::cellAt(int row, int col) const {
    return gridCellAt(side_, cells_, sheet_, row, col);
}

// Repaints the whole viewport because the frame leaves one cell and appears on another. It doesn't
// scroll; revealCell does that separately.
void SheetGridPane::setCurrentCell(std::optional<CellPosition> cell) {
    if (current_ == cell)
        return;
    current_ = cell;
    viewport()->update();
}

// Scrolls by the least distance that brings the cell in. Column 5 starts at x = 600; with a cell
// area of 500 px and offset 0 its right edge, 720, lies outside, so the offset becomes 220. A cell
// already in full view moves nothing.
void SheetGridPane::revealCell(const CellPosition& cell) {
    const int cellAreaWidth = std::max(0, viewport()->width() - kRowNumberWidth);
    const int bodyHeight = std::max(0, viewport()->height() - kHeaderHeight);
    const int x = cell.second * kColumnWidth;
    QScrollBar* h = horizontalScrollBar();
    if (x < h->value())
        h->setValue(x);
    else if (x + kColumnWidth > h->value() + cellAreaWidth)
        h->setValue(x + kColumnWidth - cellAreaWidth);
    const int y = cell.first * kRowHeight;
    QScrollBar* v = verticalScrollBar();
    if (y < v->value())
        v->setValue(y);
    else if (y + kRowHeight > v->value() + bodyHeight)
        v->setValue(y + kRowHeight - bodyHeight);
}

std::optional<CellPosition> SheetGridPane::cellAtPoint(const QPoint& point) const {
    // Besides excluding the headers, this keeps the offsets below from going negative: integer
    // division rounds toward zero, so -5 / 32 would pass for row 0.
    if (point.x() < kRowNumberWidth || point.y() < kHeaderHeight)
        return std::nullopt;
    // Unscrolled, the point (200, 100) gives x = 156 and y = 74, which is column 1, row 2.
    const qint64 x = qint64(point.x()) - kRowNumberWidth + horizontalScrollBar()->value();
    const qint64 y = qint64(point.y()) - kHeaderHeight + verticalScrollBar()->value();
    const qint64 row = y / kRowHeight;
    const qint64 col = x / kColumnWidth;
    // A small sheet leaves free space right of and below its cells, where no cell is hit.
    if (row >= rows_ || col >= cols_)
        return std::nullopt;
    return CellPosition{int(row), int(col)};
}

// The maximum is the content less the visible part, so the last row stops at the bottom edge: 100
// rows make 3200 px, and with a 400 px body the range ends at 2800. Content that fits gives 0. The
// products are 64-bit so they can't overflow before the subtraction.
void SheetGridPane::updateRanges() {
    const qint64 contentHeight = qint64(rows_) * kRowHeight;
    const qint64 contentWidth = qint64(cols_) * kColumnWidth;
    const int bodyHeight = std::max(0, viewport()->height() - kHeaderHeight);
    const int cellAreaWidth = std::max(0, viewport()->width() - kRowNumberWidth);
    verticalScrollBar()->setRange(0, int(std::max<qint64>(0, contentHeight - bodyHeight)));
    // At least one row, so paging still moves when the viewport is tiny.
    verticalScrollBar()->setPageStep(std::max(kRowHeight, bodyHeight));
    horizontalScrollBar()->setRange(0, int(std::max<qint64>(0, contentWidth - cellAreaWidth)));
    horizontalScrollBar()->setPageStep(std::max(kColumnWidth, cellAreaWidth));
}

void SheetGridPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRanges();
}

bool SheetGridPane::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The whole text of a cell that the cell cuts short.
        auto* help = static_cast<QHelpEvent*>(event);
        const auto cell = cellAtPoint(help->pos());
        const QString text = cell ? cellAt(cell->first, cell->second).text : QString();
        // Has to be the font paintEvent draws cells with, or the measured width wouldn't tell
        // whether the text was cut.
        const QFontMetrics metrics(appFont(kCellTextSize));
        if (!text.isEmpty() && metrics.horizontalAdvance(text) > kColumnWidth - 2 * kCellPaddingX)
            QToolTip::showText(help->globalPos(), text, viewport());
        else
            QToolTip::hideText();
        // Tooltip events end here, even when the tip was hidden.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// The width isn't part of the key, so a cache must always be used with the same one: cellTexts_
// with 108, the other two with 0. The returned reference points into the hash and may dangle after
// the next call on that cache, which can insert or clear, so draw it first.
const QStaticText& SheetGridPane::staticText(TextCache& cache, const QString& text,
                                             const QFont& font, const QFontMetrics& metrics,
                                             int width) const {
    // The size is tested before inserting, so a cache can reach 20001 texts; the next call then
    // empties it entirely instead of evicting single entries.
    if (cache.font != font || cache.texts.size() > kTextCacheSize) {
        cache.texts.clear();
        cache.font = font;
    }
    auto found = cache.texts.constFind(text);
    if (found == cache.texts.constEnd()) {
        QString line = text;
        line.replace(u'\n', u' ');
        if (width > 0)
            line = metrics.elidedText(line, Qt::ElideRight, width);
        QStaticText prepared(line);
        // The default format detects rich text, which would render a cell that looks like HTML as
        // markup.
        prepared.setTextFormat(Qt::PlainText);
        prepared.setPerformanceHint(QStaticText::AggressiveCaching);
        // Lays the text out now for the font the painter will have set; drawing with another font
        // would force a new layout.
        prepared.prepare(QTransform(), font);
        // Keyed by the unshortened text, so a later hit needs no eliding.
        found = cache.texts.insert(text, prepared);
    }
    return *found;
}

// The scroll bars already hold their new values at this point, so the strip painted afterwards
// lines up with the shifted pixels.
void SheetGridPane::scrollContentsBy(int dx, int dy) {
    // Move what is painted and paint only the uncovered strip: the row numbers
    // follow vertical scrolling, the column letters horizontal scrolling.
    const int width = viewport()->width();
    const int height = viewport()->height();
    if (dy != 0)
        viewport()->scroll(0, dy, QRect(0, kHeaderHeight, width, height - kHeaderHeight));
    if (dx != 0)
        viewport()->scroll(dx, 0, QRect(kRowNumberWidth, 0, width - kRowNumberWidth, height));
}

void SheetGridPane::paintEvent(QPaintEvent* event) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(viewport());
    const int width = viewport()->width();
    const int height = viewport()->height();
    const QRect dirty = event->rect();
    painter.fillRect(dirty, palette.background);

    const int scrollX = horizontalScrollBar()->value();
    const int scrollY = verticalScrollBar()->value();
    // The rows and columns the dirty area touches.
    const int firstRow =
        std::max(0, (scrollY + std::max(0, dirty.top() - kHeaderHeight)) / kRowHeight);
    // QRect::bottom() is the last pixel inside the rectangle, so a row touched by one pixel
    // counts. With no rows this is -1 and the row loops do nothing.
    const int lastRow =
        std::min(rows_ - 1, (scrollY + std::max(0, dirty.bottom() - kHeaderHeight)) / kRowHeight);
    const int firstCol =
        std::max(0, (scrollX + std::max(0, dirty.left() - kRowNumberWidth)) / kColumnWidth);
    const int lastCol = std::min(
        cols_ - 1, (scrollX + std::max(0, dirty.right() - kRowNumberWidth)) / kColumnWidth);

    const QFont cellFont = appFont(kCellTextSize);
    const QFont headerFont = appFont(kHeaderTextSize, QFont::DemiBold);
    const QFont numberFont = appFont(kHeaderTextSize);
    const QFontMetrics cellMetrics(cellFont);
    const QFontMetrics headerMetrics(headerFont);
    const QFontMetrics numberMetrics(numberFont);
    int painted = 0;

    // Cells, clipped to the area right of the row numbers and below the header:
    // the surface and the grid lines once for the whole area, then per cell
    // only what differs from that, and each text laid out once (elided texts
    // are kept while the font stays the same).
    painter.save();
    const QRect cellArea(kRowNumberWidth, kHeaderHeight, width, height);
    // Keeps a first row or column that is partly scrolled out from painting over the headers.
    painter.setClipRect(cellArea);
    painter.setFont(cellFont);
    const int firstX = kRowNumberWidth + firstCol * kColumnWidth - scrollX;
    const int firstY = kHeaderHeight + firstRow * kRowHeight - scrollY;
    const int areaRight = kRowNumberWidth + (lastCol + 1) * kColumnWidth - scrollX;
    const int areaBottom = kHeaderHeight + (lastRow + 1) * kRowHeight - scrollY;
    if (lastRow >= firstRow && lastCol >= firstCol)
        painter.fillRect(QRect(firstX, firstY, areaRight - firstX, areaBottom - firstY),
                         palette.surface);
    const int textWidth = kColumnWidth - 2 * kCellPaddingX;
    // Collected here and drawn after the grid lines, which would otherwise cover them.
    std::vector<QRect> differingBorders;
    for (int r = firstRow; r <= lastRow; ++r) {
        const int y = kHeaderHeight + r * kRowHeight - scrollY;
        for (int c = firstCol; c <= lastCol; ++c) {
            const int x = kRowNumberWidth + c * kColumnWidth - scrollX;
            const GridCell cell = cellAt(r, c);
            ++painted;
            if (cell.differs) {
                painter.fillRect(QRect(x, y, kColumnWidth, kRowHeight), palette.modifiedBackground);
                differingBorders.emplace_back(x + kColumnWidth - 1, y, 1, kRowHeight);
            }
            if (!cell.text.isEmpty()) {
                painter.setPen(cell.differs ? palette.modifiedText : palette.text);
                const QStaticText& text =
                    staticText(cellTexts_, cell.text, cellFont, cellMetrics, textWidth);
                painter.drawStaticText(
                    QPointF(x + kCellPaddingX, y + (kRowHeight - text.size().height()) / 2), text);
            }
        }
    }
    // Drawn after the cells because a differing cell's fill takes its full 120 × 32 px, including
    // the pixels of these lines.
    for (int c = firstCol; c <= lastCol; ++c) {
        const int right = kRowNumberWidth + (c + 1) * kColumnWidth - scrollX - 1;
        painter.fillRect(QRect(right, firstY, 1, areaBottom - firstY), palette.border);
    }
    for (int r = firstRow; r <= lastRow; ++r) {
        const int bottom = kHeaderHeight + (r + 1) * kRowHeight - scrollY - 1;
        painter.fillRect(QRect(firstX, bottom, areaRight - firstX, 1), palette.border);
    }
    // One pixel shorter than the row, 31 of 32, so the horizontal grid line stays unbroken.
    for (const QRect& border : differingBorders)
        painter.fillRect(border.adjusted(0, 0, 0, -1), palette.modifiedStrong);
    if (current_ && current_->first >= firstRow && current_->first <= lastRow &&
        current_->second >= firstCol && current_->second <= lastCol) {
        const QRect box(kRowNumberWidth + current_->second * kColumnWidth - scrollX,
                        kHeaderHeight + current_->first * kRowHeight - scrollY, kColumnWidth,
                        kRowHeight);
        // A 2 px pen straddles its path; insetting the box by 1 px keeps the whole stroke inside
        // the cell.
        painter.setPen(QPen(palette.accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(1, 1, -1, -1));
    }
    painter.restore();

    // Column letters.
    painter.save();
    painter.setClipRect(QRect(kRowNumberWidth, 0, width, kHeaderHeight));
    painter.setFont(headerFont);
    painter.fillRect(QRect(kRowNumberWidth, 0, width, kHeaderHeight), palette.backgroundDeep);
    for (int c = firstCol; c <= lastCol; ++c) {
        const int x = kRowNumberWidth + c * kColumnWidth - scrollX;
        const QRect box(x, 0, kColumnWidth, kHeaderHeight);
        painter.fillRect(QRect(box.right(), 0, 1, kHeaderHeight), palette.border);
        painter.fillRect(QRect(x, kHeaderHeight - 1, kColumnWidth, 1), palette.border);
        painter.setPen(palette.textMuted);
        // Width 0 leaves the letters uncut, and their natural size then centres them.
        const QStaticText& letters =
            staticText(headerTexts_, columnLetters(c), headerFont, headerMetrics, 0);
        painter.drawStaticText(QPointF(x + (kColumnWidth - letters.size().width()) / 2,
                                       (kHeaderHeight - letters.size().height()) / 2),
                               letters);
    }
    painter.restore();

    // Row numbers and the blank corner.
    painter.save();
    painter.setClipRect(QRect(0, 0, kRowNumberWidth, height));
    painter.fillRect(QRect(0, 0, kRowNumberWidth, height), palette.backgroundDeep);
    painter.setFont(numberFont);
    painter.setPen(palette.textMuted);
    for (int r = firstRow; r <= lastRow; ++r) {
        const int y = kHeaderHeight + r * kRowHeight - scrollY;
        if (y + kRowHeight <= kHeaderHeight)
            continue;
        const QRect box(0, y, kRowNumberWidth, kRowHeight);
        painter.fillRect(QRect(kRowNumberWidth - 1, y, 1, kRowHeight), palette.border);
        painter.fillRect(QRect(0, box.bottom(), kRowNumberWidth, 1), palette.border);
        const QStaticText& number =
            staticText(numberTexts_, QString::number(r + 1), numberFont, numberMetrics, 0);
        // Right-aligned: each number ends at x = 44 - 8 = 36, whatever its digit count.
        painter.drawStaticText(
            QPointF(kRowNumberWidth - kRowNumberPaddingRight - number.size().width(),
                    y + (kRowHeight - number.size().height()) / 2),
            number);
    }
    // Painted after the numbers, so a row partly scrolled under the header doesn't show through
    // the corner.
    painter.fillRect(QRect(0, 0, kRowNumberWidth, kHeaderHeight), palette.backgroundDeep);
    painter.fillRect(QRect(kRowNumberWidth - 1, 0, 1, kHeaderHeight), palette.border);
    painter.fillRect(QRect(0, kHeaderHeight - 1, kRowNumberWidth, 1), palette.border);
    painter.restore();
    // Counts this paint alone: a strip uncovered by scrolling gives a small number, not that of
    // all visible cells.
    lastPaintedCells_ = painted;
}

} // namespace kestrany
