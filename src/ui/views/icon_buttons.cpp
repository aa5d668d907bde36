/*
 * Draws two flat icon buttons on top of QAbstractButton, which supplies the click, focus and
 * pressed state. Both follow one path: the constructor stores the look and creates a HoverFlag,
 * and paintEvent reads that flag to decide on a tint before it draws the icon. The square button
 * has a fixed size, while the labelled one computes its size from font and text, so sizeHint and
 * paintEvent must agree on the same paddings.
 */
#include "ui/views/icon_buttons.h"

#include "ui/views/app_theme.h"
#include "ui/views/hover_flag.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace kestrany {

namespace {

constexpr qreal kBoxRadius = 3;
constexpr int kLabelSize = 12;
constexpr int kPaddingX = 8;
constexpr int kIconGap = 6;
constexpr int kTextButtonHeight = 26;
constexpr qreal kTextButtonRadius = 4;
constexpr qreal kTextHoverOverlay = 0.08;

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

} // namespace

HoverIconButton::HoverIconButton(const QString& iconName, const QString& tooltip,
                                 std::optional<QColor> colour, QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName), colour_(colour), hover_(new HoverFlag(this)) {
    setToolTip(tooltip);
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

bool HoverIconButton::isHovered() const {
    return hover_->value();
}

QColor HoverIconButton::iconColour() const {
    // Without a colour of its own the button looks up the palette on each call, so the icon
    // follows a change of theme.
    return colour_.value_or(paletteOf(this).textSecondary);
}

QColor HoverIconButton::fillColour() const {
    return isHovered() ? withAlpha(AppColours::accent, kHoverTint) : QColor(Qt::transparent);
}

void HoverIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fillColour());
        painter.drawRoundedRect(QRectF(rect()), kBoxRadius, kBoxRadius);
    }
    paintMaterialIcon(painter, QRectF(rect()), iconName_, iconColour(), kIconSize);
}

IconTextButton::IconTextButton(const QString& iconName, const QString& label, QColor colour,
                               QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName), colour_(colour), hover_(new HoverFlag(this)) {
    setText(label);
    setFont(appFont(kLabelSize, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconTextButton::setLabel(const QString& label) {
    if (label == text())
        return;
    setText(label);
    // The size hint depends on the text, so the layout has to ask for it again; the early return
    // above spares that work for an unchanged label.
    updateGeometry();
    update();
}

bool IconTextButton::isHovered() const {
    return hover_->value();
}

QSize IconTextButton::sizeHint() const {
    // Rounded up so the last glyph is not cut: an advance of 41.2 counts as 42, and the whole
    // button is then 8 + 16 + 6 + 42 + 8 = 80 wide.
    const int textWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    return {kPaddingX + kIconSize + kIconGap + textWidth + kPaddingX, kTextButtonHeight};
}

void IconTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered() || isDown()) {
        painter.setPen(Qt::NoPen);
        // A pressed button gets one and a half times the hover tint, 0.12 instead of 0.08.
        painter.setBrush(withAlpha(colour_, kTextHoverOverlay * (isDown() ? 1.5 : 1.0)));
        painter.drawRoundedRect(QRectF(rect()), kTextButtonRadius, kTextButtonRadius);
    }
    // Centred vertically: at the hinted height of 26 the icon starts at (26 - 16) / 2 = 5.
    const QRectF icon(kPaddingX, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    paintMaterialIcon(painter, icon, iconName_, colour_, kIconSize);
    painter.setFont(font());
    painter.setPen(colour_);
    painter.drawText(QRectF(icon.right() + kIconGap, 0, width(), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace kestrany
