/*
 * Draws a small toggle whose colours fade between states. The active, disabled and hovered flags
 * select a target set of colours; each change of a flag first records the colours on screen, then
 * starts an animation that repaints while the two sets are mixed. Mouse and keyboard input both
 * end in one tap routine that calls the owner's action. A tap does not change the active flag, so
 * the chip lights up only when its owner says so.
 */
#include "views/text/bars/option_chip.h"

#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

namespace kestrany {

namespace {

// Layout in logical pixels.
constexpr int kLabelPixels = 11;
constexpr int kPaddingX = 7;
constexpr int kHeight = 22;
constexpr int kIconPixels = 13;
// Together with kIconPixels this adds 14 pixels to the width of a chip that has an icon.
constexpr int kIconGap = 1;
constexpr qreal kRadius = 4;
// The state change fades over the hover duration the views share.
constexpr int kFadeMs = 100;

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

// Linear in each channel: t = 0 gives from and t = 1 gives to. Halfway from transparent to an
// accent at alpha 0.12, the result is the accent's own hue at alpha 0.06.
QColor mix(const QColor& from, const QColor& to, qreal t) {
    // A transparent end takes the other end's hue so the fade does not pass through black.
    const QColor a = from.alpha() == 0 ? withAlpha(to, 0) : from;
    const QColor b = to.alpha() == 0 ? withAlpha(from, 0) : to;
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

// The order of the tests is the precedence. A disabled chip ignores hovering, and on an active one
// hovering only strengthens the fill from 0.12 to 0.2.
ChipColours optionChipColours(const AppPalette& palette, bool active, bool disabled, bool hovered) {
    if (disabled)
        return {withAlpha(palette.textMuted, 0.4), withAlpha(palette.border, 0.2),
                QColor(Qt::transparent)};
    if (active)
        return {palette.accent, withAlpha(palette.accent, 0.7),
                withAlpha(palette.accent, hovered ? 0.2 : 0.12)};
    if (hovered)
        return {palette.text, withAlpha(palette.border, 0.8), palette.surfaceRaised};
    return {palette.textSecondary, withAlpha(palette.border, 0.4), QColor(Qt::transparent)};
}

OptionChip::OptionChip(const QString& label, const QString& tooltip, std::function<void()> onTap,
                       QWidget* parent)
    : QWidget(parent), label_(label), onTap_(std::move(onTap)), fade_(new QVariantAnimation(this)) {
    setToolTip(tooltip);
    setAccessibleName(label);
    // Reachable with the Tab key, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fade_->setDuration(kFadeMs);
    // The animated value is used directly as the mixing factor t, so it has to run from 0 to 1.
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    fadeFrom_ = optionChipColours(paletteOf(this), active_, disabled_, hovered_);
}

void OptionChip::setLabel(const QString& label) {
    if (label == label_)
        return;
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

// restyle must come before the flag is changed, because it reads the colours of the old state. The
// other way round the fade would start at its own target and the change would jump. The repaint it
// requests is only queued, so it already sees the new flag.
void OptionChip::setActive(bool active) {
    if (active == active_)
        return;
    restyle();
    active_ = active;
}

void OptionChip::setChipDisabled(bool disabled) {
    if (disabled == disabled_)
        return;
    restyle();
    disabled_ = disabled;
    // Forgets a press begun before the change, so its release cannot count as a tap.
    pressed_ = false;
    setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void OptionChip::setTrailingIcon(const QString& iconName) {
    trailingIcon_ = iconName;
    updateGeometry();
    update();
}

QFont OptionChip::labelFont() const {
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(kLabelPixels);
    font.setWeight(isOn() ? QFont::Bold : QFont::Normal);
    return font;
}

QSize OptionChip::sizeHint() const {
    // Measured in bold so that switching the chip on does not move its neighbours.
    QFont bold = labelFont();
    bold.setWeight(QFont::Bold);
    // A bold text 40.2 pixels wide gives 41 + 14 = 55, or 69 with an icon.
    int width = int(std::ceil(QFontMetricsF(bold).horizontalAdvance(label_))) + 2 * kPaddingX;
    if (!trailingIcon_.isEmpty())
        width += kIconGap + kIconPixels;
    return {width, kHeight};
}

void OptionChip::restyle() {
    // Read while the old fade may still be running: the new one then continues from the mixed
    // colours on screen. After stop() this would return the old target instead.
    fadeFrom_ = shownColours();
    fade_->stop();
    fade_->start();
    update();
}

ChipColours OptionChip::shownColours() const {
    // Worked out anew on each call, so a changed palette shows at the next repaint without any
    // stored colours to refresh.
    const ChipColours target = optionChipColours(paletteOf(this), active_, disabled_, hovered_);
    if (fade_->state() != QAbstractAnimation::Running)
        return target;
    const qreal t = fade_->currentValue().toReal();
    return {mix(fadeFrom_.label, target.label, t), mix(fadeFrom_.outline, target.outline, t),
            mix(fadeFrom_.fill, target.fill, t)};
}

void OptionChip::paintEvent(QPaintEvent*) {
    const ChipColours colours = shownColours();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, kRadius, kRadius);
    if (colours.fill.alpha() > 0)
        painter.fillPath(outline, colours.fill);
    painter.setPen(QPen(colours.outline, 1));
    painter.drawPath(outline);

    painter.setFont(labelFont());
    painter.setPen(colours.label);
    // The space kept here matches sizeHint: at a width of 69 the label spans 7 to 48 and the icon
    // starts at 69 - 7 - 13 = 49, one gap pixel later.
    const int iconWidth = trailingIcon_.isEmpty() ? 0 : kIconGap + kIconPixels;
    const QRectF labelBox(kPaddingX, 0, width() - 2 * kPaddingX - iconWidth, height());
    painter.drawText(labelBox, Qt::AlignCenter, label_);
    if (!trailingIcon_.isEmpty()) {
        const QRectF iconBox(width() - kPaddingX - kIconPixels, (height() - kIconPixels) / 2.0,
                             kIconPixels, kIconPixels);
        paintMaterialIcon(painter, iconBox, trailingIcon_, colours.label, kIconPixels);
    }
}

// The only place that runs the action, so the test for a disabled chip here covers the keyboard as
// well as the mouse.
void OptionChip::tap() {
    if (disabled_ || !onTap_)
        return;
    // A copy: the action may replace this chip's action or rebuild the bar.
    const std::function<void()> action = onTap_;
    action();
}

void OptionChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !disabled_) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Taps only if the press began on this chip and the pointer is still inside it. The press is
// cleared on any release, so dragging off and letting go cancels it.
void OptionChip::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (event->button() == Qt::LeftButton && wasPressed &&
        rect().contains(event->position().toPoint())) {
        event->accept();
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// On a disabled chip these keys are still accepted, but tap then does nothing.
void OptionChip::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        event->accept();
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OptionChip::setHovered(bool hovered) {
    if (hovered == hovered_)
        return;
    // Before the assignment, as in setActive; the test above keeps a repeated value from
    // restarting the fade.
    restyle();
    hovered_ = hovered;
}

void OptionChip::enterEvent(QEnterEvent* event) {
    if (!disabled_)
        setHovered(true);
    QWidget::enterEvent(event);
}

void OptionChip::leaveEvent(QEvent* event) {
    if (!disabled_)
        setHovered(false);
    QWidget::leaveEvent(event);
}

} // namespace kestrany
