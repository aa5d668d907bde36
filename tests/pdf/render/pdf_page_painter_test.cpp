/*
 * Checks painting from single samples up to whole documents. The first tests turn raw image bytes
 * into RGBA and device colours into QColor; the middle ones put paths, clips, images and text runs
 * into a PdfPageContent, render it with renderPageImage() and probe pixels; the last open document
 * bytes and render a page by its index. Page space has y pointing up while images count rows from
 * the top, so on a 100-unit page at scale 1, row r shows y from 99 − r to 100 − r. Items take
 * effect in list order, which the clip test depends on.
 */
#include "pdf/render/pdf_page_painter.h"

#include "content/content_test_support.h"
#include "pdf/fonts/fallback_fonts.h"
#include "pdf/pdf_error.h"
#include "pdf/render/pdf_render_job.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::interpretOnePage;
using testing::kHelveticaResources;
using testing::onePageDocument;

// The sizes are not compared with the data, so a test can pass rows that are too short. Fields not
// set here, such as ctm and decode, keep their defaults until the test changes them.
PdfImage rawImage(PdfImageColorSpace space, int bits, int width, int height, QByteArray data) {
    PdfImage image;
    image.colorSpace = space;
    image.bitsPerComponent = bits;
    image.width = width;
    image.height = height;
    image.data = std::move(data);
    return image;
}

// R, G, B, A of pixel i.
std::array<int, 4> pixelOf(const QByteArray& rgba, int i) {
    // Read through uchar, because a sample of 255 would come out as −1 where char is signed.
    const auto* p = reinterpret_cast<const uchar*>(rgba.constData()) + 4 * i;
    return {p[0], p[1], p[2], p[3]};
}

TEST(RawImageToRgba, ImageMasksPaintTheFillColourWhereTheDecodeSays) {
    // 10 pixels wide: 2 bytes a row; the first pixel set, the second clear.
    PdfImage mask = rawImage(PdfImageColorSpace::unknown, 1, 10, 1, QByteArray("\x80\x00", 2));
    // The colour space is unknown, yet the mask can be decoded, since its colour comes from
    // fillColor and fillAlpha.
    mask.imageMask = true;
    mask.fillColor = {1, 0, 0};
    mask.fillAlpha = 0.5;
    const auto plain = rawImageToRgba(mask);
    ASSERT_TRUE(plain);
    // Without a Decode a 0 bit is painted and a 1 bit stays transparent; [1 0] swaps the two. The
    // alpha is 0.5 × 255 = 127.5, rounded up to 128.
    EXPECT_EQ(pixelOf(*plain, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixelOf(*plain, 1), (std::array<int, 4>{255, 0, 0, 128}));
    mask.decode = std::vector<double>{1, 0};
    const auto inverted = rawImageToRgba(mask);
    ASSERT_TRUE(inverted);
    EXPECT_EQ(pixelOf(*inverted, 0), (std::array<int, 4>{255, 0, 0, 128}));
    EXPECT_EQ(pixelOf(*inverted, 1), (std::array<int, 4>{0, 0, 0, 0}));
    // One byte a row is one short.
    mask.data = QByteArray("\x80", 1);
    EXPECT_FALSE(rawImageToRgba(mask));
}

TEST(RawImageToRgba, SamplesOfEveryColourSpaceAndDepth) {
    struct Case {
        const char* name;
        PdfImage image;
        std::vector<std::array<int, 4>> pixels;
    };
    PdfImage gray4 = rawImage(PdfImageColorSpace::deviceGray, 4, 2, 1, QByteArray("\xF0", 1));
    gray4.decode = std::vector<double>{1, 0};
    PdfImage indexed = rawImage(PdfImageColorSpace::indexed, 8, 2, 1, QByteArray("\x01\x02", 2));
    // An entry is three bytes: index 1 starts at byte 3 and gives 10, 20, 30, while index 2 would
    // start at byte 6, where the palette ends. The length is passed because a zero byte would
    // otherwise end the literal.
    indexed.palette = QByteArray("\x00\x00\x00\x0A\x14\x1E", 6); // two entries
    indexed.fillAlpha = 0.25;
    // Two pixels of four inks each: black alone, then cyan alone, which leaves green and blue at
    // 255.
    PdfImage cmyk = rawImage(PdfImageColorSpace::deviceCMYK, 8, 2, 1,
                             QByteArray("\x00\x00\x00\xFF\xFF\x00\x00\x00", 8));
    // Two-bit samples spread over 0..255 in steps of 85, so 3, 2, 1 become 255, 170, 85. The last
    // two bits are padding.
    PdfImage rgb2 = rawImage(PdfImageColorSpace::deviceRGB, 2, 1, 1, QByteArray("\xE4", 1));
    PdfImage gray1 = rawImage(PdfImageColorSpace::deviceGray, 1, 9, 1, QByteArray("\x80\x80", 2));
    const std::vector<Case> cases = {
        // 4-bit gray with Decode [1 0]: 15 is black, 0 white.
        {"gray 4 bit inverted", gray4, {{0, 0, 0, 255}, {255, 255, 255, 255}}},
        // Index 2 points past a two-entry palette: black with the alpha.
        {"indexed", indexed, {{10, 20, 30, 64}, {0, 0, 0, 64}}},
        {"cmyk", cmyk, {{0, 0, 0, 255}, {0, 255, 255, 255}}},
        // 11 10 01 00 → 3, 2, 1 of 3.
        {"rgb 2 bit", rgb2, {{255, 170, 85, 255}}},
        // 9 pixels need 2 bytes a row; pixel 8 is the first bit of byte 2.
        {"gray 1 bit",
         gray1,
         {{255, 255, 255, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {0, 0, 0, 255},
          {255, 255, 255, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rgba = rawImageToRgba(c.image);
        ASSERT_TRUE(rgba);
        // Asserted before the loop because pixelOf() does not check its index.
        ASSERT_EQ(rgba->size(), qsizetype(c.pixels.size() * 4));
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(pixelOf(*rgba, int(i)), c.pixels[i]) << "pixel " << i;
    }
}

TEST(RawImageToRgba, ImagesItCannotDecodeGiveNone) {
    EXPECT_FALSE(rawImageToRgba(rawImage(PdfImageColorSpace::deviceGray, 16, 1, 1, "\0\0")));
    EXPECT_FALSE(rawImageToRgba(rawImage(PdfImageColorSpace::unknown, 8, 1, 1, "\0")));
    EXPECT_FALSE(
        rawImageToRgba(rawImage(PdfImageColorSpace::deviceRGB, 8, 2, 1, QByteArray(3, 0))));
    // Three bytes are enough for one RGB pixel but not for the two above, which need six, so it is
    // the amount of data that makes the difference.
    EXPECT_TRUE(rawImageToRgba(rawImage(PdfImageColorSpace::deviceRGB, 8, 1, 1, QByteArray(3, 0))));
}

TEST(ColorFromDevice, ClampsAndRoundsHalvesUp) {
    // −1 and 2 are held to 0 and 255, and so is the alpha of 7. Below, 0.498 × 255 = 126.99
    // becomes 127, so values are rounded and not cut off.
    EXPECT_EQ(colorFromDevice({0.5, -1, 2}, 0.5), QColor(128, 0, 255, 128));
    EXPECT_EQ(colorFromDevice({0.498, 0.502, 1}, 7), QColor(127, 128, 255, 255));
}

// A 100 × 100 page at one pixel a unit.
PdfPageContent squarePage() {
    PdfPageContent content;
    content.width = 100;
    content.height = 100;
    return content;
}

// With x0 < x1 and y0 < y1 the corners run counter-clockwise in page space. Rectangles built this
// way turn in the same direction, which the fill rule test needs.
PdfPath rectangle(double x0, double y0, double x1, double y1) {
    PdfPath path;
    path.moveTo(x0, y0);
    path.lineTo(x1, y0);
    path.lineTo(x1, y1);
    path.lineTo(x0, y1);
    path.closePath();
    return path;
}

TEST(DrawPathPaint, FillsFirstThenStrokesWithTheThinnestWidthForZero) {
    PdfPageContent content = squarePage();
    PdfPathPaint paint;
    paint.path = rectangle(20, 20, 80, 80);
    paint.fillColor = PdfDeviceColor{1, 0, 0};
    paint.strokeColor = PdfDeviceColor{0, 0, 1};
    // Centred on the edge y = 20, the stroke covers y from 18 to 22, which is rows 78 to 81. Row
    // 79 also lies inside the filled square, so blue there shows that the stroke came after the
    // fill.
    paint.strokeWidth = 4;
    content.items.push_back(paint);
    const QImage image = renderPageImage(content, 1);
    EXPECT_EQ(image.pixelColor(50, 50), QColor(255, 0, 0));
    // The stroke covers the fill's edge (y = 20 in page space is row 80).
    EXPECT_EQ(image.pixelColor(50, 79), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(50, 81), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(255, 255, 255));

    // Width 0 draws 0.4 units: at 10 pixels a unit some 4 pixels across.
    PdfPageContent thin = squarePage();
    PdfPathPaint line;
    line.path.moveTo(0, 50);
    line.path.lineTo(100, 50);
    line.strokeColor = PdfDeviceColor{0, 0, 0};
    line.strokeWidth = 0;
    thin.items.push_back(line);
    const QImage thinImage = renderPageImage(thin, 10);
    int dark = 0;
    // The line's centre is at row 500, well inside this band. One row more or less than 4 is
    // allowed for smoothed edges.
    for (int y = 480; y < 520; ++y)
        dark += qGray(thinImage.pixel(500, y)) < 128;
    EXPECT_GE(dark, 3);
    EXPECT_LE(dark, 5);
}

TEST(DrawPathPaint, EvenOddLeavesTheInnerSquareOpenAndNonZeroFillsIt) {
    for (bool evenOdd : {true, false}) {
        PdfPageContent content = squarePage();
        PdfPathPaint paint;
        // The inner square joins this path as a second outline turning the same way. At the centre
        // the winding number is 2: even, so even-odd leaves it open, but not zero, so the other
        // rule fills it.
        paint.path = rectangle(10, 10, 90, 90);
        for (const PathSegment& s : rectangle(30, 30, 70, 70).segments)
            paint.path.segments.push_back(s);
        paint.fillColor = PdfDeviceColor{0, 0, 0};
        paint.evenOdd = evenOdd;
        content.items.push_back(paint);
        const QImage image = renderPageImage(content, 1);
        EXPECT_EQ(qGray(image.pixel(50, 50)) > 128, evenOdd) << "even-odd " << evenOdd;
        EXPECT_LT(qGray(image.pixel(20, 50)), 128);
    }
}

TEST(PaintPageContent, ClipsHoldUntilTheirRestoreAndUnbalancedRestoresAreIgnored) {
    PdfPageContent content = squarePage();
    content.items.push_back(PdfRestoreClip{}); // nothing to undo
    content.items.push_back(PdfClip{rectangle(0, 0, 50, 100), false});
    // Both shapes span the full width, so x = 75 tells them apart: white here because the clip
    // ends at 50, dark for the later shape because the clip is gone by then.
    PdfPathPaint left;
    left.path = rectangle(0, 60, 100, 100);
    left.fillColor = PdfDeviceColor{0, 0, 0};
    content.items.push_back(left);
    content.items.push_back(PdfRestoreClip{});
    PdfPathPaint whole;
    whole.path = rectangle(0, 0, 100, 40);
    whole.fillColor = PdfDeviceColor{0, 0, 0};
    content.items.push_back(whole);
    const QImage image = renderPageImage(content, 1);
    EXPECT_LT(qGray(image.pixel(25, 20)), 128); // inside the clip
    EXPECT_EQ(qGray(image.pixel(75, 20)), 255); // clipped away
    EXPECT_LT(qGray(image.pixel(75, 80)), 128); // after the restore
}

TEST(DrawPdfImage, FirstRowOnTopAndThePlaceholderForAnImageItCannotDecode) {
    PdfPageContent content = squarePage();
    // One column, two rows: red above blue.
    PdfImage image =
        rawImage(PdfImageColorSpace::deviceRGB, 8, 1, 2, QByteArray("\xFF\x00\x00\x00\x00\xFF", 6));
    // The matrix stretches the unit square to x 0..50 and the full page height. Each sample covers
    // 50 rows, and the probed rows 10 and 90 are far from where the two meet.
    image.ctm = {50, 0, 0, 100, 0, 0};
    content.items.push_back(image);
    PdfImage separation = rawImage(PdfImageColorSpace::unknown, 8, 1, 1, "\0");
    separation.ctm = {50, 0, 0, 100, 50, 0};
    content.items.push_back(separation);
    const QImage out = renderPageImage(content, 1);
    EXPECT_EQ(out.pixelColor(25, 10), QColor(255, 0, 0));
    EXPECT_EQ(out.pixelColor(25, 90), QColor(0, 0, 255));
    // Grey at alpha 34 over white: 255 − (255 − 128) × 34 / 255, about 238.
    EXPECT_NEAR(qRed(out.pixel(75, 50)), 238, 2);
    EXPECT_EQ(qRed(out.pixel(75, 50)), qBlue(out.pixel(75, 50)));
}

// Share of dark pixels.
double inkOf(const QImage& image) {
    qint64 dark = 0;
    // Pixels count as dark below 160, so a page left white gives exactly 0, which tests compare
    // with EXPECT_EQ.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 160;
    // One side is widened before multiplying, so the pixel count is not computed in int.
    return double(dark) / (qint64(image.width()) * image.height());
}

TEST(DrawTextRunOutlines, VisibleModesAreFilledAndTheInvisibleOnesNot) {
    struct Case {
        int mode;
        bool painted;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{4, true},
                         Case{7, false}}) {
        SCOPED_TRACE(c.mode);
        loadFallbackFonts();
        const QByteArray stream =
            "BT /F1 60 Tf " + QByteArray::number(c.mode) + " Tr 10 25 Td (HHH) Tj ET";
        const PdfPageContent content =
            interpretOnePage(stream, "/MediaBox [0 0 200 100] " + kHelveticaResources, {}, true);
        ASSERT_EQ(testing::itemsOf<PdfTextRun>(content).size(), 1u);
        // Checked before rendering, so that a mode lost on the way from the stream is not mistaken
        // for a painting result.
        ASSERT_EQ(testing::itemsOf<PdfTextRun>(content)[0].renderMode, c.mode);
        const double ink = inkOf(renderPageImage(content, 1));
        if (c.painted)
            EXPECT_GT(ink, 0.05);
        else
            EXPECT_EQ(ink, 0);
        // Invisible text still gives its lines for selection.
        EXPECT_EQ(pageTextLines(content).size(), 1u);
    }
}

TEST(DrawTextRunOutlines, GlyphsScaleByTheirUnitsPerEmAndZeroCountsAsAThousand) {
    // A unit square glyph in a 2048-unit font, at a text matrix of 100:
    // 100 × 1024 / 2048 = 50 units wide.
    const auto paintedWidth = [](int unitsPerEm, double glyphSize) {
        PdfPageContent content = squarePage();
        FontOutlineCache cache;
        cache.unitsPerEm = unitsPerEm;
        cache.outlines.insert(7, rectangle(0, 0, glyphSize, glyphSize));
        content.outlineCaches.push_back(cache);
        PdfTextRun run;
        run.outlineCacheIndex = 0;
        ShownGlyph glyph;
        glyph.glyphId = 7;
        glyph.matrix = {100, 0, 0, 100, 0, 0};
        run.glyphs.push_back(glyph);
        // Glyph 8 has no outline in the cache. It must be passed over without changing the width
        // measured for glyph 7.
        ShownGlyph missing = glyph;
        missing.glyphId = 8;
        run.glyphs.push_back(missing);
        content.items.push_back(run);
        const QImage image = renderPageImage(content, 1);
        int width = 0;
        // Row 99 is the lowest, showing y from 0 to 1, and the square stands on y = 0.
        for (int x = 0; x < 100; ++x)
            width += qGray(image.pixel(x, 99)) < 128;
        return width;
    };
    EXPECT_EQ(paintedWidth(2048, 1024), 50);
    // Zero and negative values both fall back to 1000: 100 × 500 / 1000 = 50, and 100 × 250 / 1000
    // = 25.
    EXPECT_EQ(paintedWidth(0, 500), 50);
    EXPECT_EQ(paintedWidth(-5, 250), 25);
}

// Draws the same text twice, through renderPageImage() and by calling drawTextRunOutlines()
// directly, and requires the two pictures to be close rather than equal.
TEST(DrawTextRunOutlines, CopiedGlyphsLookLikeFilledOnes) {
    loadFallbackFonts();
    const PdfPageContent content = interpretOnePage(
        "BT /F1 11 Tf 5 60 Td (Sphinx of black quartz, judge my vow) Tj 0 -30 Td 0 0 1 rg "
        "(Sphinx of black quartz, judge my vow) Tj ET",
        "/MediaBox [0 0 200 100] " + kHelveticaResources, {}, true);
    const double scale = 150.0 / 72;
    const QImage cached = renderPageImage(content, scale);
    // The equal size lets the cells pair up. A new QImage has undefined content, so it is filled
    // before painting.
    QImage filled(cached.size(), QImage::Format_RGB32);
    filled.fill(Qt::white);
    {
        // The block ends the painter before its image is read.
        QPainter painter(&filled);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Qt applies the last transformation first: y is negated, moved by the page height, then
        // scaled. The baseline y = 60 lands at (100 − 60) × 2.083, about row 83.
        painter.scale(scale, scale);
        painter.translate(0, content.height);
        painter.scale(1, -1);
        for (const PdfTextRun& run : testing::itemsOf<PdfTextRun>(content))
            drawTextRunOutlines(painter, content, run);
    }
    // In 4 × 4 cells, which a shift of a fraction of a pixel hardly
    // changes, and a glyph at the wrong place or missing would.
    const auto cellGray = [](const QImage& image, int cx, int cy) {
        int sum = 0;
        for (int y = cy * 4; y < cy * 4 + 4; ++y)
            for (int x = cx * 4; x < cx * 4 + 4; ++x)
                sum += qGray(image.pixel(x, y));
        return sum / 16.0;
    };
    double difference = 0, worst = 0;
    int cells = 0;
    // The division drops up to three pixels at the right and bottom, which keeps cellGray() inside
    // the image.
    for (int cy = 0; cy < cached.height() / 4; ++cy)
        for (int cx = 0; cx < cached.width() / 4; ++cx, ++cells) {
            const double d = std::abs(cellGray(cached, cx, cy) - cellGray(filled, cx, cy));
            difference += d;
            worst = std::max(worst, d);
        }
    difference /= cells;
    // Two blank pictures would agree perfectly, so some ink is required too.
    EXPECT_GT(inkOf(cached), 0.01);
    std::printf("cell difference mean %.2f, worst %.1f\n", difference, worst);
    // The mean catches a slight difference spread over the page, the worst cell a single glyph
    // that is off.
    EXPECT_LT(difference, 1.2);
    EXPECT_LT(worst, 50);
    // The second line keeps its own colour.
    bool blue = false;
    // Only the lower half is searched, from about row 104: the second baseline, y = 30, is near
    // row 146, the first near row 83.
    for (int y = cached.height() / 2; y < cached.height() && !blue; ++y)
        for (int x = 0; x < cached.width() && !blue; ++x)
            blue = qBlue(cached.pixel(x, y)) > 200 && qRed(cached.pixel(x, y)) < 60;
    EXPECT_TRUE(blue);
}

// The run's cache index has to be checked against the page's list; here the run is skipped and the
// page stays white.
TEST(DrawTextRunOutlines, ARunWithoutAnOutlineCacheDrawsNothing) {
    PdfPageContent content = squarePage();
    PdfTextRun run;
    run.outlineCacheIndex = 0; // the page has no caches
    run.glyphs.push_back(ShownGlyph{});
    content.items.push_back(run);
    EXPECT_EQ(inkOf(renderPageImage(content, 1)), 0);
}

TEST(RenderPageImage, AHugePageIsDrawnSmallerRatherThanAllocated) {
    PdfPageContent content;
    content.width = 1e6;
    content.height = 1e6;
    // Undiminished, this would be 2,000,000 pixels a side. The square shape is checked below, so
    // both sides must shrink alike.
    const QImage image = renderPageImage(content, 2);
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(double(image.width()) * image.height(), kMaxRenderPixels);
    EXPECT_EQ(image.width(), image.height());
    // Shrinking both sides alike to meet the pixel total would still leave a very long strip,
    // hence the separate limit on a side.
    content.width = 1e12;
    content.height = 1;
    EXPECT_LE(renderPageImage(content, 1).width(), kMaxRenderSide);
}

TEST(RenderDocumentPage, PaintsThePageAndReadsItsLines) {
    const QByteArray bytes = onePageDocument("BT /F1 40 Tf 10 30 Td (Hello) Tj ET",
                                             "/MediaBox [0 0 200 100] " + kHelveticaResources);
    const PdfRenderDocument document = openRenderDocument(bytes);
    ASSERT_EQ(document.pageSizes.size(), 1u);
    EXPECT_EQ(document.pageSizes[0], (PdfPageSize{200, 100}));
    // Page index 0 at scale 2: 200 × 100 units become 400 × 200 pixels. The text lines come back
    // from the same call.
    const PdfRenderedPage page = renderDocumentPage({document.id, document.bytes, 0, 2});
    EXPECT_EQ(page.image.size(), QSize(400, 200));
    EXPECT_GT(inkOf(page.image), 0.02);
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(page.lines[0].text, QStringLiteral("Hello"));
}

TEST(RenderDocumentPage, APageOutsideTheDocumentFailsWithItsIndex) {
    const QByteArray bytes = onePageDocument("", "/MediaBox [0 0 200 100]");
    const PdfRenderDocument document = openRenderDocument(bytes);
    try {
        // Indexes start at 0, so 1 is the first past a one-page document, and the message repeats
        // it as given.
        renderDocumentPage({document.id, document.bytes, 1, 1});
        FAIL() << "no failure";
    } catch (const PdfRenderException& error) {
        EXPECT_EQ(error.toString(),
                  QStringLiteral("PdfRenderException: Page index 1 out of range."));
    }
}

TEST(OpenRenderDocument, RotatedPagesSwapTheirSizes) {
    const QByteArray bytes = onePageDocument("", "/MediaBox [0 0 200 100] /Rotate 90");
    // The size is that of the page as shown, after the quarter turn.
    EXPECT_EQ(openRenderDocument(bytes).pageSizes.at(0), (PdfPageSize{100, 200}));
    EXPECT_THROW(openRenderDocument("not a pdf"), PdfException);
}

} // namespace
} // namespace kestrany
