/*
 * Paints a small icon box whose colours fade as the mouse comes and goes, and runs one callback
 * when it is clicked. Enter and leave events start an animation whose value lands in hover_; each
 * change repaints, and paintEvent blends its background and icon colours by that amount. A left
 * press only sets pressed_; the release decides whether it was a click and goes through click(),
 * the same path that calling code can use.
 */
#include "shell/window/swap_sides_button.h"

#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace kestrany {

namespace {

// Blends alpha along with the colour channels. Adding 0.5 makes the cast round instead of
// truncate: 10 to 21 at 0.5 gives 15.5 and so 16.
QColor mix(const QColor& from, const QColor& to, qreal amount) {
    const auto channel = [amount](int a, int b) { return int(a + (b - a) * amount + 0.5); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()), channel(from.alpha(), to.alpha()));
}

} // namespace

SwapSidesButton::SwapSidesButton(std::function<void()> onPressed, const QString& toolTip,
                                 QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)), animation_(new QVariantAnimation(this)) {
    setToolTip(toolTip);
    setFixedSize(kSwapSidesButtonWidth, kSwapSidesButtonHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    animation_->setDuration(kSwapSidesHoverMs);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hover_ = value.toReal();
        update();
    });
}

QSize SwapSidesButton::sizeHint() const {
    return {kSwapSidesButtonWidth, kSwapSidesButtonHeight};
}

void SwapSidesButton::click() {
    if (onPressed_)
        onPressed_();
}

void SwapSidesButton::animateHover(qreal target) {
    animation_->stop();
    animation_->setStartValue(hover_);
    animation_->setEndValue(target);
    animation_->start();
}

void SwapSidesButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    animateHover(1);
}

void SwapSidesButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    pressed_ = false;
    animateHover(0);
}

void SwapSidesButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void SwapSidesButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // A press dragged outside and released there is no click. The state is reset before click()
    // runs, so the callback meets a button at rest.
    const bool clicked = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (clicked)
        click();
}

void SwapSidesButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), mix(palette.backgroundDeep, palette.surfaceRaised, hover_));
    painter.fillRect(QRect(0, 0, 1, height()), palette.border);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), palette.border);
    paintMaterialIcon(painter, QRectF(rect()), QStringLiteral("swap_horiz"),
                      mix(palette.textSecondary, palette.accent, hover_), kSwapSidesIconSize);
}

} // namespace kestrany
