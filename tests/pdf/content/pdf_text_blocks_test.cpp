#include "pdf/text/pdf_text_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace kestrany {
namespace {

ShownGlyph glyph(const QString& text, double x0, double x1, double y0 = 700, double y1 = 710) {
    return {1, {x0, y0, x1, y1}, {}, text};
}

TEST(TextLineFromRun, TrimsSpacesAndKeepsOneRectanglePerCodeUnit) {
    PdfTextRun run;
    run.glyphs = {glyph(QStringLiteral(" "), 0, 5)};
    const QString total = QStringLiteral("Total");
    for (int i = 0; i < total.size(); ++i)
        run.glyphs.push_back(glyph(total.mid(i, 1), 10 + 5 * i, 15 + 5 * i));
    run.glyphs.push_back(glyph(QString(), 40, 45)); // no text: no rectangle
    run.glyphs.push_back(glyph(QStringLiteral("\uFEFF"), 50, 55));
    const auto line = textLineFromRun(run, 3, 800);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, total);
    EXPECT_EQ(line->pageIndex, 3);
    ASSERT_EQ(line->charRects.size(), 5u);
    EXPECT_EQ(line->charRects.front(), (PdfTextRect{10, 90, 15, 100}));
    EXPECT_EQ(line->bounds, (PdfTextRect{10, 90, 35, 100}));

    // A ligature glyph gives its rectangle once per code unit.
    PdfTextRun ligature;
    ligature.glyphs = {glyph(QStringLiteral("fi"), 0, 8), glyph(QStringLiteral("x"), 8, 12)};
    const auto fi = textLineFromRun(ligature, 0, 800);
    ASSERT_EQ(fi->charRects.size(), 3u);
    EXPECT_EQ(fi->charRects[0], fi->charRects[1]);

    // Geometry that overflowed to NaN reads as 0, so that lines stay sortable.
    PdfTextRun overflow;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    overflow.glyphs = {glyph(QStringLiteral("n"), nan, 5)};
    EXPECT_EQ(textLineFromRun(overflow, 0, 800)->bounds, (PdfTextRect{0, 90, 5, 100}));

    PdfTextRun blank;
    blank.glyphs = {glyph(QStringLiteral(" "), 0, 5), glyph(QStringLiteral("\t"), 5, 6)};
    EXPECT_FALSE(textLineFromRun(blank, 0, 800));
}

std::vector<std::vector<PdfTextLine>> pagesOfText(const QString& text) {
    PdfTextLine line;
    line.text = text;
    return {{line}};
}

TEST(GarbledRatio, CountsControlAndPrivateUseAmongTheFirst400) {
    const auto textWith = [](int garbled, QChar kind) {
        return QString(garbled, kind) + QString(400 - garbled, QLatin1Char('a'));
    };
    EXPECT_DOUBLE_EQ(garbledRatio(pagesOfText(textWith(21, QChar(0xE000)))), 21.0 / 400);
    EXPECT_GT(garbledRatio(pagesOfText(textWith(21, QChar(0xE000)))), kGarbledThreshold);
    EXPECT_FALSE(garbledRatio(pagesOfText(textWith(20, QChar(0xF8FF)))) > kGarbledThreshold);
    EXPECT_DOUBLE_EQ(garbledRatio(pagesOfText(textWith(20, QChar(0x01)))), 0.05);
    // White space is passed over; characters after the first 400 are not examined.
    EXPECT_DOUBLE_EQ(
        garbledRatio(pagesOfText(QString(500, QLatin1Char(' ')) + QStringLiteral("\t\n\r") +
                                 QString(400, QLatin1Char('a')) + QString(10, QChar(0xE000)))),
        0);
    // DEL, C1 controls and characters just outside the private-use range are fine.
    EXPECT_DOUBLE_EQ(
        garbledRatio(pagesOfText(QString::fromUtf16(u"\u007f\u0085\uF900") + QChar(0xDFFF))), 0);
    EXPECT_DOUBLE_EQ(garbledRatio(pagesOfText(QStringLiteral("\u000b\u001f"))), 1);
    EXPECT_DOUBLE_EQ(garbledRatio({}), 0);
}

PdfTextLine lineAt(const QString& text, double left, double top, double right, double bottom = -1,
                   int page = 0) {
    PdfTextLine line;
    line.pageIndex = page;
    line.text = text;
    line.bounds = {left, top, right, bottom < 0 ? top + 10 : bottom};
    return line;
}

QStringList textsOf(const std::vector<PdfTextBlock>& blocks) {
    QStringList out;
    for (const PdfTextBlock& block : blocks)
        out.append(block.text);
    return out;
}

TEST(GroupLines, BlocksBreakOnVerticalAndHorizontalGaps) {
    const std::vector<PdfTextLine> page = {lineAt(QStringLiteral("c"), 50, 112, 200),
                                           lineAt(QStringLiteral("a"), 50, 100, 200),
                                           lineAt(QStringLiteral("b"), 50, 105, 200)};
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({page}, {{612, 792}}, false)),
              (QStringList{QStringLiteral("a b"), QStringLiteral("c")}));

    const std::vector<PdfTextLine> far = {lineAt(QStringLiteral("x"), 50, 100, 200),
                                          lineAt(QStringLiteral("y"), 240, 100, 300)};
    EXPECT_EQ(groupLinesIntoBlocks({far}, {{612, 792}}, false).size(), 2u);
    const std::vector<PdfTextLine> near = {lineAt(QStringLiteral("x"), 50, 100, 200),
                                           lineAt(QStringLiteral("y"), 220, 100, 300)};
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({near}, {{612, 792}}, false)),
              QStringList{QStringLiteral("x y")});

    // The same gap the other way: the next line (a left column's, whose
    // baseline lies lower, not on the same row) ends more than 25 left of
    // the block.
    const std::vector<PdfTextLine> leftColumn = {lineAt(QStringLiteral("right"), 300, 100, 400),
                                                 lineAt(QStringLiteral("left"), 50, 106, 270)};
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({leftColumn}, {{612, 792}}, false)),
              (QStringList{QStringLiteral("right"), QStringLiteral("left")}));
    const std::vector<PdfTextLine> closeBy = {lineAt(QStringLiteral("right"), 300, 100, 400),
                                              lineAt(QStringLiteral("left"), 50, 106, 280)};
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({closeBy}, {{612, 792}}, false)),
              QStringList{QStringLiteral("right left")});
}

PdfTextLine lineOfGlyphs(const QString& text, const std::vector<double>& lefts, double top) {
    PdfTextLine line;
    line.text = text;
    for (double left : lefts)
        line.charRects.push_back({left, top, left + 5, top + 10});
    line.bounds = {lefts.front(), top, lefts.back() + 5, top + 10};
    return line;
}

TEST(GroupLines, LinesSharingARowReadLeftToRight) {
    // A footnote mark raised above "here", and a neighbour's line set a
    // little higher: by top alone each would come first.
    const std::vector<PdfTextLine> marked = {
        lineOfGlyphs(QStringLiteral("here"), {50, 55, 60, 65}, 100),
        lineOfGlyphs(QStringLiteral("1"), {70}, 98)};
    std::vector<PdfTextLine> raised = marked;
    raised[1].bounds.bottom = raised[1].charRects[0].bottom = 105; // a smaller size
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({raised}, {{612, 792}}, false)),
              QStringList{QStringLiteral("here1")});
    // Lines a full row apart keep the order of their tops.
    const std::vector<PdfTextLine> rows = {lineAt(QStringLiteral("second"), 50, 106, 200),
                                           lineAt(QStringLiteral("first"), 100, 100, 200)};
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({rows}, {{612, 792}}, false)),
              QStringList{QStringLiteral("first second")});
}

TEST(GroupLines, BlockTextFollowsTheGapsOfTheGlyphs) {
    // Kerned pieces of one word, shown by separate operators, are one word.
    const std::vector<PdfTextLine> kerned = {lineOfGlyphs(QStringLiteral("bro"), {50, 55, 60}, 100),
                                             lineOfGlyphs(QStringLiteral("wn"), {64.8, 69.8}, 100),
                                             lineOfGlyphs(QStringLiteral("fox"), {78, 83, 88}, 100),
                                             lineOfGlyphs(QStringLiteral("up"), {88, 93}, 98)};
    const auto blocks = groupLinesIntoBlocks({kerned}, {{612, 792}}, false);
    ASSERT_EQ(blocks.size(), 1u);
    // "fox" stands 3 (0.3 em) after "wn"; "up", raised a little, is read on
    // the row it shares, after the words to its left, but not as part of
    // "fox" (another baseline).
    EXPECT_EQ(blocks[0].text, QStringLiteral("brown fox up"));
    EXPECT_EQ(blocks[0].lines.size(), 4u);

    // A word gap made by character spacing inside one run reads as a space in
    // the block; the line keeps its own text and rectangles.
    const PdfTextLine spaced =
        lineOfGlyphs(QStringLiteral("rt he"), {0, 7.5, 12.5, 17.5, 22.5}, 100);
    const auto spacedBlocks = groupLinesIntoBlocks({{spaced}}, {{612, 792}}, false);
    EXPECT_EQ(spacedBlocks[0].text, QStringLiteral("r t he"));
    EXPECT_EQ(spacedBlocks[0].lines[0].text, QStringLiteral("rt he"));
}

TEST(GroupLines, TwoColumnsReadLeftThenRight) {
    // Six blocks, tops interleaved between the columns.
    std::vector<PdfTextLine> page;
    for (int i = 0; i < 3; ++i) {
        page.push_back(lineAt(QStringLiteral("L%1").arg(i), 72, 100 + 100 * i, 250));
        page.push_back(lineAt(QStringLiteral("R%1").arg(i), 320, 150 + 100 * i, 500));
    }
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({page}, {{612, 792}}, false)),
              (QStringList{QStringLiteral("L0"), QStringLiteral("L1"), QStringLiteral("L2"),
                           QStringLiteral("R0"), QStringLiteral("R1"), QStringLiteral("R2")}));
    // With only two right blocks the grouping order stays.
    page.pop_back();
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({page}, {{612, 792}}, false)),
              (QStringList{QStringLiteral("L0"), QStringLiteral("R0"), QStringLiteral("L1"),
                           QStringLiteral("R1"), QStringLiteral("L2")}));
    // A right column starting exactly at 75 % of the width is no candidate.
    std::vector<PdfTextLine> edge;
    for (int i = 0; i < 3; ++i) {
        edge.push_back(lineAt(QStringLiteral("L%1").arg(i), 72, 100 + 100 * i, 250));
        edge.push_back(lineAt(QStringLiteral("R%1").arg(i), 459, 150 + 100 * i, 500));
    }
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({edge}, {{612, 792}}, false)).at(1),
              QStringLiteral("R0"));
}

TEST(GroupLines, HeaderFooterFilterKeepsTheBody) {
    const std::vector<PdfTextLine> page = {lineAt(QStringLiteral("header"), 50, 50, 200, 60),
                                           lineAt(QStringLiteral("body"), 50, 65, 200, 730),
                                           lineAt(QStringLiteral("footer"), 50, 732, 200, 740)};
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({page}, {{612, 792}}, true)),
              QStringList{QStringLiteral("body")});
    EXPECT_EQ(groupLinesIntoBlocks({page}, {{612, 792}}, false).size(), 3u);
    // Beyond the size list the page counts as 842 high: the footer at 740 stays.
    std::vector<PdfTextLine> second = page;
    for (PdfTextLine& line : second)
        line.pageIndex = 1;
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({{}, second}, {{612, 792}}, true)),
              (QStringList{QStringLiteral("body"), QStringLiteral("footer")}));
}

// A line whose characters stand side by side, 5 wide, from left.
PdfTextLine typedLine(const QString& text, double left, double top) {
    std::vector<double> lefts;
    for (qsizetype i = 0; i < text.size(); ++i)
        lefts.push_back(left + 5 * double(i));
    return lineOfGlyphs(text, lefts, top);
}

enum class Turn { quarterClockwise, quarterAnticlockwise, half };

// Where a rectangle of the upright page (612 × 792) lies on the page turned.
PdfTextRect turned(const PdfTextRect& r, Turn turn) {
    switch (turn) {
    case Turn::quarterClockwise: // shown 792 wide: the text runs down
        return {792 - r.bottom, r.left, 792 - r.top, r.right};
    case Turn::quarterAnticlockwise: // the text runs up
        return {r.top, 612 - r.right, r.bottom, 612 - r.left};
    case Turn::half:
        return {612 - r.right, 792 - r.bottom, 612 - r.left, 792 - r.top};
    }
    return r;
}

TEST(GroupLines, ATurnedPageReadsAsItsTextReads) {
    // Upright: a running head, a title in kerned pieces, two columns of three
    // blocks with their tops interleaved, a page number at the foot.
    std::vector<PdfTextLine> upright = {typedLine(QStringLiteral("Running head"), 72, 20),
                                        typedLine(QStringLiteral("The bro"), 72, 80),
                                        typedLine(QStringLiteral("wn fox"), 107, 80)};
    for (int i = 0; i < 3; ++i) {
        upright.push_back(typedLine(QStringLiteral("left %1").arg(i), 72, 150 + 100 * i));
        upright.push_back(typedLine(QStringLiteral("right %1").arg(i), 320, 190 + 100 * i));
    }
    upright.push_back(typedLine(QStringLiteral("12"), 300, 770));
    const QStringList expected = {QStringLiteral("The brown fox"), QStringLiteral("left 0"),
                                  QStringLiteral("left 1"),        QStringLiteral("left 2"),
                                  QStringLiteral("right 0"),       QStringLiteral("right 1"),
                                  QStringLiteral("right 2")};
    ASSERT_EQ(textsOf(groupLinesIntoBlocks({upright}, {{612, 792}}, true)), expected);

    for (Turn turn : {Turn::quarterClockwise, Turn::quarterAnticlockwise, Turn::half}) {
        SCOPED_TRACE(int(turn));
        const PdfPageSize shownSize =
            turn == Turn::half ? PdfPageSize{612, 792} : PdfPageSize{792, 612};
        std::vector<PdfTextLine> shown = upright;
        for (PdfTextLine& line : shown) {
            line.bounds = turned(line.bounds, turn);
            for (PdfTextRect& rect : line.charRects)
                rect = turned(rect, turn);
        }
        // Shown in another order than the upright one.
        std::reverse(shown.begin(), shown.end());
        const auto blocks = groupLinesIntoBlocks({shown}, {shownSize}, true);
        EXPECT_EQ(textsOf(blocks), expected);
        // The blocks hold the lines as shown, for the change boxes.
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks[0].lines[0].bounds, turned(upright[1].bounds, turn));
        // Without the filter the head and the page number come back.
        EXPECT_EQ(groupLinesIntoBlocks({shown}, {shownSize}, false).size(), expected.size() + 2);
    }

    // A page of one-letter runs gives no direction: read upright.
    const std::vector<PdfTextLine> letters = {typedLine(QStringLiteral("b"), 50, 105),
                                              typedLine(QStringLiteral("a"), 50, 100)};
    EXPECT_EQ(textsOf(groupLinesIntoBlocks({letters}, {{612, 792}}, false)),
              QStringList{QStringLiteral("a b")});
}

DiffLine row(DiffStatus status, std::optional<int> left, std::optional<int> right) {
    DiffLine line;
    line.status = status;
    line.leftLine = left;
    line.rightLine = right;
    return line;
}

PdfTextBlock blockOf(const QStringList& texts) {
    PdfTextBlock block;
    for (const QString& text : texts)
        block.lines.push_back(lineAt(text, 0, 0, 10));
    block.text = texts.join(QLatin1Char(' '));
    return block;
}

TEST(BuildDiffHunks, RunsOfChangedRowsBecomeHunks) {
    const std::vector<PdfTextBlock> left = {blockOf({QStringLiteral("same")}),
                                            blockOf({QStringLiteral("A"), QStringLiteral("B")}),
                                            blockOf({QStringLiteral("x")})};
    const std::vector<PdfTextBlock> right = {blockOf({QStringLiteral("same")}),
                                             blockOf({QStringLiteral("A"), QStringLiteral("C")})};
    const auto modified =
        buildDiffHunks({row(DiffStatus::same, 1, 1), row(DiffStatus::removed, 2, std::nullopt),
                        row(DiffStatus::added, std::nullopt, 2), row(DiffStatus::same, 3, 3)},
                       left, right);
    ASSERT_EQ(modified.size(), 1u);
    EXPECT_EQ(modified[0].kind, DiffStatus::modified);
    EXPECT_EQ(modified[0].leftChanged, (std::vector<bool>{false, true}));
    EXPECT_EQ(modified[0].rightChanged, (std::vector<bool>{false, true}));

    const auto removed =
        buildDiffHunks({row(DiffStatus::removed, 2, std::nullopt), row(DiffStatus::same, 1, 1),
                        row(DiffStatus::removed, 3, std::nullopt)},
                       left, right);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].kind, DiffStatus::removed);
    EXPECT_EQ(removed[1].kind, DiffStatus::removed);
    EXPECT_EQ(removed[0].leftChanged, (std::vector<bool>{true, true}));

    // Block numbers outside the lists are skipped: such a hunk has no lines
    // and counts as added.
    const auto outside = buildDiffHunks({row(DiffStatus::moved, 9, 0)}, left, right);
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_EQ(outside[0].kind, DiffStatus::added);
    EXPECT_TRUE(outside[0].leftLines.empty());
}

} // namespace
} // namespace kestrany
