/*
 * Paints the fold bar and implements the gutter button, whose look follows from its action, its
 * optional colour and the pointer. The action decides whether the button is enabled, the enter and
 * leave events keep the hover flag, and paintEvent derives box and icon from these at each paint.
 * Setters therefore store a value and ask for a repaint.
 */
#include "views/text/hover_controls.h"

#include "ui/views/app_theme.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QEnterEvent>
#include <QPainter>
#include <QRectF>
#include <cmath>

namespace kestrany {

namespace {

constexpr double kActiveFillOpacity = 0.18;
constexpr double kActiveOutlineOpacity = 0.5;
constexpr double kCornerRadius = 2;
constexpr double kIconScale = 0.72;

// Multiplies the alpha the colour already has: 0.5 at opacity 0.18 becomes 0.09.
QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

} // namespace

void paintFoldBar(QPainter& painter, const QRectF& bar, const QString& text, bool hovered,
                  const AppPalette& palette) {
    painter.save();
    painter.fillRect(bar, hovered ? palette.surfaceRaised : palette.backgroundDeep);
    QFont font = appFont(int(kFoldBarTextSize));
    font.setItalic(true);
    painter.setFont(font);
    painter.setPen(palette.textMuted);
    painter.drawText(bar, Qt::AlignCenter, text);
    painter.restore();
}

GutterIconButton::GutterIconButton(const QString& iconName, const QString& tooltip,
                                   std::function<void()> onTap, std::optional<QColor> colour,
                                   int size, QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName), onTap_(std::move(onTap)),
      colour_(std::move(colour)), size_(size) {
    setToolTip(tooltip);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // Reads onTap_ at the time of the click, so setOnTap needs no new connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_)
            onTap_();
    });
    applyEnabled();
}

void GutterIconButton::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    applyEnabled();
}

void GutterIconButton::setIconName(const QString& iconName) {
    iconName_ = iconName;
    update();
}

void GutterIconButton::setColour(std::optional<QColor> colour) {
    colour_ = std::move(colour);
    update();
}

void GutterIconButton::setRestColour(std::optional<QColor> colour) {
    restColour_ = std::move(colour);
    update();
}

// Must run after each change of onTap_, since the enabled state and cursor derive from it. Losing
// the action also ends the hover, or isActive() would keep the box lit on a disabled button.
void GutterIconButton::applyEnabled() {
    const bool enabled = bool(onTap_);
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!enabled && hovered_) {
        hovered_ = false;
        update();
    }
}

QColor GutterIconButton::effectiveColour() const {
    return colour_.value_or(AppColours::accent);
}

// Disabled comes first: a button with a colour but no action still gets its coloured box, yet its
// icon is muted.
QColor GutterIconButton::iconColour() const {
    const AppPalette& palette = paletteOf(this);
    if (!isEnabled())
        return palette.textMuted;
    return isActive() ? effectiveColour() : restColour_.value_or(palette.textSecondary);
}

QSize GutterIconButton::sizeHint() const {
    // At least as wide as high: size 18 gives 20 x 20, size 24 gives 24 x 20.
    return {std::max(kHeight, size_), kHeight};
}

void GutterIconButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (isEnabled() && !hovered_) {
        hovered_ = true;
        update();
    }
}

void GutterIconButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (hovered_) {
        hovered_ = false;
        update();
    }
}

void GutterIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isActive()) {
        const QColor colour = effectiveColour();
        painter.setPen(QPen(withOpacity(colour, kActiveOutlineOpacity), 1));
        painter.setBrush(withOpacity(colour, kActiveFillOpacity));
        painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
    }
    // The default size 18 gives 12.96, rounded to 13 px.
    const int iconSize = int(std::lround(size_ * kIconScale));
    paintMaterialIcon(painter, QRectF(rect()), iconName_, iconColour(), iconSize);
}

} // namespace kestrany
