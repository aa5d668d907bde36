/*
 * Runs short content streams through the interpreter and checks the display items that come out:
 * path paints, clips, clip restores and text runs, with coordinates in page space. Most tests go
 * through interpretOnePage, which wraps the stream in a one-page document and opens it with the
 * real reader; itemsOf then picks the items of one kind. Tests that need several content streams
 * or a broken filter build the document by hand with PdfBuilder. Glyph outlines depend on the
 * process-wide fallback fonts, so the tests that look at them call loadFallbackFonts first and
 * allow for the faces being absent.
 */
#include "content_test_support.h"

#include "pdf/fonts/fallback_fonts.h"
#include "pdf/pdf_error.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrany {
namespace {

using testing::interpretOnePage;
using testing::itemsOf;
using testing::kHelveticaResources;

// The order of the arguments matters because matrices do not commute. Scaling first takes (1, 1)
// to (2, 2) and then to (12, 7); moving first takes it to (11, 6) and then to (22, 12).
TEST(ContentMatrix, MultiplyAppliesTheFirstMatrixFirst) {
    const PdfMatrix scale{2, 0, 0, 2, 0, 0};
    const PdfMatrix move = translation(10, 5);
    const PdfMatrix scaleThenMove = multiply(scale, move);
    EXPECT_EQ(scaleThenMove.mapX(1, 1), 12);
    EXPECT_EQ(scaleThenMove.mapY(1, 1), 7);
    const PdfMatrix moveThenScale = multiply(move, scale);
    EXPECT_EQ(moveThenScale.mapX(1, 1), 22);
    EXPECT_EQ(moveThenScale.mapY(1, 1), 12);
}

// One page setup with one point to follow. The width and height are those expected after rotation,
// so a quarter turn swaps them.
struct PageGeometryCase {
    const char* pageEntries;
    double width, height;
    double userX, userY; // a point of user space
    double pageX, pageY; // where it lands in page space
};

// Page space starts at (0, 0) whatever the MediaBox origin, and /Rotate turns clockwise. For 90
// degrees on a 600 by 800 page, (x, y) goes to (y, 600 - x), so (0, 800) lands at (800, 600). With
// the box [100 100 300 200] the corner (100, 100) becomes (0, 0).
TEST(InterpretPage, MediaBoxAndRotationGiveThePageSpace) {
    const PageGeometryCase cases[] = {
        {"/MediaBox [0 0 600 800]", 600, 800, 10, 20, 10, 20},
        {"/MediaBox [0 0 600 800] /Rotate 90", 800, 600, 0, 800, 800, 600},
        {"/MediaBox [0 0 600 800] /Rotate 180", 600, 800, 0, 0, 600, 800},
        {"/MediaBox [0 0 600 800] /Rotate 270", 800, 600, 0, 0, 800, 0},
        {"/MediaBox [100 100 300 200]", 200, 100, 100, 100, 0, 0},
    };
    for (const PageGeometryCase& c : cases) {
        // The rectangle starts at the user-space point, so the first segment of its path, a
        // moveTo, shows where that point lands.
        const QByteArray content =
            QByteArray::number(c.userX) + ' ' + QByteArray::number(c.userY) + " 5 5 re f";
        const PdfPageContent page = interpretOnePage(content, c.pageEntries);
        EXPECT_EQ(page.width, c.width) << c.pageEntries;
        EXPECT_EQ(page.height, c.height) << c.pageEntries;
        const auto paints = itemsOf<PdfPathPaint>(page);
        ASSERT_EQ(paints.size(), 1u) << c.pageEntries;
        const PathSegment& first = paints[0].path.segments.front();
        EXPECT_EQ(first.kind, PathSegment::Kind::moveTo);
        EXPECT_NEAR(first.x1, c.pageX, 1e-9) << c.pageEntries;
        EXPECT_NEAR(first.y1, c.pageY, 1e-9) << c.pageEntries;
    }
}

// Each PdfClip in the item list needs a PdfRestoreClip, because a consumer replays the list in
// order. The restore comes at the Q, or at the end of the page when the clip was set outside any
// q.
TEST(InterpretPage, ClipsAreBalancedByQAndAtTheEndOfThePage) {
    const PdfPageContent inside = interpretOnePage("q 0 0 10 10 re W n 0 0 5 5 re f Q");
    ASSERT_EQ(inside.items.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<PdfClip>(inside.items[0]));
    EXPECT_TRUE(std::holds_alternative<PdfPathPaint>(inside.items[1]));
    EXPECT_TRUE(std::holds_alternative<PdfRestoreClip>(inside.items[2]));

    const PdfPageContent outside = interpretOnePage("0 0 10 10 re W* n");
    ASSERT_EQ(outside.items.size(), 2u);
    EXPECT_TRUE(std::get<PdfClip>(outside.items[0]).evenOdd);
    EXPECT_TRUE(std::holds_alternative<PdfRestoreClip>(outside.items[1]));

    // A Q without q keeps the state and closes every clip still open.
    const PdfPageContent unmatched = interpretOnePage("0 0 10 10 re W n 1 0 0 rg Q 0 0 1 1 re f");
    // Three items and no fourth: the clip that the stray Q closed is not closed a second time at
    // the end of the page. The red set before the Q still fills the later rectangle.
    ASSERT_EQ(unmatched.items.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<PdfRestoreClip>(unmatched.items[1]));
    EXPECT_EQ(*std::get<PdfPathPaint>(unmatched.items[2]).fillColor, (PdfDeviceColor{1, 0, 0}));

    // A clip with an empty path adds nothing; the paint operator's even-odd
    // flag does not leak into the clip.
    EXPECT_TRUE(interpretOnePage("W n").items.empty());
    // W only marks the path for clipping; the clip takes effect after the painting operator. The
    // paint therefore comes first, then the clip, then its restore at the end of the page.
    const PdfPageContent both = interpretOnePage("0 0 10 10 re W f*");
    ASSERT_EQ(both.items.size(), 3u);
    EXPECT_TRUE(std::get<PdfPathPaint>(both.items[0]).evenOdd);
    EXPECT_FALSE(std::get<PdfClip>(both.items[1]).evenOdd);
}

TEST(InterpretPage, PathOperatorsOpenSubpathsAndTransformEachPoint) {
    // Gives the segments of the first painted path, or none when nothing was painted, so that a
    // failure shows as a wrong size instead of a read past the end.
    const auto segmentsOf = [](const QByteArray& content) {
        const auto paints = itemsOf<PdfPathPaint>(interpretOnePage(content));
        return paints.empty() ? std::vector<PathSegment>{} : paints[0].path.segments;
    };
    // re then l: the line continues the rectangle's subpath, no new MoveTo.
    auto segments = segmentsOf("0 0 10 10 re 20 20 l S");
    // The rectangle gives five segments (a move, three lines, a close) and the line is the sixth.
    ASSERT_EQ(segments.size(), 6u);
    EXPECT_EQ(segments[5], PathSegment::lineTo(20, 20));
    // l with no m starts at (0, 0) transformed.
    segments = segmentsOf("1 0 0 1 5 7 cm 3 4 l S");
    // The missing start point goes through the matrix as well: (0, 0) becomes (5, 7), and (3, 4)
    // becomes (8, 11).
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], PathSegment::moveTo(5, 7));
    EXPECT_EQ(segments[1], PathSegment::lineTo(8, 11));
    // A cm between two points moves only the later one.
    segments = segmentsOf("0 0 m 2 0 0 2 0 0 cm 1 1 l S");
    // Points are transformed when they are read, not when the path is painted. The start keeps the
    // old matrix while (1, 1) is doubled.
    EXPECT_EQ(segments[1], PathSegment::lineTo(2, 2));
    // A cm with five operands is ignored.
    segments = segmentsOf("2 0 0 2 0 cm 1 1 m 2 2 l S");
    EXPECT_EQ(segments[0], PathSegment::moveTo(1, 1));
    // v and y copy the current point and the end as controls; h goes back to the start.
    segments = segmentsOf("1 1 m 2 2 3 3 v 4 4 5 5 y h 9 9 l S");
    // Five segments, because the line after h adds no moveTo of its own. In v the current point
    // (1, 1) is the first control; in y the end (5, 5) is also the second control.
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[1], PathSegment::cubicTo(1, 1, 2, 2, 3, 3));
    EXPECT_EQ(segments[2], PathSegment::cubicTo(4, 4, 5, 5, 5, 5));
    EXPECT_EQ(segments[3], PathSegment::closePath());
    EXPECT_EQ(segments[4], PathSegment::lineTo(9, 9));
}

// A paint carries a colour only for what it does: S leaves fillColor empty, f leaves strokeColor
// empty and B sets both. The line width is scaled by the matrix, here 1.5 * 2 = 3.
TEST(InterpretPage, PaintCarriesColoursAlphaAndScaledStrokeWidth) {
    const auto paints = itemsOf<PdfPathPaint>(
        interpretOnePage("2 0 0 2 0 0 cm 1.5 w 0 0 1 RG 0 0 m 1 1 l S 0 1 0 rg 0 0 m 1 0 l f "
                         "0 0 0 1 k 0 0 m 1 0 l B"));
    ASSERT_EQ(paints.size(), 3u);
    EXPECT_EQ(paints[0].strokeWidth, 3);
    EXPECT_EQ(*paints[0].strokeColor, (PdfDeviceColor{0, 0, 1}));
    EXPECT_FALSE(paints[0].fillColor);
    // A fill that does not stroke reports the width 1, not the 3 in force at that moment.
    EXPECT_EQ(paints[1].strokeWidth, 1);
    EXPECT_FALSE(paints[1].strokeColor);
    EXPECT_EQ(*paints[1].fillColor, (PdfDeviceColor{0, 1, 0}));
    // Full black ink in CMYK comes out as RGB (0, 0, 0). The stroke colour set earlier by RG is
    // still there, since k changes the fill alone.
    EXPECT_EQ(*paints[2].fillColor, (PdfDeviceColor{0, 0, 0}));
    EXPECT_TRUE(paints[2].strokeColor);

    // A degenerate CTM keeps the line width itself.
    const auto flat = itemsOf<PdfPathPaint>(interpretOnePage("0 0 0 0 0 0 cm 4 w 0 0 m 1 1 l S"));
    EXPECT_EQ(flat[0].strokeWidth, 4);
}

// The number of numeric operands picks the colour space: one is gray, three are RGB, four are
// CMYK. Names are not counted, so a trailing pattern name does not disturb the three numbers
// before it.
TEST(InterpretPage, SetColourBySCNCountsOnlyNumbers) {
    // The fill is set to red before the operator under test runs, so a red result means that the
    // operator left the colour alone, as with no number or with two.
    const auto fillOf = [](const QByteArray& colour) {
        return *itemsOf<PdfPathPaint>(interpretOnePage("1 0 0 rg " + colour + " 0 0 1 1 re f"))[0]
                    .fillColor;
    };
    EXPECT_EQ(fillOf("/P1 scn"), (PdfDeviceColor{1, 0, 0}));
    EXPECT_EQ(fillOf("0.5 scn"), PdfDeviceColor::gray(0.5));
    EXPECT_EQ(fillOf("0.5 0.5 sc"), (PdfDeviceColor{1, 0, 0}));
    EXPECT_EQ(fillOf("0.1 0.2 0.3 /P1 scn"), (PdfDeviceColor{0.1, 0.2, 0.3}));
    // CMYK is converted by simple complement: cyan 1 with no other ink gives (0, 1, 1).
    EXPECT_EQ(fillOf("1 0 0 0 sc"), (PdfDeviceColor{0, 1, 1}));
}

// /ca applies to fills and /CA to strokes, and both belong to the graphics state that q saves. The
// rectangle after Q is back at the default alpha of 1.
TEST(InterpretPage, ExtGStateAlphaLastsUntilTheEnclosingQ) {
    const auto paints = itemsOf<PdfPathPaint>(interpretOnePage(
        "q /GS1 gs 0 0 1 1 re f 0 0 m 1 1 l S Q 0 0 1 1 re f",
        "/MediaBox [0 0 200 100] /Resources << /ExtGState << /GS1 << /ca 0.5 /CA 0.25 >> >> >>"));
    ASSERT_EQ(paints.size(), 3u);
    EXPECT_EQ(paints[0].fillAlpha, 0.5);
    EXPECT_EQ(paints[1].strokeAlpha, 0.25);
    EXPECT_EQ(paints[2].fillAlpha, 1);
}

TEST(InterpretPage, ContentArrayJoinsStreamsAndIsCachedInThePage) {
    testing::PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The array lists 4, 6, 5 to show that streams join in array order and not by object number.
    // Object 6 is a plain number, which adds neither bytes nor an error.
    pdf.object(
        3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents [4 0 R 6 0 R 5 0 R] >>");
    // The first stream ends in the middle of a path: the LF keeps "re" whole.
    pdf.stream(4, "", "0 0 1 1");
    pdf.stream(5, "", "re f");
    pdf.object(6, "42");
    pdf.startxref(pdf.xrefTableOfAll("<< /Root 1 0 R /Size 7 >>"));
    PdfDocument document = openDocument(pdf.bytes);
    // A line feed follows each stream, the last one included. The joined bytes are then kept in
    // the page's contentCache.
    EXPECT_EQ(pageContentBytes(document.pages[0]), QByteArray("0 0 1 1\nre f\n"));
    EXPECT_TRUE(document.pages[0].contentCache->has_value());
}

// Form n draws form n + 1, the last one a rectangle: 13 levels below the page.
std::vector<QByteArray> nestedForms(int count) {
    // The objects are in the notation of onePageDocument: the stream's dictionary entries stand
    // between "stream:" and the bar, its content after the bar. That helper numbers extra objects
    // from 5, hence 5 + i here.
    std::vector<QByteArray> objects;
    for (int i = 0; i < count; ++i) {
        const int number = 5 + i;
        const QByteArray body = i + 1 < count ? "/X Do" : "0 0 1 1 re f";
        const QByteArray resources =
            i + 1 < count
                ? "/Resources << /XObject << /X " + QByteArray::number(number + 1) + " 0 R >> >>"
                : QByteArray();
        objects.push_back("stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] " + resources +
                          "|" + body);
    }
    return objects;
}

// Only the innermost form paints, so one item means that the whole chain was drawn. With 13 forms
// the last one lies beyond the limit and its rectangle is missing, without an error.
TEST(InterpretPage, FormsNestAtMostTwelveDeep) {
    const QByteArray page = "/MediaBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >>";
    EXPECT_EQ(itemsOf<PdfPathPaint>(interpretOnePage("/X Do", page, nestedForms(12))).size(), 1u);
    EXPECT_EQ(itemsOf<PdfPathPaint>(interpretOnePage("/X Do", page, nestedForms(13))).size(), 0u);
    // A form drawing itself stops at the same depth instead of recursing forever.
    const PdfPageContent self = interpretOnePage(
        "/X Do", page,
        {"stream:/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X 5 0 R >> >>|"
         "0 0 1 1 re f /X Do"});
    // Each level paints its rectangle before it draws itself again, so the number of paints equals
    // the number of levels reached.
    EXPECT_EQ(itemsOf<PdfPathPaint>(self).size(), 12u);
}

// Drawing a form behaves as if it stood between q and Q: its matrix, its colour and its clips are
// gone when the page goes on.
TEST(InterpretPage, FormMatrixStateAndClipsStayInsideTheForm) {
    const PdfPageContent content = interpretOnePage(
        "/X Do 0 0 1 1 re f", "/MediaBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >>",
        {"stream:/Subtype /Form /BBox [0 0 1 1] /Matrix [2 0 0 2 1 1]|"
         "1 0 0 rg 0 0 5 5 re W n 0 0 1 1 re f"});
    // The four items are the form's clip, its rectangle, the restore at the end of the form and
    // the page's rectangle. The form's /BBox adds no clip item to the list.
    ASSERT_EQ(content.items.size(), 4u);
    const auto& inner = std::get<PdfPathPaint>(content.items[1]);
    EXPECT_EQ(inner.path.segments[0], PathSegment::moveTo(1, 1));
    // Segment 2 of a rectangle is the corner opposite its start. The form matrix doubles and then
    // moves by 1, so (1, 1) becomes (3, 3); the page's own rectangle below keeps (1, 1).
    EXPECT_EQ(inner.path.segments[2], PathSegment::lineTo(3, 3));
    EXPECT_TRUE(std::holds_alternative<PdfRestoreClip>(content.items[2]));
    const auto& outer = std::get<PdfPathPaint>(content.items[3]);
    EXPECT_EQ(*outer.fillColor, (PdfDeviceColor{0, 0, 0}));
    EXPECT_EQ(outer.path.segments[2], PathSegment::lineTo(1, 1));
}

// A stream that cannot be decoded is an error for the caller, unlike bad operands, which the
// interpreter tolerates.
TEST(InterpretPage, AnUnsupportedContentFilterFailsThePage) {
    testing::PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
    pdf.stream(4, "/Filter /NoSuchFilter", "abc");
    pdf.startxref(pdf.xrefTableOfAll("<< /Root 1 0 R /Size 5 >>"));
    // Opening succeeds because the content is not decoded yet. This line stands outside
    // EXPECT_THROW, so an exception here would fail the test: the filter may raise its error only
    // when the page is interpreted.
    PdfDocument document = openDocument(pdf.bytes);
    ContentRun run;
    ContentInterpreter interpreter(document.store, run);
    EXPECT_THROW(interpreter.interpretPage(document.pages[0], 0), PdfException);
}

TEST(InterpretPage, OperandsOfTheWrongKindNeverFail) {
    // Missing operands read as 0, strings where numbers belong are skipped,
    // unknown operators and stray brackets are ignored.
    const PdfPageContent content =
        interpretOnePage("] >> (x) re /N cm BDC EMC foo 1 2 3 4 5 6 7 Tm sh f");
    // The string gives no number, so re makes a rectangle of zero size at the origin, and f still
    // paints it. The matrix operator with only a name leaves the coordinates as they were.
    ASSERT_EQ(content.items.size(), 1u);
    const auto& paint = std::get<PdfPathPaint>(content.items[0]);
    EXPECT_EQ(paint.path.segments[0], PathSegment::moveTo(0, 0));
    // Deeply nested arrays are read without exhausting the stack.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']') + " 0 0 1 1 re f";
    EXPECT_EQ(itemsOf<PdfPathPaint>(interpretOnePage(deep)).size(), 1u);
    // Saving the state far more often than it is restored stays bounded.
    QByteArray manyQ;
    for (int i = 0; i < 20000; ++i)
        manyQ += "q ";
    // The states left open at the end of the page are no error, and the rectangle is painted as
    // usual.
    EXPECT_EQ(itemsOf<PdfPathPaint>(interpretOnePage(manyQ + "0 0 1 1 re f")).size(), 1u);
    // Beyond the saved levels the states below still come back at their own Q.
    QByteArray deepLevels = "1 0 0 rg q 0 1 0 rg ";
    for (int i = 0; i < 6000; ++i)
        deepLevels += "q 0 0 1 rg ";
    for (int i = 0; i < 6000; ++i)
        deepLevels += "Q ";
    deepLevels += "0 0 1 1 re f Q 0 0 1 1 re f";
    // Red is saved by the first q and green is current when the 6000 inner levels begin. Their
    // 6000 Q have to end at green, and the last Q at red. If a Q for a level that was not saved
    // took a saved state instead, the first rectangle would no longer be green.
    const auto paints = itemsOf<PdfPathPaint>(interpretOnePage(deepLevels));
    ASSERT_EQ(paints.size(), 2u);
    EXPECT_EQ(*paints[0].fillColor, (PdfDeviceColor{0, 1, 0}));
    EXPECT_EQ(*paints[1].fillColor, (PdfDeviceColor{1, 0, 0}));
}

TEST(InterpretPageForRendering, InterpretsWithOutlinesAndNamesBadPages) {
    // The fallback faces have to be loaded before fontBytes() is read below, as those bytes are
    // handed to the interpreting call.
    loadFallbackFonts();
    const QByteArray bytes = testing::onePageDocument(
        "BT /F1 10 Tf (A) Tj ET", "/MediaBox [0 0 200 100] " + kHelveticaResources);
    const PdfPageContent content =
        interpretPageForRendering(bytes, processFallbackFonts().fontBytes(), 0);
    ASSERT_EQ(itemsOf<PdfTextRun>(content).size(), 1u);
    // Helvetica is not embedded here, so its outlines can come only from a fallback face. Where
    // the faces are not installed, the text run is all that can be checked.
    if (processFallbackFonts().program(0)) {
        EXPECT_EQ(content.outlineCaches.size(), 1u);
    }
    // Page indexes start at 0, so 1 is already past the end of a one-page document. The error is
    // caught by hand because its message is compared, and the ADD_FAILURE line reports a call that
    // throws nothing.
    try {
        interpretPageForRendering(bytes, {}, 1);
        ADD_FAILURE() << "no error for a page beyond the document";
    } catch (const PdfRenderException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Page index 1 out of range."));
    }
    EXPECT_THROW(interpretPageForRendering("not a pdf", {}, 0), PdfFormatException);
}

// --- Text showing ------------------------------------------------------------

PdfPageContent textPage(const QByteArray& content, bool outlineMode = false) {
    return interpretOnePage(content, "/MediaBox [0 0 200 100] " + kHelveticaResources, {},
                            outlineMode);
}

// A number n in the array moves the next glyph by -n / 1000 times the font size. At size 10, A
// ends at 6.67 and -500 adds 5, so B starts at 11.67. The adjustment does not split the run.
TEST(TextShowing, TJAdjustmentsMoveTheTextAndGiveOneRun) {
    // Helvetica: A is 667, B 667 thousandths.
    const auto runs = itemsOf<PdfTextRun>(textPage("BT /F1 10 Tf [(A) -500 (B)] TJ ET"));
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].glyphs.size(), 2u);
    EXPECT_EQ(runs[0].fontResourceName, QStringLiteral("F1"));
    EXPECT_EQ(runs[0].toString(), QStringLiteral("PdfTextRun(2 glyphs, /F1)"));
    EXPECT_NEAR(runs[0].glyphs[0].box.x0, 0, 1e-9);
    EXPECT_NEAR(runs[0].glyphs[1].box.x0, 6.67 + 5, 1e-9);
    EXPECT_EQ(runs[0].glyphs[1].text, QStringLiteral("B"));

    // An integer adjustment counts like a real: 250 moves 2.5 units left.
    const auto integer = itemsOf<PdfTextRun>(textPage("BT /F1 10 Tf [(A) 250 (B)] TJ ET"));
    const auto real = itemsOf<PdfTextRun>(textPage("BT /F1 10 Tf [(A) 250.0 (B)] TJ ET"));
    EXPECT_NEAR(integer[0].glyphs[1].box.x0, 6.67 - 2.5, 1e-9);
    EXPECT_EQ(integer[0].glyphs[1].box, real[0].glyphs[1].box);
}

// The font and its size are separate parts of the state: either can be set while the other is
// missing or kept.
TEST(TextShowing, NoFontShowsNothingButTJNumbersStillMove) {
    const PdfPageContent none = textPage("BT (A) Tj ET");
    EXPECT_TRUE(none.items.empty());
    // Without a font the size 10 still applies: -1000 moves by 10 units.
    const auto runs = itemsOf<PdfTextRun>(textPage("BT 10 Tf [-1000] TJ /F1 10 Tf (A) Tj ET"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].glyphs[0].box.x0, 10, 1e-9);
    // Tf with a size only keeps the font.
    const auto resized = itemsOf<PdfTextRun>(textPage("BT /F1 10 Tf 20 Tf (A) Tj ET"));
    ASSERT_EQ(resized.size(), 1u);
    // The width follows the new size: 0.667 * 20 = 13.34.
    EXPECT_NEAR(resized[0].glyphs[0].box.x1, 13.34, 1e-9);
    // A code without a glyph name still shows a glyph, with empty text.
    const auto unnamed = itemsOf<PdfTextRun>(textPage("BT /F1 10 Tf (\\200A) Tj ET"));
    ASSERT_EQ(unnamed.size(), 1u);
    ASSERT_EQ(unnamed[0].glyphs.size(), 2u);
    EXPECT_TRUE(unnamed[0].glyphs[0].text.isEmpty());
    // Invisible text is still text; the run says how it was to be drawn.
    const auto invisible = itemsOf<PdfTextRun>(textPage("BT /F1 10 Tf 3 Tr (A) Tj 0 Tr (B) Tj ET"));
    // The render mode is stored per run, and each Tj starts a run of its own.
    ASSERT_EQ(invisible.size(), 2u);
    EXPECT_EQ(invisible[0].renderMode, 3);
    EXPECT_EQ(invisible[1].renderMode, 0);
    // An empty string gives no run.
    EXPECT_TRUE(textPage("BT /F1 10 Tf () Tj [()] TJ ET").items.empty());
}

// A glyph box runs from 0.2 below the baseline to 0.8 above it, in units of the font size, and is
// as wide as the advance. At size 10 with an advance of 0.5 that gives x from 0 to 5 and y from -2
// to 8.
TEST(TextShowing, GlyphBoxesFollowSizeScalingRiseAndRotation) {
    const PdfBox plain = glyphBox({10, 0, 0, 10, 0, 0}, 0.5);
    EXPECT_EQ(plain, (PdfBox{0, -2, 5, 8}));
    // A quarter turn sends (x, y) to (-10y, 10x), so the heights -0.2 and 0.8 become x = 2 and x =
    // -8. The box is put in order again, with the smaller value in x0.
    const PdfBox rotated = glyphBox({0, 10, -10, 0, 0, 0}, 0.5);
    EXPECT_NEAR(rotated.x0, -8, 1e-9);
    EXPECT_NEAR(rotated.x1, 2, 1e-9);
    EXPECT_NEAR(rotated.y0, 0, 1e-9);
    EXPECT_NEAR(rotated.y1, 5, 1e-9);

    const auto scaled = itemsOf<PdfTextRun>(textPage("BT /F1 10 Tf 50 Tz (AB) Tj ET"))[0];
    // Horizontal scaling narrows the glyph and its advance alike, so the second glyph still starts
    // where the first one ends.
    EXPECT_NEAR(scaled.glyphs[0].box.x1, 6.67 / 2, 1e-9);
    EXPECT_NEAR(scaled.glyphs[1].box.x0, 6.67 / 2, 1e-9);
    const auto raised = itemsOf<PdfTextRun>(textPage("BT /F1 10 Tf 3 Ts (AB) Tj ET"))[0];
    // The rise lifts the box from -2 to 1 and leaves the advance unchanged.
    EXPECT_NEAR(raised.glyphs[0].box.y0, 1, 1e-9);
    EXPECT_NEAR(raised.glyphs[1].box.x0, 6.67, 1e-9);
}

TEST(TextShowing, WordSpacingOnlyForTheSpaceOfASimpleFont) {
    // Space is 278 thousandths: the A after it starts at 2.78 + 3.
    const auto runs = itemsOf<PdfTextRun>(textPage("BT /F1 10 Tf 3 Tw 1 Tc ( A) Tj ET"));
    // Character spacing is added after the space as well, so A starts at 2.78 + 1 + 3 = 6.78.
    EXPECT_NEAR(runs[0].glyphs[1].box.x0, 2.78 + 1 + 3, 1e-9);
    const auto noSpacing = itemsOf<PdfTextRun>(textPage("BT /F1 10 Tf 3 Tw (AA) Tj ET"));
    EXPECT_NEAR(noSpacing[0].glyphs[1].box.x0, 6.67, 1e-9);
}

TEST(TextShowing, ACompositeFontGetsNoWordSpacing) {
    // A one-byte CMap, so that the code 32 occurs; every CID 500 wide.
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                            "1 begincodespacerange <00> <FF> endcodespacerange\n"
                            "1 begincidrange <00> <FF> 0 endcidrange\n"
                            "endcmap end end";
    const auto runs = itemsOf<PdfTextRun>(interpretOnePage(
        "BT /F0 10 Tf 3 Tw ( A) Tj ET",
        "/MediaBox [0 0 200 100] /Resources << /Font << /F0 << /Type /Font /Subtype /Type0 "
        "/BaseFont /X /Encoding 5 0 R /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 "
        "/BaseFont /X /DW 500 >>] >> >> >>",
        {"stream:|" + cmap}));
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].glyphs.size(), 2u);
    // At size 10 the space advances by 5. With word spacing the A would start at 8.
    EXPECT_NEAR(runs[0].glyphs[1].box.x0, 5, 1e-9);
}

// Line moves start from the beginning of the current line, not from the end of the shown text, so
// x returns to 20. The y values go 50, then 36 after T* with leading 14, 31 after TD, and 26 and
// 21 as the two quote operators each move down by the new leading of 5.
TEST(TextShowing, LineMovesAndQuoteOperators) {
    const auto runs = itemsOf<PdfTextRun>(textPage(
        "BT /F1 10 Tf 14 TL 20 50 Td (A) Tj T* (B) Tj 0 -5 TD (C) Tj (D) ' 2 1 (E) \" ET"));
    ASSERT_EQ(runs.size(), 5u);
    const auto originY = [](const PdfTextRun& run) { return run.glyphs[0].matrix.f; };
    const auto originX = [](const PdfTextRun& run) { return run.glyphs[0].matrix.e; };
    EXPECT_EQ(originX(runs[0]), 20);
    EXPECT_EQ(originY(runs[0]), 50);
    EXPECT_EQ(originY(runs[1]), 36);
    EXPECT_EQ(originY(runs[2]), 31); // TD set the leading to 5
    EXPECT_EQ(originY(runs[3]), 26);
    EXPECT_EQ(originY(runs[4]), 21);
    EXPECT_EQ(originX(runs[4]), 20);
}

// Runs refer to outlines by an index into the page's outlineCaches, so two runs in the same font
// share cache 0.
TEST(TextShowing, OutlineModeCollectsOutlinesOncePerFont) {
    // Helvetica has no program of its own: it draws with the sans fallback face.
    loadFallbackFonts();
    if (!processFallbackFonts().program(0))
        GTEST_SKIP() << "the fallback faces are not installed";
    const PdfPageContent drawn = textPage("BT /F1 10 Tf (AA) Tj (A) Tj ET", true);
    const auto runs = itemsOf<PdfTextRun>(drawn);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].outlineCacheIndex, 0);
    EXPECT_EQ(runs[1].outlineCacheIndex, 0);
    ASSERT_EQ(drawn.outlineCaches.size(), 1u);
    EXPECT_EQ(drawn.outlineCaches[0].unitsPerEm, 2048);
    // A is shown three times but stored once, under its glyph id.
    ASSERT_EQ(drawn.outlineCaches[0].outlines.size(), 1);
    EXPECT_FALSE(drawn.outlineCaches[0].outlines.value(runs[0].glyphs[0].glyphId).isEmpty());

    // Text extraction decodes no outlines.
    const PdfPageContent extracted = textPage("BT /F1 10 Tf (A) Tj ET", false);
    // The index -1 marks a run without outlines.
    EXPECT_EQ(itemsOf<PdfTextRun>(extracted)[0].outlineCacheIndex, -1);
    EXPECT_TRUE(extracted.outlineCaches.empty());
}

} // namespace
} // namespace kestrany
