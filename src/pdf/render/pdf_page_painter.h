#pragma once

// Paints one page's display list with QPainter: painted paths, clips, text
// runs filled from their glyph outlines and images, in drawing order. The
// painter is set up in page units with y down from the page's top-left corner
// (what a page box on screen uses); paintPageContent flips it so that the
// display list's page space (y up) lands on the page.
//
//   QImage image = renderPageImage(content, 150.0 / 72);  // 150 dpi, white page
//
// Pure functions of their inputs, safe on any thread: QImage and QPainter on
// an image need no display, so render workers call them.

#include "pdf/content/pdf_display_list.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QTransform>
#include <optional>
#include <vector>

class QPainter;

namespace kestrany {

// Each segment mapped through the matrix when one is given.
QPainterPath pathFromPdfPath(const PdfPath& path, bool evenOdd = false,
                             const PdfMatrix* matrix = nullptr);
QTransform transformFromPdfMatrix(const PdfMatrix& matrix);
// Alpha and each channel clamped to 0..1, times 255, rounded half away from 0.
QColor colorFromDevice(const PdfDeviceColor& color, double alpha);

// Fill (when there is a fill colour) before stroke (when there is a stroke
// colour); a stroke width of 0 or less draws 0.4 wide; butt caps, mitred joins
// with a limit of 4.
void drawPathPaint(QPainter& painter, const PdfPathPaint& paint);
// Fills each glyph's outline under its text rendering matrix scaled by 1 ÷
// units per em (1000 when not positive). Nothing for a run without an outline
// cache, and nothing for the invisible render modes (3, and 7 which only
// clips): scanned pages carry their searchable text layer that way, and
// painting it would cover the scan.
void drawTextRunOutlines(QPainter& painter, const PdfPageContent& content, const PdfTextRun& run);
// The same, copying glyphs that repeat from the cache (one per page).
class GlyphRasterCache;
void drawTextRunOutlines(QPainter& painter, const PdfPageContent& content, const PdfTextRun& run,
                         GlyphRasterCache* rasterCache);
bool isInvisibleRenderMode(int renderMode);
// Into the unit square of the image's CTM, first row at the top, at the
// image's alpha; without a decoded image a grey placeholder square.
void drawPdfImage(QPainter& painter, const PdfImage& image, const QImage* decoded);

// The samples of an image without a codec as RGBA bytes (width × height × 4,
// row by row from the first row); none when the image cannot be decoded
// (unknown colour space, a depth other than 1, 2, 4 or 8, too little data).
std::optional<QByteArray> rawImageToRgba(const PdfImage& image);
// The image as pixels: plain samples through rawImageToRgba, DCT through Qt's
// JPEG reader; a null image for every other codec and every failure.
QImage decodePdfImage(const PdfImage& image);

// The whole display list in drawing order, clips balanced, onto a painter in
// page units with y down (origin at the page's top-left corner). The painter's
// state is restored afterwards.
void paintPageContent(QPainter& painter, const PdfPageContent& content);

// The page on a white image of ceil(width × scale) × ceil(height × scale)
// pixels (at least 1 × 1), anti-aliased. The scale is lowered where the image
// would exceed kMaxRenderPixels or a side kMaxRenderSide.
inline constexpr double kMaxRenderPixels = 64.0 * 1024 * 1024;
inline constexpr int kMaxRenderSide = 1 << 15;
QImage renderPageImage(const PdfPageContent& content, double scale);

} // namespace kestrany
