#include "pdf/render/pdf_page_painter.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

// A stroke width of 0 asks for the thinnest line the device can show; on a
// page drawn at any zoom that is this many page units.
constexpr double kThinnestStroke = 0.4;
constexpr double kMiterLimit = 4;

int channel(double value) {
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

void addSegments(QPainterPath& out, const PdfPath& path, const PdfMatrix* matrix) {
    const auto map = [matrix](double x, double y) {
        return matrix ? QPointF(matrix->mapX(x, y), matrix->mapY(x, y)) : QPointF(x, y);
    };
    for (const PathSegment& s : path.segments) {
        switch (s.kind) {
        case PathSegment::Kind::moveTo:
            out.moveTo(map(s.x1, s.y1));
            break;
        case PathSegment::Kind::lineTo:
            out.lineTo(map(s.x1, s.y1));
            break;
        case PathSegment::Kind::quadTo:
            out.quadTo(map(s.x1, s.y1), map(s.x2, s.y2));
            break;
        case PathSegment::Kind::cubicTo:
            out.cubicTo(map(s.x1, s.y1), map(s.x2, s.y2), map(s.x3, s.y3));
            break;
        case PathSegment::Kind::closePath:
            out.closeSubpath();
            break;
        }
    }
}

} // namespace

QPainterPath pathFromPdfPath(const PdfPath& path, bool evenOdd, const PdfMatrix* matrix) {
    QPainterPath out;
    out.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    addSegments(out, path, matrix);
    return out;
}

QTransform transformFromPdfMatrix(const PdfMatrix& m) {
    return QTransform(m.a, m.b, m.c, m.d, m.e, m.f);
}

QColor colorFromDevice(const PdfDeviceColor& color, double alpha) {
    return QColor(channel(color.r), channel(color.g), channel(color.b), channel(alpha));
}

void drawPathPaint(QPainter& painter, const PdfPathPaint& paint) {
    const QPainterPath path = pathFromPdfPath(paint.path, paint.evenOdd);
    if (paint.fillColor)
        painter.fillPath(path, colorFromDevice(*paint.fillColor, paint.fillAlpha));
    if (paint.strokeColor) {
        QPen pen(colorFromDevice(*paint.strokeColor, paint.strokeAlpha));
        pen.setWidthF(paint.strokeWidth > 0 ? paint.strokeWidth : kThinnestStroke);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(kMiterLimit);
        painter.strokePath(path, pen);
    }
}

bool isInvisibleRenderMode(int renderMode) {
    return renderMode == 3 || renderMode == 7;
}

void drawTextRunOutlines(QPainter& painter, const PdfPageContent& content, const PdfTextRun& run) {
    drawTextRunOutlines(painter, content, run, nullptr);
}

namespace {

// Glyphs larger than this on the device are filled as paths.
constexpr double kMaxCachedGlyphPixels = 256;
constexpr int kPhases = 4;
// The glyph images of one page, at most.
constexpr qint64 kMaxCachedGlyphBytes = 32ll * 1024 * 1024;

} // namespace

// Text on a page repeats a few hundred glyphs thousands of times: each glyph
// is filled once per size, colour and quarter pixel, then copied. Only for
// glyphs whose device matrix is an axis-aligned scale; the others (rotated or
// skewed text, very large glyphs) are filled as paths.
class GlyphRasterCache {
  public:
    struct Key {
        int cache = 0;
        int glyph = 0;
        qint64 sx = 0, sy = 0; // device scale in 2^-20 pixels a unit
        int phase = 0;         // horizontal sub-pixel position in quarters
        QRgb colour = 0;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& k, size_t seed = 0) {
            return qHashMulti(seed, k.cache, k.glyph, k.sx, k.sy, k.phase, k.colour);
        }
    };
    // The coverage in the run's colour (premultiplied; null for nothing to
    // draw) and where it lies from the glyph's origin pixel.
    struct Raster {
        QImage image;
        QPoint offset;
    };
    QHash<Key, Raster> rasters;
    qint64 bytes = 0;
};

void drawTextRunOutlines(QPainter& painter, const PdfPageContent& content, const PdfTextRun& run,
                         GlyphRasterCache* rasterCache) {
    if (isInvisibleRenderMode(run.renderMode))
        return;
    if (run.outlineCacheIndex < 0 || run.outlineCacheIndex >= int(content.outlineCaches.size()))
        return;
    const FontOutlineCache& cache = content.outlineCaches[size_t(run.outlineCacheIndex)];
    const double s = 1.0 / (cache.unitsPerEm > 0 ? cache.unitsPerEm : 1000);
    const QColor colour = colorFromDevice(run.fillColor, run.fillAlpha);
    const QTransform device = painter.deviceTransform();
    // The run's glyphs that are not copied from the cache, as one path: one
    // fill, so overlapping glyphs of a translucent run do not darken where
    // they meet.
    QPainterPath glyphs;
    glyphs.setFillRule(Qt::WindingFill);
    bool deviceSpace = false;
    for (const ShownGlyph& glyph : run.glyphs) {
        const auto found = cache.outlines.constFind(glyph.glyphId);
        if (found == cache.outlines.constEnd() || found->isEmpty())
            continue;
        const PdfMatrix& m = glyph.matrix;
        const PdfMatrix scaled{s * m.a, s * m.b, s * m.c, s * m.d, m.e, m.f};
        if (rasterCache) {
            const QTransform full = transformFromPdfMatrix(scaled) * device;
            if (full.m12() == 0 && full.m21() == 0 &&
                std::abs(full.m11()) * cache.unitsPerEm <= kMaxCachedGlyphPixels &&
                std::abs(full.m22()) * cache.unitsPerEm <= kMaxCachedGlyphPixels) {
                const double x = full.dx(), y = full.dy();
                if (!std::isfinite(x) || !std::isfinite(y))
                    continue;
                const double fx = std::floor(x);
                const int phase = std::clamp(int((x - fx) * kPhases), 0, kPhases - 1);
                const int px = int(fx);
                const int py = int(std::lround(y));
                const GlyphRasterCache::Key key{run.outlineCacheIndex,
                                                glyph.glyphId,
                                                std::llround(full.m11() * 1024 * 1024),
                                                std::llround(full.m22() * 1024 * 1024),
                                                phase,
                                                colour.rgba()};
                auto raster = rasterCache->rasters.find(key);
                if (raster == rasterCache->rasters.end()) {
                    // A page of ever new sizes or colours starts over rather
                    // than growing without end.
                    if (rasterCache->bytes >= kMaxCachedGlyphBytes) {
                        rasterCache->rasters.clear();
                        rasterCache->bytes = 0;
                    }
                    const PdfMatrix local{full.m11(), 0, 0, full.m22(), double(phase) / kPhases, 0};
                    const QPainterPath path = pathFromPdfPath(*found, false, &local);
                    const QRect bounds = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
                    GlyphRasterCache::Raster made;
                    if (!bounds.isEmpty() && bounds.width() < 4 * kMaxCachedGlyphPixels &&
                        bounds.height() < 4 * kMaxCachedGlyphPixels) {
                        made.image = QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
                        made.image.fill(Qt::transparent);
                        made.offset = bounds.topLeft();
                        QPainter glyphPainter(&made.image);
                        glyphPainter.setRenderHint(QPainter::Antialiasing, true);
                        glyphPainter.translate(-bounds.topLeft());
                        glyphPainter.fillPath(path, colour);
                    }
                    rasterCache->bytes +=
                        made.image.sizeInBytes() + qint64(sizeof(GlyphRasterCache::Key));
                    raster = rasterCache->rasters.insert(key, made);
                }
                if (!raster->image.isNull()) {
                    if (!deviceSpace) {
                        painter.save();
                        painter.resetTransform();
                        deviceSpace = true;
                    }
                    painter.drawImage(QPoint(px, py) + raster->offset, raster->image);
                }
                continue;
            }
        }
        addSegments(glyphs, *found, &scaled);
        // A glyph's last contour may be left open; the next glyph starts its own.
        glyphs.closeSubpath();
    }
    if (deviceSpace)
        painter.restore();
    if (!glyphs.isEmpty())
        painter.fillPath(glyphs, colour);
}

void drawPdfImage(QPainter& painter, const PdfImage& image, const QImage* decoded) {
    painter.save();
    painter.setTransform(transformFromPdfMatrix(image.ctm), true);
    const QRectF unit(0, 0, 1, 1);
    if (!decoded || decoded->isNull()) {
        painter.fillRect(unit, QColor(128, 128, 128, 34));
        QPen pen(QColor(128, 128, 128, 85));
        pen.setWidthF(0.01);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(unit);
    } else {
        // The image's first row is at the top of its square.
        painter.translate(0, 1);
        painter.scale(1, -1);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setOpacity(painter.opacity() * std::clamp(image.fillAlpha, 0.0, 1.0));
        painter.drawImage(unit, *decoded, QRectF(0, 0, decoded->width(), decoded->height()));
    }
    painter.restore();
}

QImage decodePdfImage(const PdfImage& image) {
    if (image.width <= 0 || image.height <= 0)
        return {};
    try {
        if (image.codec) {
            if (*image.codec != QStringLiteral("DCTDecode"))
                return {};
            QBuffer buffer;
            buffer.setData(image.data);
            QImageReader reader(&buffer, "jpeg");
            QImage decoded = reader.read();
            return decoded;
        }
        const std::optional<QByteArray> rgba = rawImageToRgba(image);
        if (!rgba)
            return {};
        QImage pixels(reinterpret_cast<const uchar*>(rgba->constData()), image.width, image.height,
                      image.width * 4, QImage::Format_RGBA8888);
        // The bytes are a local buffer: the image takes its own copy.
        return pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } catch (const std::exception&) {
        return {};
    }
}

void paintPageContent(QPainter& painter, const PdfPageContent& content) {
    painter.save();
    // Page space has y up from the bottom-left corner.
    painter.translate(0, content.height);
    painter.scale(1, -1);
    int clipDepth = 0;
    GlyphRasterCache glyphRasters;
    for (const PdfDisplayItem& item : content.items) {
        if (const auto* run = std::get_if<PdfTextRun>(&item)) {
            drawTextRunOutlines(painter, content, *run, &glyphRasters);
        } else if (const auto* paint = std::get_if<PdfPathPaint>(&item)) {
            drawPathPaint(painter, *paint);
        } else if (const auto* image = std::get_if<PdfImage>(&item)) {
            const QImage decoded = decodePdfImage(*image);
            drawPdfImage(painter, *image, &decoded);
        } else if (const auto* clip = std::get_if<PdfClip>(&item)) {
            painter.save();
            painter.setClipPath(pathFromPdfPath(clip->path, clip->evenOdd), Qt::IntersectClip);
            ++clipDepth;
        } else if (std::holds_alternative<PdfRestoreClip>(item)) {
            if (clipDepth > 0) {
                painter.restore();
                --clipDepth;
            }
        }
    }
    for (; clipDepth > 0; --clipDepth)
        painter.restore();
    painter.restore();
}

QImage renderPageImage(const PdfPageContent& content, double scale) {
    // A page box of absurd size (a MediaBox of a million points) is drawn
    // smaller rather than allocated.
    const double w = std::isfinite(content.width) ? std::max(1.0, content.width) : 1;
    const double h = std::isfinite(content.height) ? std::max(1.0, content.height) : 1;
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1;
    scale = std::min(scale, std::sqrt(kMaxRenderPixels / (w * h)));
    const auto pixels = [scale](double size) {
        return int(std::clamp(std::ceil(size * scale), 1.0, double(kMaxRenderSide)));
    };
    QImage image(pixels(w), pixels(h), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(scale, scale);
    paintPageContent(painter, content);
    return image;
}

} // namespace kestrany
