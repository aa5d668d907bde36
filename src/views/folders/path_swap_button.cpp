/*
 * Paints a fixed-size button and runs its action when a left press is followed by a left release
 * inside the box. The background and the icon colour are blended from the same hover progress, so
 * they fade in step. pressed_ links the press to the release and is dropped when the pointer
 * leaves.
 */
#include "views/folders/path_swap_button.h"

#include "ui/views/hover_flag.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QMouseEvent>
#include <QPainter>

namespace kestrany {

PathSwapButton::PathSwapButton(std::function<void()> onTap, const QString& toolTip, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), hover_(new HoverFlag(this, kHoverFade)) {
    setToolTip(toolTip);
    // The button shows just an icon, so the tooltip text also serves as its name for screen
    // readers.
    setAccessibleName(toolTip);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
}

void PathSwapButton::click() {
    if (onTap_)
        onTap_();
}

bool PathSwapButton::isHovered() const {
    return hover_->value();
}

QColor PathSwapButton::backgroundColour() const {
    const AppPalette& palette = paletteOf(this);
    return hoverBlend(palette.backgroundDeep, palette.surfaceRaised, hover_->progress());
}

QColor PathSwapButton::iconColour() const {
    const AppPalette& palette = paletteOf(this);
    return hoverBlend(palette.textSecondary, palette.accent, hover_->progress());
}

void PathSwapButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void PathSwapButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before the action runs; click() comes last, so this handler uses no member after the
    // action returns.
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint()))
        click();
}

void PathSwapButton::leaveEvent(QEvent* event) {
    pressed_ = false;
    QWidget::leaveEvent(event);
}

void PathSwapButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColour());
    painter.fillRect(QRect(0, 0, 1, height()), palette.border);
    // The last pixel column, x 39 of a 40 px box; drawn after the background, which would
    // otherwise cover it.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), palette.border);
    paintMaterialIcon(painter, QRectF(rect()), QStringLiteral("swap_horiz"), iconColour(),
                      kIconPixels);
}

} // namespace kestrany
