/*
 * Draws a small icon button whose look depends on whether an action is set and on how far the
 * hover fade has got. The delayed tooltip is offered events first; a left press is then remembered
 * in pressed_, and a left release inside the box runs the action through click(). paintEvent()
 * takes its colours from the public colour getters, so they report what is drawn.
 */
#include "views/folders/folder_tool_icon_button.h"

#include "ui/views/delayed_tooltip.h"
#include "ui/views/hover_flag.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

namespace kestrany {

namespace {

// Scales the alpha the colour already has: a colour at 0.5 scaled by 0.18 ends at 0.09.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

} // namespace

FolderToolIconButton::FolderToolIconButton(const QString& iconName, const QString& tooltip,
                                           std::function<void()> onPressed,
                                           std::optional<QColor> colour, int size, QWidget* parent)
    : QWidget(parent), iconName_(iconName), tooltip_(tooltip), colour_(colour), size_(size),
      delayedTooltip_(std::make_unique<DelayedTooltip>(kTooltipDelay, [this] { showTooltip(); })),
      hover_(new HoverFlag(this, kHoverFade)) {
    setFixedSize(sizeHint());
    setAccessibleName(tooltip);
    setOnPressed(std::move(onPressed));
}

FolderToolIconButton::~FolderToolIconButton() = default;

// An empty function disables the button, since isActionable() looks at nothing else; the repaint
// is needed because the icon colour depends on it.
void FolderToolIconButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    setCursor(onPressed_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void FolderToolIconButton::setTooltipText(const QString& tooltip) {
    tooltip_ = tooltip;
    setAccessibleName(tooltip);
}

bool FolderToolIconButton::isHovered() const {
    return hover_->value();
}

int FolderToolIconButton::iconPixels() const {
    // The default size of 20 gives 14.4, rounded to 14.
    return int(std::lround(size_ * kIconScale));
}

QSize FolderToolIconButton::sizeHint() const {
    return {kWidth, size_};
}

QColor FolderToolIconButton::hoverColour() const {
    return colour_.value_or(AppColours::accent);
}

qreal FolderToolIconButton::hoverProgress() const {
    // Pinned to 0 without an action, so hovering a disabled button does not move the fade of its
    // fill and outline.
    return isActionable() ? hover_->progress() : 0;
}

QColor FolderToolIconButton::iconColour() const {
    const AppPalette& palette = paletteOf(this);
    if (!isActionable())
        return palette.textMuted;
    return isHovered() ? hoverColour() : palette.textSecondary;
}

QColor FolderToolIconButton::fillColour() const {
    return hoverFadeIn(withAlpha(hoverColour(), kFillAlpha), hoverProgress());
}

QColor FolderToolIconButton::borderColour() const {
    return hoverFadeIn(withAlpha(hoverColour(), kBorderAlpha), hoverProgress());
}

void FolderToolIconButton::click() {
    if (onPressed_)
        onPressed_();
}

void FolderToolIconButton::showTooltip() {
    // This runs after a delay, in which the button may have been hidden, left by the pointer or
    // given an empty tooltip.
    if (isVisible() && isHovered() && !tooltip_.isEmpty())
        QToolTip::showText(mapToGlobal(QPoint(0, height())), tooltip_, this);
}

bool FolderToolIconButton::event(QEvent* event) {
    if (delayedTooltip_ && delayedTooltip_->handle(*event))
        return true;
    // Forgetting the press here means a later release finds pressed_ false and runs nothing.
    if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
        pressed_ = false;
    return QWidget::event(event);
}

void FolderToolIconButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isActionable())
        return QWidget::mousePressEvent(event);
    delayedTooltip_->stop();
    pressed_ = true;
    event->accept();
}

void FolderToolIconButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint()))
        click();
}

void FolderToolIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = fillColour();
    // A fully transparent fill means the button is at rest, so the outline is skipped along with
    // it.
    if (fill.alpha() > 0) {
        painter.setPen(QPen(borderColour(), 1));
        painter.setBrush(fill);
        // The half-pixel inset centres the 1 px outline on whole pixels: a 20 px wide box is
        // outlined from 0.5 to 19.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
    paintMaterialIcon(painter, QRectF(rect()), iconName_, iconColour(), iconPixels());
}

} // namespace kestrany
