/*
 * Shows a path on one line, dropping characters from its start until the rest fits, or a
 * placeholder when the path is empty. The free functions measure and fit text; the widget calls
 * them with its scaled font. Setters store a value and go through changed, which redoes an
 * existing layout, while the first layout comes from resizeEvent. Painting only draws the stored
 * layout, so whatever affects the text must pass through relayout before it shows.
 */
#include "ui/views/elided_path_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace kestrany {

namespace {

const QString ellipsis = QStringLiteral(u"\u2026");

// The direction is fixed so that a path beginning with right-to-left letters is still laid out
// from the left.
QTextOption oneLineOption(bool wrap) {
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return option;
}

} // namespace

// No line width is set, so endLayout lays the line out without a limit; the natural width is
// therefore read only afterwards.
qreal measurePathText(const QString& text, const QFont& font) {
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    layout.setTextOption(oneLineOption(false));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.naturalTextWidth() : 0;
}

QString fitPathText(const QString& path, qreal width,
                    const std::function<qreal(const QString&)>& measure) {
    if (path.isEmpty())
        return QString();
    if (measure(path) <= width)
        return path;
    if (measure(ellipsis) > width)
        return QString();
    // Binary search for the first position whose tail fits after the ellipsis:
    // the tail from lo never fits, the one from hi always does.
    qsizetype lo = 0;
    // The end of the path means an empty tail, which the ellipsis check above has shown to fit.
    // With every character 10 wide, "a/bc.txt" in 50 tries 4 (50, fits), 2 (70) and 3 (60), and
    // stops at hi = 4 with "….txt".
    qsizetype hi = path.size();
    while (lo < hi - 1) {
        const qsizetype mid = (lo + hi) / 2;
        if (measure(ellipsis + path.mid(mid)) > width)
            lo = mid;
        else
            hi = mid;
    }
    // Never start the tail inside a surrogate pair: half a character draws as garbage.
    if (hi < path.size() && path.at(hi).isLowSurrogate())
        ++hi;
    return ellipsis + path.mid(hi);
}

QString fitPathText(const QString& path, qreal width, const QFont& font) {
    return fitPathText(path, width,
                       [&font](const QString& text) { return measurePathText(text, font); });
}

ElidedPathText::ElidedPathText(const QString& text, const TextStyle& style,
                               const QString& placeholder,
                               std::optional<TextStyle> placeholderStyle, qreal textScale,
                               QWidget* parent)
    : QWidget(parent), text_(text), style_(style), placeholder_(placeholder),
      placeholderStyle_(placeholderStyle.value_or(style)),
      placeholderStyleGiven_(placeholderStyle.has_value()), textScale_(textScale) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

ElidedPathText::~ElidedPathText() = default;

void ElidedPathText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    changed();
}

// A placeholder without its own style follows the main one, so it is updated here as well.
void ElidedPathText::setStyle(const TextStyle& style) {
    if (style.font == style_.font && style.colour == style_.colour)
        return;
    style_ = style;
    if (!placeholderStyleGiven_)
        placeholderStyle_ = style;
    changed();
}

void ElidedPathText::setPlaceholder(const QString& placeholder) {
    if (placeholder == placeholder_)
        return;
    placeholder_ = placeholder;
    changed();
}

void ElidedPathText::setPlaceholderStyle(std::optional<TextStyle> placeholderStyle) {
    const TextStyle next = placeholderStyle.value_or(style_);
    // Recorded before the early return: a given style equal to the current one changes nothing on
    // screen, but must stop later setStyle calls from overwriting it.
    placeholderStyleGiven_ = placeholderStyle.has_value();
    if (next.font == placeholderStyle_.font && next.colour == placeholderStyle_.colour)
        return;
    placeholderStyle_ = next;
    changed();
}

void ElidedPathText::setTextScale(qreal textScale) {
    if (textScale == textScale_)
        return;
    textScale_ = textScale;
    changed();
}

// A font sized in points reports a pixel size of -1, so each kind is scaled in its own unit. Pixel
// sizes are rounded and kept at 1 or more: 13 at 1.5 gives 19.5, hence 20.
QFont ElidedPathText::scaled(const QFont& font) const {
    QFont result = font;
    if (textScale_ != 1.0) {
        if (font.pixelSize() > 0)
            result.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * textScale_))));
        else
            result.setPointSizeF(font.pointSizeF() * textScale_);
    }
    return result;
}

const TextStyle& ElidedPathText::shownStyle() const {
    return text_.isEmpty() ? placeholderStyle_ : style_;
}

qreal ElidedPathText::measurePathText(const QString& text) const {
    return kestrany::measurePathText(text, scaled(style_.font));
}

QString ElidedPathText::fitPathText(qreal width) const {
    return kestrany::fitPathText(text_, width, scaled(style_.font));
}

// Asks for the width of the whole text, not the elided one; otherwise a label once squeezed would
// never ask for its room back.
QSize ElidedPathText::sizeHint() const {
    const QFont font = scaled(shownStyle().font);
    const QString natural = text_.isEmpty() ? placeholder_ : text_;
    return {int(std::ceil(kestrany::measurePathText(natural, font))),
            int(std::ceil(QFontMetricsF(font).height()))};
}

// A zero minimum width lets the layout shrink the label below its text, which is what brings the
// elision into play.
QSize ElidedPathText::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void ElidedPathText::changed() {
    updateGeometry();
    if (layout_) // before the first layout there is nothing to redo
        relayout();
    update();
}

void ElidedPathText::resizeEvent(QResizeEvent*) {
    relayout();
}

// Must run after each change of text, style, scale or width, since paintEvent uses the result as
// it stands.
void ElidedPathText::relayout() {
    const qreal width = this->width();
    const bool showPath = !text_.isEmpty();
    displayText_ = showPath ? fitPathText(width) : placeholder_;
    // One painter per layout: the previous one goes before the next is made.
    layout_.reset();
    layout_ = std::make_unique<QTextLayout>(displayText_, scaled(shownStyle().font));
    // The fitted path already fits; a placeholder too wide for the box is broken
    // at the width and only its first line is drawn.
    layout_->setTextOption(oneLineOption(!showPath));
    layout_->beginLayout();
    // Only one line is ever created, so the rest of a wrapped placeholder is not laid out at all.
    QTextLine line = layout_->createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout_->endLayout();
}

void ElidedPathText::paintEvent(QPaintEvent*) {
    // Also covers a paint before the first layout, and a box too narrow even for the ellipsis.
    if (!layout_ || layout_->lineCount() == 0 || displayText_.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(shownStyle().colour);
    layout_->lineAt(0).draw(&painter, QPointF(0, 0));
}

} // namespace kestrany
