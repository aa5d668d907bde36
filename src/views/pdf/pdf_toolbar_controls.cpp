/*
 * Draws the PDF toolbar's small controls and turns clicks on them into callbacks. Setters return
 * early when nothing changes; otherwise they store the value and ask for a repaint, and for a new
 * layout where the size may depend on it. A click does not alter the state shown: it only calls
 * the callback, and the owner answers through setSelected, setMode or setActive. Each sizeHint
 * must use the same font size and padding as its paintEvent, or text is cut off or sits loosely.
 * Theme colours are looked up while painting, not stored.
 */
#include "views/pdf/pdf_toolbar_controls.h"

#include "ui/views/app_theme.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <algorithm>

namespace kestrany {

namespace {

constexpr double kToggleRadius = 4;
constexpr double kChipRadius = 4;
constexpr int kBadgeTextSize = 11;
constexpr int kBadgePaddingX = 8;
constexpr int kBadgePaddingY = 2;
constexpr double kBadgeRadius = 4;
constexpr int kBannerTextSize = 11;
constexpr int kBannerIconSize = 16;
constexpr int kBannerPaddingX = 12;
constexpr int kBannerPaddingY = 6;
constexpr int kBannerGap = 8;
// The amber of warnings, the same in both themes.
const QColor kWarningAmber{0xB4, 0x53, 0x09};

// The accent is copied before its alpha is lowered, so the shared colour stays opaque for icons
// and labels. The toggle, the switch and the chip all use this tint for their selected state.
QColor selectedTint() {
    QColor tint = AppColours::accent;
    tint.setAlphaF(kPdfSelectedTint);
    return tint;
}

QFont weightedFont(int size, bool selected) {
    return appFont(size, selected ? QFont::DemiBold : QFont::Normal);
}

} // namespace

// Anything other than pan gives the select name, so a further mode would need its own case here.
QString toString(PdfViewMode mode) {
    return mode == PdfViewMode::pan ? QStringLiteral("PdfViewMode.pan")
                                    : QStringLiteral("PdfViewMode.select");
}

QString toString(PdfContentMode mode) {
    return mode == PdfContentMode::rendered ? QStringLiteral("PdfContentMode.rendered")
                                            : QStringLiteral("PdfContentMode.text");
}

// The callback is moved into the connection, which then owns it; an empty one is allowed and makes
// a click do nothing. With TabFocus the button can be reached by keyboard, while a mouse click
// leaves the focus where it was.
ToolbarToggleButton::ToolbarToggleButton(const QString& iconName, const QString& tooltip,
                                         std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName) {
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

// This flag is separate from QAbstractButton's checked state, which is not used here. The size
// does not depend on it, so a repaint is enough.
void ToolbarToggleButton::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QColor ToolbarToggleButton::iconColour() const {
    return selected_ ? AppColours::accent : paletteOf(this).textSecondary;
}

QSize ToolbarToggleButton::sizeHint() const {
    return {kIconSize + 2 * kPadding, kIconSize + 2 * kPadding};
}

// The tint goes down first so that the icon is drawn over it at full strength.
void ToolbarToggleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(selectedTint());
        painter.drawRoundedRect(QRectF(rect()), kToggleRadius, kToggleRadius);
    }
    paintMaterialIcon(painter, QRectF(rect()), iconName_, iconColour(), kIconSize);
}

// The callback receives the mode of the clicked segment. The switch shows it only after setMode is
// called.
ContentModeSwitch::ContentModeSwitch(std::function<void(PdfContentMode)> onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("pdf_view_mode_toggle"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The segments are as wide as their labels, so new labels need a new layout as well as a repaint.
void ContentModeSwitch::setLabels(const QString& rendered, const QString& text) {
    if (rendered == renderedLabel_ && text == textLabel_)
        return;
    renderedLabel_ = rendered;
    textLabel_ = text;
    updateGeometry();
    update();
}

void ContentModeSwitch::setMode(PdfContentMode mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    updateGeometry();
    update();
}

QString ContentModeSwitch::label(PdfContentMode mode) const {
    return mode == PdfContentMode::rendered ? renderedLabel_ : textLabel_;
}

int ContentModeSwitch::segmentWidth(PdfContentMode mode) const {
    // Measured in the heavier weight, so the switch keeps its width whichever
    // segment is current.
    const QFontMetrics metrics(weightedFont(kLabelSize, true));
    return metrics.horizontalAdvance(label(mode)) + 2 * kPaddingX;
}

// The segments lie side by side inside a one-pixel outline. With widths of 70 and 50 and a height
// of 24, they are {1, 1, 70, 22} and {71, 1, 50, 22}. Painting and hit testing both use this
// method, so the area that reacts is the area drawn.
QRect ContentModeSwitch::segmentRect(PdfContentMode mode) const {
    const int renderedWidth = segmentWidth(PdfContentMode::rendered);
    if (mode == PdfContentMode::rendered)
        return {1, 1, renderedWidth, height() - 2};
    return {1 + renderedWidth, 1, segmentWidth(PdfContentMode::text), height() - 2};
}

QSize ContentModeSwitch::sizeHint() const {
    const QFontMetrics metrics(weightedFont(kLabelSize, true));
    // The extra 2 is the outline, one pixel on each side; segments of 70 and 50 give 122. The
    // height below adds it for the same reason.
    const int width =
        segmentWidth(PdfContentMode::rendered) + segmentWidth(PdfContentMode::text) + 2;
    return {width, metrics.height() + 2 * kPaddingY + 2};
}

void ContentModeSwitch::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const PdfContentMode mode : {PdfContentMode::rendered, PdfContentMode::text}) {
        const bool current = mode == mode_;
        const QRect box = segmentRect(mode);
        if (current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(selectedTint());
            // The segment sits one pixel inside the outline, so its corner radius is one smaller
            // to follow the same curve.
            painter.drawRoundedRect(QRectF(box), kRadius - 1, kRadius - 1);
        }
        painter.setFont(weightedFont(kLabelSize, current));
        painter.setPen(current ? AppColours::accent : palette.textSecondary);
        painter.drawText(box, Qt::AlignCenter, label(mode));
    }
    // The brush still holds the tint of the current segment; without this reset the outline call
    // would fill the whole switch with it.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.border, 1));
    // Moving the edges in by half a pixel centres the one-pixel pen on whole pixels. On the bare
    // rectangle, antialiasing would blur the line and its outer half would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

// The choice is made on release of the left button; other buttons go to the base class. A release
// on the outline, or outside the widget, matches no segment and changes nothing. Releasing on the
// current segment still calls the callback, so the receiver must accept a repeated mode.
void ContentModeSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    for (const PdfContentMode mode : {PdfContentMode::rendered, PdfContentMode::text}) {
        if (segmentRect(mode).contains(at)) {
            event->accept();
            if (onChanged_)
                onChanged_(mode);
            return;
        }
    }
}

HeaderFooterChip::HeaderFooterChip(std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
    setText(QStringLiteral("H/F"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

// No new layout is needed, because sizeHint does not depend on the active state.
void HeaderFooterChip::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    update();
}

QColor HeaderFooterChip::labelColour() const {
    return active_ ? AppColours::accent : paletteOf(this).textSecondary;
}

QFont HeaderFooterChip::labelFont() const {
    return weightedFont(kLabelSize, active_);
}

// Measured in the heavier weight even when inactive, so the chip neither grows nor pushes its
// neighbours when it is switched on.
QSize HeaderFooterChip::sizeHint() const {
    const QFontMetrics metrics(weightedFont(kLabelSize, true));
    return {metrics.horizontalAdvance(text()) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY};
}

void HeaderFooterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (active_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(selectedTint());
        painter.drawRoundedRect(QRectF(rect()), kChipRadius, kChipRadius);
    }
    painter.setFont(labelFont());
    painter.setPen(labelColour());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

ChangeCountBadge::ChangeCountBadge(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChangeCountBadge::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

// Text 30 pixels wide gives a badge of 30 + 2 * 8 = 46. Empty text still leaves the padding, so
// hiding an empty badge is up to the owner.
QSize ChangeCountBadge::sizeHint() const {
    const QFontMetrics metrics(appFont(kBadgeTextSize, QFont::DemiBold));
    return {metrics.horizontalAdvance(text_) + 2 * kBadgePaddingX,
            metrics.height() + 2 * kBadgePaddingY};
}

void ChangeCountBadge::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.modifiedStrong, 1));
    painter.setBrush(palette.modifiedBackground);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBadgeRadius,
                            kBadgeRadius);
    painter.setFont(appFont(kBadgeTextSize, QFont::DemiBold));
    painter.setPen(palette.modifiedText);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

// The banner may stretch across the available width, but its height stays at what sizeHint asks
// for.
TextModeBanner::TextModeBanner(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TextModeBanner::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

// The text is broken only at its own newlines, and empty text still counts as one line. With a
// widest line of 200 and two lines of 14 pixels, the hint is 24 + 16 + 8 + 200 = 248 by 28 + 12 =
// 40. A single such line is lower than the icon, so the icon sets the height: 16 + 12 = 28.
QSize TextModeBanner::sizeHint() const {
    const QFontMetrics metrics(appFont(kBannerTextSize));
    const QStringList lines = text_.split(u'\n');
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int textHeight = int(lines.size()) * metrics.height();
    return {2 * kBannerPaddingX + kBannerIconSize + kBannerGap + widest,
            std::max(textHeight, kBannerIconSize) + 2 * kBannerPaddingY};
}

// A minimum width of zero lets a layout squeeze the banner below its longest line, which
// paintEvent then shortens. The height is kept, so no line is lost.
QSize TextModeBanner::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void TextModeBanner::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    QColor fill = kWarningAmber;
    // Only the fill is made translucent; the icon below uses the unchanged amber.
    fill.setAlphaF(kPdfSelectedTint);
    painter.fillRect(rect(), fill);
    // The icon is centred on the whole banner, not on the first line of text.
    const QRectF icon(kBannerPaddingX, (height() - kBannerIconSize) / 2.0, kBannerIconSize,
                      kBannerIconSize);
    paintMaterialIcon(painter, icon, QStringLiteral("warning_amber"), kWarningAmber,
                      kBannerIconSize);
    painter.setFont(appFont(kBannerTextSize));
    painter.setPen(palette.text);
    const QFontMetrics metrics(painter.font());
    const QStringList lines = text_.split(u'\n');
    const int textLeft = kBannerPaddingX + kBannerIconSize + kBannerGap;
    // The text gets what remains after the icon and the right padding: at a width of 300 it starts
    // at 36 and has 300 - 36 - 12 = 252 pixels.
    const int textWidth = width() - textLeft - kBannerPaddingX;
    // Centres the lines as one block. In a banner 40 pixels high, two lines of 14 start at 6 and
    // 20.
    int y = (height() - int(lines.size()) * metrics.height()) / 2;
    for (const QString& line : lines) {
        // Each line is shortened on its own with an ellipsis instead of wrapping, since a wrapped
        // line would need more height than sizeHint reserved.
        painter.drawText(QRect(textLeft, y, textWidth, metrics.height()),
                         Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(line, Qt::ElideRight, textWidth));
        y += metrics.height();
    }
}

} // namespace kestrany
