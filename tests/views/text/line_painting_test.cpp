#include "views/text/line_painting.h"

#include "ui/views/palette.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

constexpr int kCellWidth = 400;
constexpr int kRowHeight = 20; // font size 13

// What the row looks like where it holds no glyph: the colours painted over
// the pane's surface, blended as the painter blends them.
QColor over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected) {
    const int tolerance = 2;
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

QImage paintRow(const LineTextRow& row, const AppPalette& palette, int width = kCellWidth) {
    QImage image(width, kRowHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.surface);
    QPainter painter(&image);
    paintLineRow(painter, QRectF(0, 0, width, kRowHeight), row, palette);
    painter.end();
    return image;
}

LineTextRow rowOf(DiffStatus status, const QString& text, bool sideEmpty = false) {
    LineTextRow row;
    row.status = status;
    row.sideEmpty = sideEmpty;
    if (!sideEmpty) {
        row.text = text;
        row.lineNumber = 7;
    }
    return row;
}

// The first column, from `from` on, where some pixel of the row differs from
// the colour the row has there without text.
int firstInkColumn(const QImage& image, int from, const QColor& background) {
    for (int x = from; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (!near(image.pixelColor(x, y), background))
                return x;
    return -1;
}

struct BandCase {
    const char* name;
    DiffStatus status;
    bool sideEmpty;
    // Expected colours, over the dark surface.
    QColor (*band)(const AppPalette&);
    QColor (*stripe)(const AppPalette&);
};

const BandCase kBandCases[] = {
    {"same", DiffStatus::same, false, [](const AppPalette& p) { return p.surface; },
     [](const AppPalette& p) { return p.surface; }},
    {"added", DiffStatus::added, false,
     [](const AppPalette& p) { return over(p.modifiedBackground, p.surface); },
     [](const AppPalette& p) {
         return over(faded(p.modifiedStrong, 0.6), over(p.modifiedBackground, p.surface));
     }},
    {"modified", DiffStatus::modified, false,
     [](const AppPalette& p) { return over(p.modifiedBackground, p.surface); },
     [](const AppPalette& p) {
         return over(faded(p.modifiedStrong, 0.6), over(p.modifiedBackground, p.surface));
     }},
    {"moved", DiffStatus::moved, false,
     [](const AppPalette& p) { return over(p.movedBackground, p.surface); },
     [](const AppPalette& p) {
         return over(faded(p.movedStrong, 0.6), over(p.movedBackground, p.surface));
     }},
    {"gap cell", DiffStatus::same, true, [](const AppPalette& p) { return p.backgroundDeep; },
     [](const AppPalette& p) { return p.backgroundDeep; }},
};

TEST(LinePaintingTest, StatusBandStripeAndGutterColours) {
    for (const AppPalette* palette : {&AppPalette::dark(), &AppPalette::light()}) {
        for (const BandCase& c : kBandCases) {
            SCOPED_TRACE(c.name);
            const QImage image = paintRow(rowOf(c.status, u"x"_s, c.sideEmpty), *palette);
            // Far right of the text area: no glyph there, only the band.
            EXPECT_TRUE(near(image.pixelColor(kCellWidth - 5, kRowHeight / 2), c.band(*palette)));
            // The 2 px stripe at the left edge, and not a pixel more.
            EXPECT_TRUE(near(image.pixelColor(0, 2), c.stripe(*palette)));
            EXPECT_TRUE(near(image.pixelColor(1, kRowHeight - 3), c.stripe(*palette)));
            // The gutter starts at x 2 in backgroundDeep (its left part holds no digits).
            EXPECT_TRUE(near(image.pixelColor(2, kRowHeight / 2), palette->backgroundDeep));
            EXPECT_TRUE(near(image.pixelColor(10, 1), palette->backgroundDeep));
        }
    }
}

TEST(LinePaintingTest, TheTextStartsAtSixtySixPixelsAndScrollsUnderTheClip) {
    const AppPalette& palette = AppPalette::dark();
    LineTextRow row = rowOf(DiffStatus::same, u"MMMMMMMMMM"_s);
    const QImage plain = paintRow(row, palette);
    const int ink = firstInkColumn(plain, 52, palette.surface);
    ASSERT_GE(ink, 0) << "no text painted";
    EXPECT_GE(ink, 66);
    EXPECT_LT(ink, 66 + 13); // the first glyph's ink lies within its advance

    // Scrolled horizontally: the text moves left but never paints over the
    // marker column.
    row.horizontalOffset = 5.5;
    const QImage scrolled = paintRow(row, palette);
    EXPECT_EQ(firstInkColumn(scrolled, 52, palette.surface), 66);

    // A cell no wider than the gutter and marker column paints no text at all.
    const QImage narrow = paintRow(rowOf(DiffStatus::same, u"MMMM"_s), palette, 66);
    EXPECT_EQ(firstInkColumn(narrow, 52, palette.surface), -1);
}

TEST(LinePaintingTest, GroupStartLineBookmarkDotAndHighlightStripe) {
    const AppPalette& palette = AppPalette::dark();
    LineTextRow row = rowOf(DiffStatus::same, QString());
    row.isGroupStart = true;
    row.bookmarked = true;
    row.highlighted = true;
    const QImage image = paintRow(row, palette);
    EXPECT_TRUE(near(image.pixelColor(200, 0), over(faded(palette.border, 0.55), palette.surface)));
    EXPECT_TRUE(near(image.pixelColor(200, 1), palette.surface));
    EXPECT_TRUE(near(image.pixelColor(8, kRowHeight / 2), AppColours::accent));
    EXPECT_TRUE(
        near(image.pixelColor(0, kRowHeight / 2), over(faded(palette.info, 0.9), palette.surface)));
}

TEST(LinePaintingTest, GroupColoursCycleByIdModuloFour) {
    EXPECT_EQ(groupColour(0), QColor(0x4A, 0x90, 0xD9));
    EXPECT_EQ(groupColour(5), QColor(0x27, 0xAE, 0x60));
    EXPECT_EQ(groupColour(3), QColor(0xE0, 0x5C, 0x5C));
    EXPECT_EQ(groupColour(-1), QColor(0xE0, 0x5C, 0x5C));
}

TEST(LinePaintingTest, ModifiedRowsTakeTheirWordDiffFromTheCache) {
    const AppPalette& palette = AppPalette::dark();
    WordDiffCache cache;
    LineTextRow left = rowOf(DiffStatus::modified, u"foo(a, b)"_s);
    left.otherText = u"foo(a, c)"_s;
    left.wordDiffs = &cache;
    LineTextRow right = rowOf(DiffStatus::modified, u"foo(a, c)"_s);
    right.otherText = u"foo(a, b)"_s;
    right.isLeft = false;
    right.wordDiffs = &cache;
    for (int frame = 0; frame < 3; ++frame) {
        paintRow(left, palette);
        paintRow(right, palette);
    }
    // Both panes of the row and every frame share one entry.
    EXPECT_EQ(cache.size(), 1);
}

TEST(LinePaintingTest, ChangedTokensGetTheModifiedBackground) {
    const AppPalette& palette = AppPalette::dark();
    LineTextRow row = rowOf(DiffStatus::modified, u"same"_s);
    row.otherText = QString();
    // The other side is an empty line: every token of this side is changed, so
    // the text's line box carries the changed-token background.
    const QImage image = paintRow(row, palette);
    const QColor rowBand = over(palette.modifiedBackground, palette.surface);
    const QColor token = over(faded(palette.modifiedStrong, 0.3), rowBand);
    EXPECT_TRUE(near(image.pixelColor(67, 1), token));
    EXPECT_TRUE(near(image.pixelColor(kCellWidth - 5, 1), rowBand));
}

TEST(LinePaintingTest, VisibleWhitespaceKeepsColumnsAndCrIsNotShown) {
    EXPECT_EQ(visibleWhitespace(u"a\tb c"_s), u"a➜b·c"_s);
    EXPECT_EQ(visibleWhitespace(u"a\tb c"_s).size(), 5);
    EXPECT_EQ(displayedLine(u"line\r"_s), u"line"_s);
    EXPECT_EQ(displayedLine(u"li\rne"_s), u"li\rne"_s);
}

TEST(LinePaintingTest, StatusTextColours) {
    const AppPalette& p = AppPalette::light();
    EXPECT_EQ(statusTextColour(DiffStatus::same, p), p.text);
    EXPECT_EQ(statusTextColour(DiffStatus::added, p), p.modifiedText);
    EXPECT_EQ(statusTextColour(DiffStatus::removed, p), p.modifiedText);
    EXPECT_EQ(statusTextColour(DiffStatus::modified, p), p.modifiedText);
    EXPECT_EQ(statusTextColour(DiffStatus::moved, p), p.movedText);
}

TEST(LinePaintingTest, GutterFontIsTwoSmallerWithinEightToEighteen) {
    EXPECT_EQ(gutterFont(13).pixelSize(), 11);
    EXPECT_EQ(gutterFont(10).pixelSize(), 8);
    EXPECT_EQ(gutterFont(20).pixelSize(), 18);
    EXPECT_EQ(gutterFont(30).pixelSize(), 18);
}

} // namespace
} // namespace kestrany
