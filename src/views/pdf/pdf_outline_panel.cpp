/*
 * Shows a bookmark tree as a flat list of rows that open, close and report a page. The panel owns
 * the entries and two sets of entry pointers that record what the user closed or opened; the list
 * asks it for the visible rows and caches them with their top positions. Painting and hit testing
 * both read that cache, so each change of entries, of open state or of width has to go through
 * relayout. Presses travel the other way, from the list to the panel's toggle or select, and
 * toggle leads back to relayout.
 */
#include "views/pdf/pdf_outline_panel.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr int kHeaderHeight = 28;
constexpr int kRowPadTop = 3, kRowPadBottom = 3, kRowPadRight = 8;
constexpr int kArrowBox = 16;
constexpr int kListPad = 4;
constexpr int kTitleLines = 2;

// Left edge of the arrow box: 6 at depth 0, 18 at depth 1, 30 at depth 2.
int indentOf(int depth) {
    return 12 * depth + 6;
}

// Shared by relayout and the list's painting, because heights measured with another font would not
// fit the drawn lines.
QFont titleFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPixelSize(11);
    return font;
}

// The title in at most two lines of the width, the last one elided.
QStringList titleLines(const QString& title, const QFont& font, double width) {
    QStringList lines;
    QTextLayout layout(title, font);
    layout.beginLayout();
    qsizetype lastStart = 0, used = 0;
    while (lines.size() < kTitleLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Kept at 1 or more, since deep nesting or a narrow list can make the computed width zero
        // or negative.
        line.setLineWidth(std::max(1.0, width));
        // The start of the latest line and the end of the text consumed so far are what the check
        // after the loop needs to find leftover text and elide from the right place.
        lastStart = line.textStart();
        used = line.textStart() + line.textLength();
        lines.append(title.mid(lastStart, line.textLength()).trimmed());
    }
    layout.endLayout();
    // More than two lines' worth: the second runs on to the end, elided.
    if (used < title.size() && !lines.isEmpty())
        lines.back() = QFontMetricsF(font).elidedText(title.mid(lastStart).simplified(),
                                                      Qt::ElideRight, width);
    // Callers get at least one line, even for an empty title.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

// Appends each entry before its children, so the output order is the display order. The pointers
// stored in the rows refer into the given vectors and stay valid only as long as those are neither
// changed nor destroyed.
void collectRows(const std::vector<PdfOutlineEntry>& entries, int depth,
                 const QSet<const PdfOutlineEntry*>& collapsed,
                 const QSet<const PdfOutlineEntry*>& expanded, std::vector<PdfOutlineRow>& out) {
    for (const PdfOutlineEntry& entry : entries) {
        out.push_back({&entry, depth});
        // The same rule as PdfOutlinePanel::isExpanded; change both together, or the arrows will
        // disagree with the rows shown.
        const bool open = !collapsed.contains(&entry) && (expanded.contains(&entry) || depth == 0);
        if (!entry.children.empty() && open)
            collectRows(entry.children, depth + 1, collapsed, expanded, out);
    }
}

} // namespace

std::vector<PdfOutlineRow> visibleOutlineRows(const std::vector<PdfOutlineEntry>& entries,
                                              const QSet<const PdfOutlineEntry*>& collapsed,
                                              const QSet<const PdfOutlineEntry*>& expanded) {
    std::vector<PdfOutlineRow> rows;
    collectRows(entries, 0, collapsed, expanded, rows);
    return rows;
}

PdfOutlinePanel::PdfOutlinePanel(std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    // Reserves the header and its 1 px line at the top and the border at the right, which the
    // panel paints itself and child widgets would cover.
    column->setContentsMargins(0, kHeaderHeight + 1, 1, 0);
    column->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Makes the list take the viewport's width, which reaches it as a resize and so wraps the
    // titles anew.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new PdfOutlineList(*this);
    scroll_->setWidget(list_);
    column->addWidget(scroll_);
}

// The sets and the list's cached rows hold pointers into the old entries. Both are renewed here,
// before control returns and the list can paint or be clicked again.
void PdfOutlinePanel::setEntries(std::vector<PdfOutlineEntry> entries) {
    entries_ = std::move(entries);
    collapsed_.clear();
    expanded_.clear();
    // Hiding the scroll area uncovers the panel's own surface, where paintEvent writes the text
    // for a document without bookmarks.
    scroll_->setVisible(!entries_.empty());
    list_->relayout();
    update();
}

std::vector<PdfOutlineRow> PdfOutlinePanel::rows() const {
    return visibleOutlineRows(entries_, collapsed_, expanded_);
}

bool PdfOutlinePanel::isExpanded(const PdfOutlineEntry* entry, int depth) const {
    if (collapsed_.contains(entry))
        return false;
    return expanded_.contains(entry) || depth == 0;
}

// Moves the entry from one set to the other, so it is in at most one of them. A top-level entry
// starts in neither and counts as open; the first toggle puts it in collapsed_, the second in
// expanded_.
void PdfOutlinePanel::toggle(const PdfOutlineEntry* entry, int depth) {
    if (isExpanded(entry, depth)) {
        expanded_.remove(entry);
        collapsed_.insert(entry);
    } else {
        collapsed_.remove(entry);
        expanded_.insert(entry);
    }
    list_->relayout();
}

void PdfOutlinePanel::select(const PdfOutlineEntry* entry) {
    // The test on pageIndex asks whether a page is present, so page index 0 is a valid target. A
    // null entry, an entry without a page or an empty callback does nothing.
    if (entry && entry->pageIndex && onSelect_)
        onSelect_(*entry->pageIndex);
}

void PdfOutlinePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette& palette = paletteOf(this);
    painter.fillRect(rect(), palette.surface);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), palette.border);
    painter.fillRect(QRect(0, kHeaderHeight, width() - 1, 1), palette.border);
    const AppLocalizations& texts = localizationsOrEnglish(this);
    QFont header = font();
    header.setPixelSize(11);
    header.setWeight(QFont::DemiBold);
    painter.setFont(header);
    painter.setPen(palette.textSecondary);
    // Starts 10 px from the left and ends 10 px before the border line: 10 + 219 = 229 of 240.
    painter.drawText(QRect(10, 0, width() - 21, kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     texts.pdfBookmarks());
    if (entries_.empty()) {
        QFont muted = font();
        muted.setPixelSize(11);
        painter.setFont(muted);
        painter.setPen(palette.textMuted);
        painter.drawText(QRect(16, kHeaderHeight + 1 + 16, width() - 33, 60),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         texts.noBookmarksInDocument());
    }
}

PdfOutlineList::PdfOutlineList(PdfOutlinePanel& panel, QWidget* parent)
    : QWidget(parent), panel_(panel) {
    // Without tracking, move events arrive only while a button is held, and the hover tint would
    // not follow the pointer.
    setMouseTracking(true);
}

// Rebuilds rows_ and tops_ together, as the other methods index both with the same row number.
// With a line spacing of 13, a one-line row takes 16 + 6 = 22 and a two-line row 26 + 6 = 32, so
// the tops are 4, 26 and the end 58.
void PdfOutlineList::relayout() {
    rows_ = panel_.rows();
    tops_.clear();
    const QFont font = titleFont(this);
    const QFontMetricsF metrics(font);
    double y = kListPad;
    for (const PdfOutlineRow& row : rows_) {
        tops_.push_back(y);
        // Must equal the text width in paintEvent, or titles would wrap differently from what was
        // measured. At width 239 and depth 1 it is 239 - 18 - 16 - 2 - 8 = 195.
        const double textWidth = width() - indentOf(row.depth) - kArrowBox - 2 - kRowPadRight;
        const int lines = int(titleLines(row.entry->title, font, textWidth).size());
        y +=
            std::max<double>(kArrowBox, lines * metrics.lineSpacing()) + kRowPadTop + kRowPadBottom;
    }
    // The extra end value lets rowRect compute the last row's height like that of the others.
    tops_.push_back(y);
    // The scroll area honours this minimum, which is what makes a long list scroll rather than
    // shrink to the viewport.
    setMinimumHeight(int(y + kListPad));
    // The old index may now mean another row or none; the next mouse move sets it again.
    hovered_ = -1;
    update();
}

QRectF PdfOutlineList::rowRect(int row) const {
    // Valid rows run from 0 to the size of tops_ minus 2; others, and a list not laid out yet,
    // give an empty rectangle.
    if (row < 0 || row + 1 >= int(tops_.size()))
        return {};
    return QRectF(0, tops_[size_t(row)], width(), tops_[size_t(row) + 1] - tops_[size_t(row)]);
}

int PdfOutlineList::rowAt(QPointF point, bool* onArrow) const {
    for (int i = 0; i < int(rows_.size()); ++i) {
        // QRectF counts its edges as inside, so a point on the line shared by two rows belongs to
        // the upper one, which is tested first.
        if (!rowRect(i).contains(point))
            continue;
        // Only x is checked, so the arrow reacts over the full height of its row: at depth 1 from
        // 18 up to but not including 34. The flag is left untouched when no row is hit.
        if (onArrow) {
            const double x = indentOf(rows_[size_t(i)].depth);
            *onArrow = !rows_[size_t(i)].entry->children.empty() && point.x() >= x &&
                       point.x() < x + kArrowBox;
        }
        return i;
    }
    return -1;
}

void PdfOutlineList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette& palette = paletteOf(this);
    painter.fillRect(rect(), palette.surface);
    const QFont font = titleFont(this);
    const QFontMetricsF metrics(font);
    for (int i = 0; i < int(rows_.size()); ++i) {
        const PdfOutlineRow& row = rows_[size_t(i)];
        const QRectF box = rowRect(i);
        if (i == hovered_) {
            QColor tint = palette.accent;
            tint.setAlphaF(0.1f);
            painter.fillRect(box, tint);
        }
        const double x = indentOf(row.depth);
        const QRectF arrow(x, box.top() + kRowPadTop, kArrowBox, kArrowBox);
        if (!row.entry->children.empty()) {
            const bool open = panel_.isExpanded(row.entry, row.depth);
            paintMaterialIcon(painter, arrow,
                              open ? QStringLiteral("arrow_drop_down")
                                   : QStringLiteral("arrow_right"),
                              palette.textMuted, kArrowBox);
        }
        const double textX = x + kArrowBox + 2;
        const double textWidth = width() - textX - kRowPadRight;
        painter.setFont(font);
        painter.setPen(row.entry->pageIndex ? palette.text : palette.textMuted);
        double y = box.top() + kRowPadTop;
        for (const QString& line : titleLines(row.entry->title, font, textWidth)) {
            painter.drawText(QRectF(textX, y, textWidth, metrics.lineSpacing()),
                             Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
    }
}

void PdfOutlineList::mousePressEvent(QMouseEvent* event) {
    bool onArrow = false;
    const int row = rowAt(event->position(), &onArrow);
    if (row < 0)
        return;
    // A copy, because toggle runs relayout, which replaces rows_ while this press is still being
    // handled.
    const PdfOutlineRow hit = rows_[size_t(row)];
    if (onArrow)
        panel_.toggle(hit.entry, hit.depth);
    else
        panel_.select(hit.entry);
    event->accept();
}

void PdfOutlineList::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position());
    // Cursor and repaint are touched only when the row changes, not on each pixel of movement.
    if (row != hovered_) {
        hovered_ = row;
        const bool target = row >= 0 && rows_[size_t(row)].entry->pageIndex.has_value();
        setCursor(target ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void PdfOutlineList::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = -1;
    update();
}

void PdfOutlineList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width decides how titles wrap, and with that the row heights and the tops below them.
    relayout();
}

} // namespace kestrany
