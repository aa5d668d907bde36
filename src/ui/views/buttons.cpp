/*
 * Measures and paints three push-button kinds on one base class. The base keeps the action and
 * ties the enabled state to it, so the paint methods need only ask isEnabled to choose between
 * live and greyed colours. Each constructor sets the button's font, which sizeHint and paintEvent
 * both read, so measured and painted text agree. Painting goes from back to front: fill or
 * overlay, then outline and content where the kind has them, and the focus ring last so that
 * nothing covers it.
 */
#include "ui/views/buttons.h"

#include "ui/views/app_theme.h"
#include "ui/views/hover_flag.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kestrany {

namespace {

// Layout of the buttons, in logical pixels.
constexpr int minHeight = 36;
constexpr int primaryMinimumWidth = 64;
constexpr int primaryPaddingX = 16;
constexpr int smallPaddingX = 12; // text and outlined buttons
constexpr int paddingY = 8;
constexpr int primaryLabelSize = 14;
constexpr int smallLabelSize = 12;
constexpr int iconPixels = 14;
constexpr int iconGap = 8;
constexpr qreal primaryRadius = 4;
constexpr qreal textRadius = 4;
constexpr qreal outlinedRadius = 5;

// Interaction overlays on the button's foreground colour.
constexpr qreal hoverOverlay = 0.08;
constexpr qreal pressedOverlay = 0.12;
constexpr qreal disabledForeground = 0.38;
constexpr qreal disabledFill = 0.12;

// Scales the colour's own alpha instead of replacing it, so a translucent colour stays in
// proportion: alpha 0.5 with 0.12 gives 0.06.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

// Rounds up because size hints are whole pixels: an advance of 40.2 needs 41, and 40 could clip
// the last glyph.
int textWidth(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

int lineHeight(const QFont& font) {
    return int(std::ceil(QFontMetricsF(font).height()));
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

} // namespace

// The hover flag is a child of the button, so Qt deletes it with the button. It requests the
// repaint when the pointer enters or leaves.
AppButtonBase::AppButtonBase(const QString& label, ButtonAction onPressed, QWidget* parent)
    : QAbstractButton(parent), hover_(new HoverFlag(this)) {
    setText(label);
    // Strong focus accepts both Tab and clicks, which is why having focus alone is not enough to
    // show the ring.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Connected once, and the action is looked up at click time, so setOnPressed can replace it
    // without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_)
            onPressed_();
    });
    // Goes through the setter so that a button built without an action starts out disabled.
    setOnPressed(std::move(onPressed));
}

// The size policy is fixed, so a longer label gets its room only when the layout asks sizeHint
// again.
void AppButtonBase::setLabel(const QString& label) {
    if (label == text())
        return;
    setText(label);
    updateGeometry();
    update();
}

void AppButtonBase::setOnPressed(ButtonAction onPressed) {
    onPressed_ = std::move(onPressed);
    setEnabled(bool(onPressed_));
}

bool AppButtonBase::isHovered() const {
    return hover_->value();
}

// Qt keeps this attribute on the top-level window, not on the focused widget, hence the call to
// window().
bool AppButtonBase::showsFocusRing() const {
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

// ---- PrimaryButton

PrimaryButton::PrimaryButton(const QString& label, ButtonAction onPressed, QWidget* parent)
    : AppButtonBase(label, std::move(onPressed), parent) {
    setFont(appFont(primaryLabelSize, QFont::Medium));
}

// A label 20 px wide needs 20 + 32 = 52 and is raised to 64; one of 60 px gives 92. A 17 px line
// needs 33 in height and is raised to 36.
QSize PrimaryButton::sizeHint() const {
    return {std::max(primaryMinimumWidth, textWidth(font(), text()) + 2 * primaryPaddingX),
            std::max(minHeight, lineHeight(font()) + 2 * paddingY)};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    const QColor onPrimary(0, 0, 0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // The overlay is a second translucent layer on the accent. Pressed is tested before hovered
    // because a button held down by the mouse is normally hovered too, and only one overlay should
    // show.
    if (isEnabled()) {
        fillRounded(painter, box, primaryRadius, AppColours::accent);
        if (isDown())
            fillRounded(painter, box, primaryRadius, withAlpha(onPrimary, pressedOverlay));
        else if (isHovered())
            fillRounded(painter, box, primaryRadius, withAlpha(onPrimary, hoverOverlay));
    } else {
        fillRounded(painter, box, primaryRadius, withAlpha(palette.text, disabledFill));
    }
    painter.setFont(font());
    painter.setPen(isEnabled() ? onPrimary : withAlpha(palette.text, disabledForeground));
    // Only the sides are inset; the full height is kept so that the label centres vertically on
    // the whole button.
    painter.drawText(box.adjusted(primaryPaddingX, 0, -primaryPaddingX, 0),
                     Qt::AlignCenter | Qt::TextSingleLine, text());
    // Naming the accent as the surface asks for the white ring, as one in the accent would vanish
    // against this fill.
    if (showsFocusRing())
        paintFocusRing(painter, box, AppColours::accent);
}

// ---- AppTextButton

AppTextButton::AppTextButton(const QString& label, ButtonAction onPressed,
                             std::optional<QColor> colour, std::optional<QFont::Weight> weight,
                             QWidget* parent)
    : AppButtonBase(label, std::move(onPressed), parent), colour_(colour),
      weight_(weight.value_or(QFont::Medium)) { // Medium is the toolkit's usual button weight
    // labelFont reads weight_, so this has to wait until the members are initialised.
    setFont(labelFont());
}

QFont AppTextButton::labelFont() const {
    return appFont(smallLabelSize, weight_);
}

// The default is looked up on each call and not stored, so a button without its own colour follows
// a palette change.
QColor AppTextButton::effectiveColour() const {
    return colour_.value_or(paletteOf(this).textSecondary);
}

// Unlike the primary button there is no minimum width: a 30 px label gives 30 + 24 = 54.
QSize AppTextButton::sizeHint() const {
    return {textWidth(font(), text()) + 2 * smallPaddingX,
            std::max(minHeight, lineHeight(font()) + 2 * paddingY)};
}

// When idle or disabled nothing is filled, so whatever lies behind the button shows through.
void AppTextButton::paintEvent(QPaintEvent*) {
    const QColor colour = effectiveColour();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (isEnabled() && isDown())
        fillRounded(painter, box, textRadius, withAlpha(colour, pressedOverlay));
    else if (isEnabled() && isHovered())
        fillRounded(painter, box, textRadius, withAlpha(colour, hoverOverlay));
    painter.setFont(font());
    // A disabled label fades the palette's text colour, even when the button was given a colour of
    // its own.
    painter.setPen(isEnabled() ? colour : withAlpha(paletteOf(this).text, disabledForeground));
    painter.drawText(box.adjusted(smallPaddingX, 0, -smallPaddingX, 0),
                     Qt::AlignCenter | Qt::TextSingleLine, text());
    if (showsFocusRing())
        paintFocusRing(painter, box, paletteOf(this).surface);
}

// ---- OutlinedIconButton

OutlinedIconButton::OutlinedIconButton(const QString& iconName, const QString& label,
                                       ButtonAction onPressed, std::optional<QColor> colour,
                                       QWidget* parent)
    : AppButtonBase(label, std::move(onPressed), parent), iconName_(iconName), colour_(colour) {
    setFont(appFont(smallLabelSize, QFont::Medium));
}

QColor OutlinedIconButton::effectiveColour() const {
    return colour_.value_or(paletteOf(this).textSecondary);
}

// A 50 px label gives 24 + 14 + 8 + 50 = 96. The taller of icon and text line sets the height
// before padding.
QSize OutlinedIconButton::sizeHint() const {
    return {2 * smallPaddingX + iconPixels + iconGap + textWidth(font(), text()),
            std::max(minHeight, std::max(iconPixels, lineHeight(font())) + 2 * paddingY)};
}

void OutlinedIconButton::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    // One colour serves icon and label, so both grey out together. The overlays below are drawn
    // only when enabled, where this is the effective colour.
    const QColor colour =
        isEnabled() ? effectiveColour() : withAlpha(palette.text, disabledForeground);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (isEnabled() && isDown())
        fillRounded(painter, box, outlinedRadius, withAlpha(colour, pressedOverlay));
    else if (isEnabled() && isHovered())
        fillRounded(painter, box, outlinedRadius, withAlpha(colour, hoverOverlay));
    // The 1 px outline lies inside the box: its centre line is half a pixel in.
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks with the inset: 4.5 at the centre line plus half the pen width gives an
    // outer corner of 5, matching the overlay's.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), outlinedRadius - 0.5,
                            outlinedRadius - 0.5);

    // Icon and label are centred together.
    const int contentWidth = iconPixels + iconGap + textWidth(font(), text());
    // In a 120 px box a 50 px label makes 72 px of content, so it starts at 24. In a box too
    // narrow for the content the start stays at the 12 px padding instead of moving off the left
    // edge.
    const qreal left = std::max<qreal>(smallPaddingX, (box.width() - contentWidth) / 2);
    const QRectF iconBox(left, (box.height() - iconPixels) / 2, iconPixels, iconPixels);
    paintMaterialIcon(painter, iconBox, iconName_, colour, iconPixels);
    painter.setFont(font());
    painter.setPen(colour);
    // The label gets what remains up to the right padding. Continuing the 120 px case, the icon
    // ends at 38, the label starts at 46 and has 108 - 46 = 62 px.
    const QRectF labelBox(iconBox.right() + iconGap, 0,
                          box.right() - smallPaddingX - iconBox.right() - iconGap, box.height());
    painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (showsFocusRing())
        paintFocusRing(painter, box, palette.surface);
}

} // namespace kestrany
