#pragma once

// What the content interpreter makes of one page: a display list of plain
// values (text runs, images, painted paths, clip pushes and pops) in page
// space, origin at the lower-left corner of the displayed page, y up. Every
// value is copyable and holds no reference into the document, so a page's
// content can be handed from a worker thread to the painter.
//
//   for (const PdfDisplayItem& item : content.items)
//       if (const auto* run = std::get_if<PdfTextRun>(&item)) ...

#include "pdf/fonts/pdf_path.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace kestrany {

// Nominally 0 to 1 and never clamped.
struct PdfDeviceColor {
    double r = 0, g = 0, b = 0;
    static PdfDeviceColor gray(double v) { return {v, v, v}; }
    static PdfDeviceColor cmyk(double c, double m, double y, double k) {
        return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
    }
    friend bool operator==(const PdfDeviceColor&, const PdfDeviceColor&) = default;
};

// Normalised: x0 ≤ x1, y0 ≤ y1, page space.
struct PdfBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const PdfBox&, const PdfBox&) = default;
};

struct ShownGlyph {
    int glyphId = 0;
    PdfBox box;       // 1 em high from 0.2 em below the baseline, the glyph's own width
    PdfMatrix matrix; // text space (font units / 1000 per em) to page space
    QString text;     // possibly empty
    friend bool operator==(const ShownGlyph&, const ShownGlyph&) = default;
};

// One text-showing operation (Tj, TJ, ' or "): never empty.
struct PdfTextRun {
    QString fontResourceName; // as given to Tf, empty when none was set
    std::vector<ShownGlyph> glyphs;
    PdfDeviceColor fillColor;
    double fillAlpha = 1;
    int outlineCacheIndex = -1; // into PdfPageContent::outlineCaches, -1 for none
    // The text rendering mode (Tr) at the time of showing: 3 is invisible
    // text (the searchable layer of a scanned page), which is extracted but
    // must not be painted.
    int renderMode = 0;
    // "PdfTextRun(3 glyphs, /F1)"
    QString toString() const;
};

// The glyph outlines one font drew on a page, collected in outline mode only.
struct FontOutlineCache {
    int unitsPerEm = 1000;
    QHash<int, PdfPath> outlines; // glyph id → outline in program units (empty path: none)
};

enum class PdfImageColorSpace { deviceGray, deviceRGB, deviceCMYK, indexed, unknown };

// An image filling the unit square of its user space. The samples are not
// decoded here: plain samples (codec none) or an image codec's data.
struct PdfImage {
    QByteArray data;
    std::optional<QString> codec; // "DCTDecode", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode"
    int width = 0;
    int height = 0;
    PdfMatrix ctm;
    bool imageMask = false;
    int bitsPerComponent = 8;
    PdfImageColorSpace colorSpace = PdfImageColorSpace::unknown;
    std::optional<QByteArray> palette; // indexed: (hival + 1) RGB triples
    std::optional<std::vector<double>> decode;
    PdfDeviceColor fillColor; // paints image masks
    double fillAlpha = 1;
};

struct PdfPathPaint {
    PdfPath path;
    std::optional<PdfDeviceColor> fillColor;   // set when filled
    std::optional<PdfDeviceColor> strokeColor; // set when stroked
    bool evenOdd = false;
    double fillAlpha = 1;
    double strokeAlpha = 1;
    double strokeWidth = 1; // page units; 1 when not stroked
};

// Intersects the clip until the matching PdfRestoreClip.
struct PdfClip {
    PdfPath path;
    bool evenOdd = false;
};

// Undoes the most recent PdfClip still in force.
struct PdfRestoreClip {};

using PdfDisplayItem = std::variant<PdfTextRun, PdfImage, PdfPathPaint, PdfClip, PdfRestoreClip>;

struct PdfPageContent {
    int pageIndex = 0;
    double width = 0;  // after /Rotate
    double height = 0; // after /Rotate
    std::vector<PdfDisplayItem> items;
    std::vector<FontOutlineCache> outlineCaches; // outline mode only
};

} // namespace kestrany
