/*
 * Draws the brand's shapes as vectors: the gradient triangle, its badge, the two-tone wordmark,
 * the corner marks and the dot grid of the start page. The free paint functions take a box in the
 * painter's current coordinates, hold no state and give the painter back as they found it, so they
 * can be called in the middle of other drawing. The widgets call them from their paint events and
 * read palette colours there, so a repaint is enough to show a new theme. The triangle is
 * described once in design units, and logoMarkTransform fits it to any box.
 */
#include "shell/window/brand_marks.h"

#include "ui/views/app_theme.h"
#include "ui/views/palette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

// The mark's geometry, in design units of a 512 × 512 square.
constexpr qreal kDesignSize = 512;
// With the stroke's half width of 18 added, the mark covers x from 68 to 444 and y from 91 to 421,
// so it stays inside the design square. Moving a corner also moves the gradient, which is derived
// from these points.
constexpr QPointF kApex{256, 109};
constexpr QPointF kBottomLeft{86, 403};
constexpr QPointF kBottomRight{426, 403};
// The stroke rounds the triangle's corners and grows it by half its width.
constexpr qreal kStrokeWidth = 36;

// The gradient runs from the top-left corner of the triangle's bounding box at
// right angles to the box's other diagonal, so that its middle colour lies on
// that diagonal and its end colour passes through the bottom-right corner.
QLinearGradient logoGradient() {
    const qreal left = kBottomLeft.x();
    const qreal top = kApex.y();
    const qreal width = kBottomRight.x() - left; // 340
    const qreal height = kBottomLeft.y() - top;  // 294
    // A point dx, dy away from the top-left corner gets the colour at dx * a + dy * b. The
    // bottom-right corner gives 340/680 + 294/588 = 1, and the other two corners of the box give
    // 0.5 each.
    const qreal a = 1.0 / (2.0 * width);
    const qreal b = 1.0 / (2.0 * height);
    const qreal norm = a * a + b * b;
    // Dividing by norm turns that direction into the end point where the sum reaches 1, here about
    // (377, 445). It lies below the box because the gradient line is not the box's diagonal.
    QLinearGradient gradient(QPointF(left, top), QPointF(left + a / norm, top + b / norm));
    gradient.setColorAt(0.0, QColor(0xFF, 0xB0, 0x3A));
    gradient.setColorAt(0.5, QColor(0xF8, 0x50, 0x00));
    gradient.setColorAt(1.0, QColor(0xD6, 0x00, 0x6E));
    // The stroke reaches past the triangle's box, and padding continues the end colours there.
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

// Replaces the colour's alpha instead of multiplying it, so a colour that was already translucent
// loses its old value.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(float(opacity));
    return colour;
}

// The start page's dot grid.
constexpr qreal kDotSpacing = 28;
constexpr qreal kDotRadius = 1;

// LogoBadge: the mark's size and the badge's inner space.
constexpr int kBadgeMarkSize = 15;
constexpr int kBadgePaddingX = 7;
constexpr int kBadgePaddingY = 3;
constexpr qreal kBadgeRadius = 3;

// CornerMark: its box and its distance from the page's edges.
constexpr int kCornerBox = 20;
constexpr int kCornerInset = 20;
constexpr qreal kCornerStroke = 1.5;

const QString& wordmarkFirst() {
    static const QString text = QStringLiteral("KEST");
    return text;
}
const QString& wordmarkSecond() {
    static const QString text = QStringLiteral("RANY");
    return text;
}

} // namespace

QTransform logoMarkTransform(const QSizeF& box) {
    // The shorter side sets the scale, so the mark is never stretched. A box of 100 × 50 gives k =
    // 50/512 and offsets of 25 and 0, which centre the mark.
    const qreal k = std::min(box.width(), box.height()) / kDesignSize;
    QTransform transform;
    // The translation comes first because Qt applies the later scale to the points before it. The
    // offsets are therefore in box units and are not scaled themselves.
    transform.translate((box.width() - kDesignSize * k) / 2, (box.height() - kDesignSize * k) / 2);
    transform.scale(k, k);
    return transform;
}

void paintLogoMark(QPainter& painter, const QSizeF& box) {
    if (box.width() <= 0 || box.height() <= 0)
        return;
    painter.save();
    // Combined with the painter's present transform, not put in its place: LogoBadge moves the
    // origin by its padding before it calls this.
    painter.setTransform(logoMarkTransform(box), true);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QPainterPath triangle;
    triangle.moveTo(kApex);
    triangle.lineTo(kBottomLeft);
    triangle.lineTo(kBottomRight);
    // Closing the path makes the apex a rounded join like the other two corners; left open, it
    // would end in two flat caps.
    triangle.closeSubpath();

    const QBrush brush(logoGradient());
    // Fill and stroke share one brush in design units, so the colours run on without a seam where
    // they overlap.
    painter.fillPath(triangle, brush);
    painter.strokePath(triangle,
                       QPen(brush, kStrokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.restore();
}

void paintCornerMark(QPainter& painter, const QSizeF& box, const QColor& colour, bool top,
                     bool left) {
    const qreal w = box.width();
    const qreal h = box.height();
    // The corner where both strokes meet. In a 20 × 20 box with top and left both false it is (20,
    // 20), and the lines run to (0, 20) and (20, 0).
    const QPointF corner(left ? 0 : w, top ? 0 : h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The square caps carry both lines half a stroke beyond the corner, which fills the notch that
    // flat caps would leave.
    painter.setPen(QPen(colour, kCornerStroke, Qt::SolidLine, Qt::SquareCap));
    painter.drawLine(corner, QPointF(left ? w : 0, corner.y()));
    painter.drawLine(corner, QPointF(corner.x(), top ? h : 0));
    painter.restore();
}

QList<QPointF> startBackgroundDotCentres(const QSizeF& page) {
    // Both edges count: a page of 56 × 28 gets columns at 0, 28 and 56 and rows at 0 and 28, six
    // dots in all. An empty page of 0 × 0 still gets the one at the origin.
    QList<QPointF> centres;
    // Counting steps rather than adding 28 keeps the last column exact.
    for (int column = 0; column * kDotSpacing <= page.width(); ++column)
        for (int row = 0; row * kDotSpacing <= page.height(); ++row)
            centres.append(QPointF(column * kDotSpacing, row * kDotSpacing));
    return centres;
}

void paintStartBackground(QPainter& painter, const QSizeF& page, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const QPointF& centre : startBackgroundDotCentres(page))
        painter.drawEllipse(centre, kDotRadius, kDotRadius);
    painter.restore();
}

// A negative size becomes 0, and paintLogoMark then draws nothing.
LogoMark::LogoMark(int size, QWidget* parent) : QWidget(parent), size_(std::max(0, size)) {
    setFixedSize(size_, size_);
}

void LogoMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLogoMark(painter, QSizeF(size()));
}

LogoBadge::LogoBadge(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
}

QSize LogoBadge::sizeHint() const {
    // 15 + 2 * 7 by 15 + 2 * 3, that is 29 × 21. The constructor fixes the widget to this size, so
    // the mark drawn at the padding offset is centred.
    return QSize(kBadgeMarkSize + 2 * kBadgePaddingX, kBadgeMarkSize + 2 * kBadgePaddingY);
}

void LogoBadge::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The 1 px border lies inside the box, so its centre line is inset by half a pixel.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(palette.accent, 0.45), 1));
    painter.setBrush(withOpacity(palette.accent, 0.12));
    painter.drawRoundedRect(outline, kBadgeRadius, kBadgeRadius);
    painter.translate(kBadgePaddingX, kBadgePaddingY);
    paintLogoMark(painter, QSizeF(kBadgeMarkSize, kBadgeMarkSize));
}

Wordmark::Wordmark(int fontSize, qreal letterSpacing, QFont::Weight firstWeight, QWidget* parent)
    : QWidget(parent), fontSize_(fontSize), letterSpacing_(letterSpacing),
      firstWeight_(firstWeight) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont Wordmark::firstFont() const {
    QFont font = appFont(fontSize_, firstWeight_);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing_);
    return font;
}

QFont Wordmark::secondFont() const {
    QFont font = appFont(fontSize_, QFont::Light);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing_);
    return font;
}

QSize Wordmark::sizeHint() const {
    // Measured with the same fonts paintEvent draws with; the two must change together or the text
    // is cut off. Rounding up keeps a fractional advance from losing its last pixel column.
    const QFontMetricsF first(firstFont());
    const QFontMetricsF second(secondFont());
    const qreal width =
        first.horizontalAdvance(wordmarkFirst()) + second.horizontalAdvance(wordmarkSecond());
    const qreal height = std::max(first.height(), second.height());
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void Wordmark::paintEvent(QPaintEvent*) {
    const AppPalette& palette = paletteOf(this);
    QPainter painter(this);
    const QFont first = firstFont();
    const QFont second = secondFont();
    const QFontMetricsF firstMetrics(first);
    const QFontMetricsF secondMetrics(second);
    // Both halves share one baseline, as one line of text would.
    const qreal baseline = std::max(firstMetrics.ascent(), secondMetrics.ascent());
    painter.setFont(first);
    painter.setPen(palette.accent);
    painter.drawText(QPointF(0, baseline), wordmarkFirst());
    painter.setFont(second);
    painter.setPen(palette.textSecondary);
    // The second half starts at the first half's advance, which includes the letter spacing after
    // its last letter, so the gap between the halves matches the others.
    painter.drawText(QPointF(firstMetrics.horizontalAdvance(wordmarkFirst()), baseline),
                     wordmarkSecond());
}

CornerMark::CornerMark(bool top, bool left, QWidget* page) : QWidget(page), top_(top), left_(left) {
    setFixedSize(kCornerBox, kCornerBox);
    // Clicks on the mark's box go through to the page beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (page != nullptr)
        page->installEventFilter(this);
    place();
}

bool CornerMark::eventFilter(QObject* watched, QEvent* event) {
    // The page's size is already the new one when its resize event arrives, so place can read it
    // directly. Returning false lets the page handle the event as usual.
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return false;
}

void CornerMark::place() {
    const QWidget* page = parentWidget();
    if (page == nullptr)
        return;
    // Left and top marks stay at 20; the others follow the page's far edge. On a page 800 wide a
    // right mark sits at 800 - 20 - 20 = 760.
    const int x = left_ ? kCornerInset : page->width() - kCornerInset - kCornerBox;
    const int y = top_ ? kCornerInset : page->height() - kCornerInset - kCornerBox;
    move(x, y);
}

void CornerMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCornerMark(painter, QSizeF(size()), withOpacity(paletteOf(this).accent, 0.4), top_, left_);
}

} // namespace kestrany
