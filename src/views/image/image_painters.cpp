/*
 * Fits images into a panel and paints them, either one image laid over another or a difference
 * image brightened by a factor. Both painters take their box from the same letterbox calculation,
 * paint nothing when it is empty, and save and restore the painter around their changes. No state
 * is kept between calls, so the brightened copy is computed anew at each paint.
 */
#include "views/image/image_painters.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace kestrany {

QRectF letterboxRect(QSizeF panel, double imageWidth, double imageHeight) {
    if (imageWidth <= 0 || imageHeight <= 0 || panel.width() <= 0 || panel.height() <= 0)
        return {};
    // An image wider in proportion than the panel fills its width, any other fills its height: 100
    // × 100 in a 200 × 100 panel becomes 100 × 100 at x = 50.
    const double aspect = imageWidth / imageHeight;
    QSizeF size;
    if (aspect > panel.width() / panel.height())
        size = QSizeF(panel.width(), panel.width() / aspect);
    else
        size = QSizeF(aspect * panel.height(), panel.height());
    return QRectF(QPointF((panel.width() - size.width()) / 2, (panel.height() - size.height()) / 2),
                  size);
}

void paintImageOverlay(QPainter& painter, const QRectF& panel, const QImage& left,
                       const QImage& right, double opacity, QPointF offset) {
    if (left.isNull())
        return;
    const QRectF leftBox =
        letterboxRect(panel.size(), left.width(), left.height()).translated(panel.topLeft());
    if (leftBox.isEmpty())
        return;
    painter.save();
    // The right image uses this scale too, so the two stay comparable in size: if a left image 100
    // wide fills 200, a right one 50 wide is drawn 100 wide.
    const double scale = leftBox.width() / left.width();
    // Enlarged images show their pixels as blocks, the differences being
    // what the user looks for; reduced ones are smoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
    painter.drawImage(leftBox, left);
    if (!right.isNull()) {
        const QSizeF size(right.width() * scale, right.height() * scale);
        const QPointF centre = panel.center() + offset;
        const QRectF rightBox(centre - QPointF(size.width() / 2, size.height() / 2), size);
        const int alpha = std::clamp(int(std::lround(opacity * 255)), 0, 255);
        painter.setOpacity(alpha / 255.0);
        painter.drawImage(rightBox, right);
    }
    painter.restore();
}

QImage intensifiedImage(const QImage& image, double intensity) {
    if (intensity == 1.0 || image.isNull())
        return image;
    // One rounded and saturated result per byte value keeps floating point out of the pixel loop;
    // at intensity 4, 50 gives 200 and 100 gives 255.
    std::array<uchar, 256> table{};
    for (int value = 0; value < 256; ++value)
        table[size_t(value)] = uchar(std::clamp(int(std::lround(value * intensity)), 0, 255));
    // This format fixes the byte order as red, green, blue, alpha, so bytes 0 to 2 are the colours
    // and byte 3 stays untouched.
    QImage out = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < out.height(); ++y) {
        uchar* line = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            uchar* pixel = line + x * 4;
            pixel[0] = table[pixel[0]];
            pixel[1] = table[pixel[1]];
            pixel[2] = table[pixel[2]];
        }
    }
    return out;
}

void paintImageHeatmap(QPainter& painter, const QRectF& panel, const QImage& difference,
                       double intensity) {
    if (difference.isNull())
        return;
    const QRectF box = letterboxRect(panel.size(), difference.width(), difference.height())
                           .translated(panel.topLeft());
    if (box.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, box.width() < difference.width());
    painter.drawImage(box, intensifiedImage(difference, intensity));
    painter.restore();
}

} // namespace kestrany
