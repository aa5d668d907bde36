/*
 * Paints the header strip of the two-sided tree and turns mouse input into requests to sort or to
 * resize columns. Both sides are placed from the one layout given to setColumns, and painting and
 * hit testing use the same rectangle methods, so what is drawn is also what can be clicked.
 * Requests are only reported, through onHandleDragged and onSortChanged; a new width or order
 * appears once setColumns or setSort is called. While the header is busy, a timer repaints it to
 * turn the spinner in the middle.
 */
#include "views/folders/dir_tree_header.h"

#include "ui/l10n/localization_scope.h"
#include "ui/views/app_theme.h"
#include "ui/views/palette.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace kestrany {

namespace {

constexpr int kTitlePixels = 9;
constexpr qreal kTitleSpacing = 1;
constexpr int kArrowPixels = 7;
constexpr int kArrowGap = 2;
constexpr int kSidePadding = 8;
constexpr int kLabelPaddingX = 5;
constexpr int kLabelHeight = 16;
constexpr qreal kLabelRadius = 2;
constexpr int kValuePadding = 4;
constexpr int kMarkPixels = 14;
constexpr int kSpinnerPixels = 10;
constexpr qreal kSpinnerStroke = 1.5;
// At 40 ms a frame and 900 ms a turn, the spinner moves 16 degrees per frame.
constexpr int kSpinFrameMs = 40;
constexpr int kSpinTurnMs = 900;

QFont labelFont() {
    QFont font = appFont(kTitlePixels, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kTitleSpacing);
    return font;
}

QFont arrowFont() {
    return appFont(kArrowPixels);
}

QString arrowOf(DirSortDirection direction) {
    return direction == DirSortDirection::ascending ? QStringLiteral(u"\u25B2")
                                                    : QStringLiteral(u"\u25BC");
}

qreal textWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

// Takes the angle from one clock shared by all callers, so spinners turn in step and at the same
// speed however often they are painted. It schedules no repaint; the caller has to do that. The
// painter's state is restored at the end.
void paintSpinnerArc(QPainter& painter, const QRectF& box, qreal strokeWidth,
                     const QColor& colour) {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    // Qt's angles grow counter-clockwise, so a falling start angle turns the arc clockwise. After
    // 225 ms it is 360 - 90 = 270.
    const int start = int(360 - (clock.elapsed() % kSpinTurnMs) * 360 / kSpinTurnMs);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, strokeWidth, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Half the stroke lies outside the path, so this inset keeps the arc within the box.
    const qreal inset = strokeWidth / 2;
    // drawArc takes sixteenths of a degree; a span of 270 degrees leaves a quarter of the circle
    // open.
    painter.drawArc(box.adjusted(inset, inset, -inset, -inset), start * 16, 270 * 16);
    painter.restore();
}

DirTreeHeader::DirTreeHeader(QWidget* parent) : QWidget(parent), spin_(new QTimer(this)) {
    setFixedHeight(kDirHeaderHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events arrive only while a button is held, and neither the cursor nor
    // the handle highlight would follow the pointer.
    setMouseTracking(true);
    spin_->setInterval(kSpinFrameMs);
    connect(spin_, &QTimer::timeout, this, [this] { update(); });
}

// Positions come from the layout alone; rowWidth only tells paintEvent whether there is anything
// to place.
void DirTreeHeader::setColumns(double rowWidth, const DirColumnLayout& layout) {
    rowWidth_ = rowWidth;
    layout_ = layout;
    update();
}

// Does not call onSortChanged, so the receiver of that callback can answer with setSort without
// starting a loop.
void DirTreeHeader::setSort(DirSortColumn column, DirSortDirection direction) {
    sortColumn_ = column;
    sortDirection_ = direction;
    update();
}

void DirTreeHeader::setBusy(bool busy) {
    // Starting a running QTimer restarts its interval, so a repeated call with the same value is
    // ignored.
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy_)
        spin_->start();
    else
        spin_->stop();
    update();
}

// With sides of 378 the left part starts at 0 and the right one at 378 + 44 = 422.
QRectF DirTreeHeader::sidePart(DirSide side) const {
    const double x = side == DirSide::left ? 0 : layout_.sideWidth + kDirGutterWidth;
    return {x, 0, layout_.sideWidth, double(height())};
}

// What the handles and value columns leave of a side: 378 - 12 - 60 - 100 = 206. In a very narrow
// view this can be negative, which sortButtonRect allows for.
double DirTreeHeader::nameAreaWidth() const {
    return layout_.sideWidth - 2 * kDirHandleWidth - layout_.size - layout_.time;
}

// The size handle sits at the left edge of the size column, the other one between size and time.
// With a name area of 206 and a size width of 60 they start at 206 and at 206 + 6 + 60 = 272
// within the side.
QRectF DirTreeHeader::handleRect(DirSide side, Handle handle) const {
    const QRectF part = sidePart(side);
    const double sizeHandleX = part.left() + nameAreaWidth();
    const double x =
        handle == Handle::size ? sizeHandleX : sizeHandleX + kDirHandleWidth + layout_.size;
    return {x, 0, double(kDirHandleWidth), part.height()};
}

QString DirTreeHeader::sideLabel(DirSide side) const {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    return side == DirSide::left ? texts.leftHeader() : texts.rightHeader();
}

QString DirTreeHeader::sortButtonText(DirSortColumn column) const {
    const AppLocalizations& texts = localizationsOrEnglish(this);
    QString title;
    switch (column) {
    case DirSortColumn::name:
        title = texts.nameColumn();
        break;
    case DirSortColumn::size:
        title = texts.sizeColumn();
        break;
    case DirSortColumn::modified:
        title = texts.modifiedColumn();
        break;
    }
    // The suffix is exactly two characters, a space and the arrow. sortButtonRect and paintSide
    // cut it off again with chopped(2), so a change to it has to be made in all three places.
    return column == sortColumn_ ? title + QLatin1Char(' ') + arrowOf(sortDirection_) : title;
}

QFont DirTreeHeader::titleFont(bool current) const {
    QFont font = appFont(kTitlePixels, current ? QFont::Bold : QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kTitleSpacing);
    return font;
}

// Title and arrow use different fonts and are therefore measured separately. paintSide places them
// by the same sums, so fonts and gap must stay the same in both methods.
QRectF DirTreeHeader::sortButtonRect(DirSide side, DirSortColumn column) const {
    const bool current = column == sortColumn_;
    const QString title = sortButtonText(column);
    const QString bare = current ? title.chopped(2) : title;
    double width = textWidth(titleFont(current), bare);
    if (current)
        width += kArrowGap + textWidth(arrowFont(), arrowOf(sortDirection_));
    const QRectF part = sidePart(side);
    switch (column) {
    case DirSortColumn::name: {
        const double labelWidth = textWidth(labelFont(), sideLabel(side)) + 2 * kLabelPaddingX;
        // The name button follows the side label, so this has to match the badge rectangle in
        // paintSide.
        const double x = part.left() + kSidePadding + labelWidth + kSidePadding;
        // Cut to the end of the name area. With no room left the width is 0: paintSide then skips
        // the button, and the empty rectangle contains no point that could be clicked.
        return {x, 0, std::max(0.0, std::min(width, part.left() + nameAreaWidth() - x)),
                part.height()};
    }
    case DirSortColumn::size: {
        const QRectF handle = handleRect(side, Handle::size);
        // The value titles are aligned to the right edge of their column, less the padding. A
        // title wider than its column grows to the left and is not cut.
        const double right = handle.right() + layout_.size - kValuePadding;
        return {right - width, 0, width, part.height()};
    }
    case DirSortColumn::modified: {
        const double right = part.right() - kValuePadding;
        return {right - width, 0, width, part.height()};
    }
    }
    return {};
}

// Handle and sort are looked up separately and can both be set where a wide title reaches over a
// handle. The press and move handlers test the handle first, so it wins there. The side is not
// part of the result.
DirTreeHeader::Hit DirTreeHeader::hitAt(const QPointF& position) const {
    Hit hit;
    for (DirSide side : {DirSide::left, DirSide::right}) {
        for (Handle handle : {Handle::size, Handle::between})
            if (handleRect(side, handle).contains(position))
                hit.handle = handle;
        for (DirSortColumn column :
             {DirSortColumn::name, DirSortColumn::size, DirSortColumn::modified})
            if (sortButtonRect(side, column).contains(position))
                hit.sort = column;
    }
    return hit;
}

void DirTreeHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const Hit hit = hitAt(event->position());
    if (hit.handle) {
        dragging_ = hit.handle;
        dragX_ = event->globalPosition().x();
    } else {
        pressedSort_ = hit.sort;
    }
    event->accept();
}

void DirTreeHeader::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const double x = event->globalPosition().x();
        // Each move reports only the distance since the previous one: going from 100 to 103 and
        // then to 101 reports 3 and -2. dragX_ advances even when no callback is set.
        const double dx = x - dragX_;
        dragX_ = x;
        if (dx != 0 && onHandleDragged)
            onHandleDragged(*dragging_, dx);
        // Leaving before the hit test keeps the highlight and the cursor as they are while the
        // pointer strays from the dragged handle.
        return;
    }
    const Hit hit = hitAt(event->position());
    if (hit.handle != hoveredHandle_) {
        hoveredHandle_ = hit.handle;
        update();
    }
    if (hit.handle)
        setCursor(Qt::SplitHCursor);
    else if (hit.sort)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void DirTreeHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // A release that ends a drag is never taken as a click on a title.
    if (dragging_) {
        dragging_.reset();
        return;
    }
    // Copied and cleared before the checks, so a press that leads to no click does not linger
    // until the next release.
    const std::optional<DirSortColumn> pressed = pressedSort_;
    pressedSort_.reset();
    const Hit hit = hitAt(event->position());
    // Press and release must hit the title of the same column. As a hit carries no side, pressing
    // on one side and releasing on the same column of the other also counts.
    if (!pressed || hit.sort != pressed || !onSortChanged)
        return;
    // With the list sorted by name ascending, a click on name asks for name descending, and a
    // click on size asks for size ascending.
    if (*pressed == sortColumn_)
        onSortChanged(*pressed, sortDirection_ == DirSortDirection::ascending
                                    ? DirSortDirection::descending
                                    : DirSortDirection::ascending);
    else
        onSortChanged(*pressed, DirSortDirection::ascending);
}

void DirTreeHeader::leaveEvent(QEvent* event) {
    // During a drag the handle is still held, so its highlight stays.
    if (!dragging_ && hoveredHandle_) {
        hoveredHandle_.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

void DirTreeHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Titles are fetched and measured anew in each paint, so a repaint is enough to show the new
    // language.
    if (event->type() == QEvent::LanguageChange)
        update();
}

void DirTreeHeader::paintSide(QPainter& painter, DirSide side) const {
    const AppPalette& palette = paletteOf(this);
    const QRectF part = sidePart(side);

    // The side label badge.
    const QString label = sideLabel(side);
    const QFont badgeFont = labelFont();
    const QRectF badge(part.left() + kSidePadding, (part.height() - kLabelHeight) / 2,
                       textWidth(badgeFont, label) + 2 * kLabelPaddingX, kLabelHeight);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), kLabelRadius, kLabelRadius);
    painter.setFont(badgeFont);
    painter.setPen(palette.textSecondary);
    painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, label);

    for (DirSortColumn column :
         {DirSortColumn::name, DirSortColumn::size, DirSortColumn::modified}) {
        const QRectF button = sortButtonRect(side, column);
        if (button.width() <= 0)
            continue;
        const bool current = column == sortColumn_;
        const QString text = sortButtonText(column);
        const QString bare = current ? text.chopped(2) : text;
        painter.setFont(titleFont(current));
        painter.setPen(current ? palette.accent : palette.textMuted);
        painter.drawText(button, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, bare);
        if (current) {
            // The arrow starts where the bold title ends plus the gap, which is how sortButtonRect
            // worked out the width.
            const double x = button.left() + textWidth(titleFont(true), bare) + kArrowGap;
            painter.setFont(arrowFont());
            painter.setPen(palette.accent);
            painter.drawText(QRectF(x, 0, button.right() - x + 1, button.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             arrowOf(sortDirection_));
        }
    }

    for (Handle handle : {Handle::size, Handle::between}) {
        const QRectF box = handleRect(side, handle);
        // The hovered handle is stored without a side, so its line lights up on both sides, just
        // as a drag changes the width on both.
        const QColor line = hoveredHandle_ == handle ? palette.accent : palette.border;
        painter.fillRect(QRectF(box.center().x() - 0.5, 0, 1, box.height()), line);
    }
}

void DirTreeHeader::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border);
    // Without a row width there are no columns to place, and only the ground and the bottom line
    // are drawn.
    if (rowWidth_ <= 0)
        return;
    paintSide(painter, DirSide::left);
    paintSide(painter, DirSide::right);

    // One pixel shorter than the header, so the gutter's ground does not cover the bottom line
    // drawn above.
    const QRectF middle(layout_.sideWidth, 0, kDirGutterWidth, height() - 1);
    painter.fillRect(middle, palette.backgroundDeep);
    painter.fillRect(QRectF(middle.left(), 0, 1, middle.height()), palette.border);
    painter.fillRect(QRectF(middle.right() - 1, 0, 1, middle.height()), palette.border);
    if (busy_) {
        const QRectF box(middle.center().x() - kSpinnerPixels / 2.0,
                         middle.center().y() - kSpinnerPixels / 2.0, kSpinnerPixels,
                         kSpinnerPixels);
        paintSpinnerArc(painter, box, kSpinnerStroke, palette.accent);
    } else {
        painter.setFont(appFont(kMarkPixels));
        painter.setPen(palette.textMuted);
        painter.drawText(middle, Qt::AlignCenter, QStringLiteral(u"\u21C4"));
    }
}

} // namespace kestrany
