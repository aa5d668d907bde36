#pragma once

// Painting of the image compare page: the letterboxed left image with the right
// one laid over it, and the difference image as a heat map. Plain functions of
// a painter and a panel rectangle, so that tests can paint into an image.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace kestrany {

// The largest rectangle of the image's aspect that fits the panel, centred;
// images are scaled up as well as down. Empty for an empty image or panel.
QRectF letterboxRect(QSizeF panel, double imageWidth, double imageHeight);

// The left image letterboxed into the panel; the right image at the left
// image's scale, centred on the panel's centre plus offset, at
// round(opacity × 255) alpha (clamped to 0..255).
void paintImageOverlay(QPainter& painter, const QRectF& panel, const QImage& left,
                       const QImage& right, double opacity, QPointF offset);

// Every colour channel multiplied by intensity and saturated at 255; alpha
// kept. Intensity exactly 1 gives the image unchanged.
QImage intensifiedImage(const QImage& image, double intensity);

// The difference image letterboxed into the panel, through intensifiedImage.
void paintImageHeatmap(QPainter& painter, const QRectF& panel, const QImage& difference,
                       double intensity);

} // namespace kestrany
