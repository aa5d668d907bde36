// The pieces around the side-by-side panes: minimap, sticky declaration
// headers, the export and bookmarks buttons and the bookmarks panel.

#include "ui/views/palette.h"
#include "views/text/bookmarks_panel.h"
#include "views/text/line_painting.h"
#include "views/text/minimap.h"
#include "views/text/sticky_headers.h"
#include "views/text/text_diff_view.h"
#include "views/text/text_localizations.h"
#include "views/text/view_chrome.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

// Leaves status at its default, which the tests below count on to mean an unchanged row.
DiffLine same(int left, int right, const QString& text) {
    DiffLine line;
    line.leftLine = left;
    line.rightLine = right;
    line.leftContent = text;
    line.rightContent = text;
    return line;
}

// Sets nothing on the left, so the row has neither a line number nor a text there.
DiffLine added(int right, const QString& text) {
    DiffLine line;
    line.rightLine = right;
    line.rightContent = text;
    line.status = DiffStatus::added;
    return line;
}

// ---- Syntax pieces in a line ------------------------------------------------------

// Whether any pixel of the painted text is mostly green.
bool paintsGreen(const LineTextRow& row) {
    // As high as the row painted into it, and black, so green can come only from the painting.
    QImage image(400, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintLineText(painter, 0, 0, 20, row, AppPalette::dark());
    // Finishes painting before the pixels are read.
    painter.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Glyph edges are blended with the background, so the exact colour of the piece cannot
            // be expected.
            if (c.green() > 120 && c.red() < 60 && c.blue() < 60)
                return true;
        }
    return false;
}

// The pieces together spell "int x;". Once the text is "int y;" the whole line loses its colours,
// even the unchanged "int", because pieces that no longer match could colour the wrong characters.
// A trailing CR does not count as a difference.
TEST(LineSpans, PiecesColourTheLineOnlyWhileTheySpellItsText) {
    const QList<ColouredPiece> pieces{ColouredPiece{u"int"_s, 0xFF00FF00u},
                                      ColouredPiece{u" x;"_s, std::nullopt}};
    struct Case {
        const char* name;
        QString text;
        DiffStatus status;
        bool green;
    };
    const Case cases[] = {
        {"a same row", u"int x;"_s, DiffStatus::same, true},
        {"an added row", u"int x;"_s, DiffStatus::added, true},
        {"a CR LF line keeps its pieces", u"int x;\r"_s, DiffStatus::same, true},
        {"a line edited since the colouring", u"int y;"_s, DiffStatus::same, false},
    };
    for (const Case& c : cases) {
        LineTextRow row;
        row.lineNumber = 1;
        row.text = c.text;
        row.status = c.status;
        // Points at the list above, which has to outlive the painting of the row.
        row.spans = &pieces;
        EXPECT_EQ(paintsGreen(row), c.green) << c.name;
    }
}

// The leftmost mostly green pixel of the painted text; none without one.
std::optional<int> firstGreenColumn(const LineTextRow& row) {
    QImage image(400, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintLineText(painter, 0, 0, 20, row, AppPalette::dark());
    painter.end();
    // Columns form the outer loop here, so the first hit is the leftmost pixel and not the topmost
    // one.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 120 && c.red() < 60 && c.blue() < 60)
                return x;
        }
    return std::nullopt;
}

// Pieces without a colour still move the position on by their length: "x = " puts the green piece
// at column 4, and an empty piece leaves it at column 0. As with a plain list, a text that differs
// from the pieces, here "inT" for "int", gets no colour.
TEST(LineSpans, PiecesReadInPlaceColourTheirOwnColumns) {
    const HighlightedLines colouring{
        {ColouredPiece{u"x = "_s, std::nullopt}, ColouredPiece{u"int"_s, 0xFF00FF00u}},
        {ColouredPiece{QString(), std::nullopt}, ColouredPiece{u"int"_s, 0xFF00FF00u},
         ColouredPiece{u" x;"_s, std::nullopt}},
    };
    struct Case {
        const char* name;
        int line;
        QString text;
        int greenFrom; // the column the green piece starts at; -1: none
    };
    const Case cases[] = {
        {"after an uncoloured piece", 0, u"x = int"_s, 4},
        {"after an empty piece", 1, u"int x;"_s, 0},
        {"a CR LF line keeps its pieces", 1, u"int x;\r"_s, 0},
        {"a line edited since the colouring", 0, u"x = inT"_s, -1},
    };
    // The row sets no font size, so the positions worked out below hold only while rows are
    // painted in this font by default.
    const QFontMetricsF metrics(lineFont(13));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineTextRow row;
        row.lineNumber = 1;
        row.text = c.text;
        row.colours = colouring.line(c.line);
        const std::optional<int> green = firstGreenColumn(row);
        if (c.greenFrom < 0) {
            EXPECT_FALSE(green);
            continue;
        }
        ASSERT_TRUE(green);
        // The piece starts where the text before it ends: for "x = int" that is the width of "x =
        // ".
        const double from = metrics.horizontalAdvance(c.text.left(c.greenFrom));
        // One pixel of slack on each side absorbs rounding and blended edges. The upper bound is
        // the width of "i", so the green has to begin within the first letter of "int".
        EXPECT_GE(*green, int(from) - 1);
        EXPECT_LT(*green, from + metrics.horizontalAdvance(u"i"_s) + 1);
    }
}

// ---- Minimap -------------------------------------------------------------------

TEST(MinimapFrame, FollowsTheViewportWithAFloorOf4PxAndStopsAtTheBottom) {
    struct Case {
        const char* name;
        double content, viewport, strip, offset;
        double top, height;
    };
    const Case cases[] = {
        {"proportional", 10000, 500, 700, 2000, 140, 35},
        {"at least 4 px", 100000, 500, 700, 0, 0, 4},
        {"4 px further down too", 100000, 500, 700, 50000, 350, 4},
        {"content shorter than the viewport", 300, 500, 700, 0, 0, 700},
        {"shortened to what is left at the end", 200000, 700, 700, 199300, 697.55, 2.45},
        {"an offset past the end stays on the strip", 1000, 100, 200, 5000, 200, 0},
    };
    for (const Case& c : cases) {
        const std::optional<MinimapFrame> frame =
            minimapFrame(c.offset, c.viewport, c.content, c.strip);
        ASSERT_TRUE(frame) << c.name;
        EXPECT_NEAR(frame->top, c.top, 1e-9) << c.name;
        EXPECT_NEAR(frame->height, c.height, 1e-9) << c.name;
        // Checks the bound by itself, whatever numbers a case lists: the frame must not reach
        // below the strip.
        EXPECT_LE(frame->top + frame->height, c.strip + 1e-9) << c.name;
    }
    EXPECT_FALSE(minimapFrame(0, 0, 1000, 700)); // pane not laid out yet
    EXPECT_FALSE(minimapFrame(0, 500, 0, 700));  // no content
    EXPECT_FALSE(minimapFrame(0, 500, 1000, 0)); // no strip
}

// The press is a fraction of the strip: 0.5 * 20000 = 10000, less half the viewport, 300, gives
// 9700.
TEST(MinimapJump, CentresTheViewportAtThePressWithinTheScrollRange) {
    // 1,000 rows of 20 px, a 600 px viewport.
    EXPECT_DOUBLE_EQ(minimapJumpOffset(0.5, 20000, 600, 19400), 9700);
    // The same press would ask for 9700, but the scroll range ends at 5000.
    EXPECT_DOUBLE_EQ(minimapJumpOffset(0.5, 20000, 600, 5000), 5000);
    // 0.01 * 20000 - 300 is -100, which is raised to 0.
    EXPECT_DOUBLE_EQ(minimapJumpOffset(0.01, 20000, 600, 19400), 0);
}

// Makes one view row for each diff row, so a row's place in the picture follows directly from its
// index.
MinimapRenderInput renderInput(std::shared_ptr<const DiffRows> rows, int height, bool isLeft) {
    MinimapRenderInput input;
    for (int i = 0; i < int(rows->size()); ++i)
        input.viewRows.push_back(LineRow{i});
    // Has to come after the loop: the move leaves rows null, and the loop reads its size.
    input.rows = std::move(rows);
    input.isLeft = isLeft;
    input.lineRowHeight = 20;
    // Clearly different colours, so that a pixel tells which part of the picture drew it.
    input.band = Qt::black;
    input.mutedText = Qt::gray;
    input.moved = Qt::blue;
    input.modified = Qt::red;
    input.text = Qt::white;
    input.height = height;
    return input;
}

TEST(MinimapRender, DrawsChangeBandsTextBlocksAndBookmarkMarks) {
    // Three rows of 20 px on a strip of 60 px are drawn at full scale: row 0 covers y 0 to 20, the
    // added row 20 to 40 and the last one 40 to 60. The pixels below are picked by these ranges.
    auto rows = std::make_shared<const DiffRows>(
        DiffRows{same(1, 1, u"ab"_s), added(2, u"cd"_s), same(2, 3, u"ef"_s)});
    MinimapRenderInput input = renderInput(rows, 60, false);
    input.bookmarks = std::make_shared<const QSet<int>>(QSet<int>{3});
    const QImage image = renderMinimap(input);
    ASSERT_EQ(image.size(), QSize(kMinimapWidth, 60));
    EXPECT_EQ(image.pixelColor(40, 10), QColor(Qt::black)); // a same row: band only
    const QColor changed = image.pixelColor(40, 30);        // the added row at 50 %
    // Red at half strength over black is about 128; the tolerance absorbs rounding. The added row
    // is drawn in the colour given as modified.
    EXPECT_NEAR(changed.red(), 128, 2);
    EXPECT_EQ(changed.green(), 0);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white)); // "ab" as a 2 px high run
    EXPECT_EQ(image.pixelColor(0, 5), QColor(Qt::black));
    // The x of 62 lies to the right of the short texts, so only a bookmark mark can light this
    // pixel; the same column beside row 0 stays black.
    EXPECT_GT(image.pixelColor(62, 50).red(), 200); // the bookmark mark of right line 3
    EXPECT_EQ(image.pixelColor(62, 10), QColor(Qt::black));

    // The left side has no line 3: the same set marks nothing there.
    const QImage left = renderMinimap(renderInput(rows, 60, true));
    EXPECT_EQ(left.pixelColor(62, 50), QColor(Qt::black));
    // Nothing to draw without height.
    EXPECT_TRUE(renderMinimap(renderInput(rows, 0, true)).isNull());
}

TEST(MinimapRender, EveryRowGetsABandOfAtLeastOnePixel) {
    DiffRows many;
    // The texts are empty, so only the bands can put colour into the picture.
    for (int i = 1; i <= 10000; ++i)
        many.push_back(i == 5000 ? added(i, QString()) : same(i, i, QString()));
    const QImage image =
        renderMinimap(renderInput(std::make_shared<const DiffRows>(many), 100, false));
    // A band one pixel high that starts at y 49.99 can fall on pixel row 49 or 50 or be shared by
    // both, which is why the check below adds up the two.
    ASSERT_FALSE(image.isNull());
    // Row 5,000 of 10,000 is 0.2 px high at y 49.99; it still shows.
    EXPECT_GT(image.pixelColor(30, 49).red() + image.pixelColor(30, 50).red(), 100);
    // The widened band must not spread: a place far from the added row keeps the background.
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::black));
}

TEST(MinimapRender, SpansColourTheirCharacters) {
    auto rows = std::make_shared<const DiffRows>(DiffRows{same(1, 1, u"abcd"_s)});
    MinimapRenderInput input = renderInput(rows, 20, true);
    input.spans = std::make_shared<const HighlightedLines>(HighlightedLines{
        {ColouredPiece{u"ab"_s, 0xFF00FF00u}, ColouredPiece{u"cd"_s, std::nullopt}}});
    const QImage image = renderMinimap(input);
    // At 0.8 px a column, "ab" ends at 1.6 px. Pixel 0 lies wholly in the green piece and pixel 2
    // wholly in "cd"; pixel 1 holds a bit of both and is not checked.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(2, 0), QColor(Qt::white)); // column 2 at 1.6 px: uncoloured piece
}

class MinimapWidgetTest : public ::testing::Test {
  protected:
    // The test's minimap is a local of the test body and already gone here, while a render it
    // started may still be in the pool; waiting keeps that work from running on into the next
    // test.
    ~MinimapWidgetTest() override { QThreadPool::globalInstance()->waitForDone(); }

    // Runs the loop and the workers until a turn starts no render: renders are
    // scheduled for the next turn and drawn by a worker, so afterwards every
    // render the inputs so far ask for has started and delivered its image,
    // however slow the machine.
    static void settle(const Minimap& minimap) {
        // The limit turns an endless chain of renders into a failed test instead of a hang.
        for (int turn = 0; turn < 100; ++turn) {
            const int before = minimap.rendersStarted();
            // The first pass starts the scheduled render, the wait lets the worker finish it, and
            // the second pass delivers the image. If the count rose on the way, another turn
            // follows.
            QCoreApplication::processEvents();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            if (minimap.rendersStarted() == before)
                return;
        }
        ADD_FAILURE() << "the minimap keeps starting renders";
    }
};

TEST_F(MinimapWidgetTest, RendersOncePerInputChangeAndNeverForAScroll) {
    DiffRows list;
    // Each tenth row is an added one; 200 rows of 20 px make 4000 px of content, the figure the
    // frame and the jump below are worked out from.
    for (int i = 1; i <= 200; ++i)
        list.push_back(i % 10 == 0 ? added(i, u"new"_s) : same(i, i, u"line"_s));
    auto rows = std::make_shared<const DiffRows>(list);
    const TextViewModel model = TextViewModel::build(*rows, 13);
    std::vector<double> jumps;
    // Jumps are only recorded here, so a press does not change the scroll offset the minimap was
    // given.
    Minimap minimap(false, [&](double offset) { jumps.push_back(offset); });
    minimap.resize(kMinimapWidth, 400);
    minimap.show();
    minimap.setContent(model, rows, nullptr, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !minimap.image().isNull(); }, 10000));
    // The glyph table arrives once for the process; wait until the renders settle.
    ASSERT_TRUE(QTest::qWaitFor([] { return glyphMeasurements() > 0; }, 10000));
    settle(minimap);
    EXPECT_EQ(glyphMeasurements(), 1);
    // Taken after settling, because the number of renders up to this point is not fixed; the
    // checks below look only at the increase.
    const int renders = minimap.rendersStarted();

    minimap.setContent(model, rows, nullptr, nullptr); // the same inputs
    // Twenty offsets up to 1900 move the frame alone. The frame is not part of the rendered
    // picture, so none of them may start a render.
    for (double offset = 0; offset < 2000; offset += 100)
        minimap.setScroll(offset, 400, 3600);
    settle(minimap);
    EXPECT_EQ(minimap.rendersStarted(), renders);
    ASSERT_TRUE(minimap.frame());
    // The last offset decides: 1900 of 4000 px on a strip of 400 px is 190.
    EXPECT_NEAR(minimap.frame()->top, 1900.0 / 4000 * 400, 1e-9);

    // A bookmark on the right side makes a new picture.
    minimap.setContent(model, rows, nullptr, std::make_shared<const QSet<int>>(QSet<int>{5}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return minimap.rendersStarted() == renders + 1; }, 10000));
    settle(minimap);
    // Checked again after settling, since the wait above ends with the first new render and would
    // miss a second one.
    EXPECT_EQ(minimap.rendersStarted(), renders + 1);
    // An equal set is no change.
    minimap.setContent(model, rows, nullptr, std::make_shared<const QSet<int>>(QSet<int>{5}));
    // The set just passed is a new object with the same content, so comparing pointers alone would
    // start a render here.
    settle(minimap);
    EXPECT_EQ(minimap.rendersStarted(), renders + 1);

    // A press at the middle centres the viewport there.
    QTest::mouseClick(&minimap, Qt::LeftButton, {}, QPoint(30, 200));
    ASSERT_EQ(jumps.size(), 1u);
    // y 200 on a strip of 400 px stands for 2000 of the 4000 px; half of the 400 px viewport comes
    // off, which leaves 1800, well inside the scroll range of 3600.
    EXPECT_DOUBLE_EQ(jumps[0], 2000 - 200);
}

// ---- Sticky headers --------------------------------------------------------------

DiffLine header(int group, const QString& name, DiffStatus status = DiffStatus::modified) {
    DiffLine line;
    line.isHeader = true;
    line.groupId = group;
    line.declarationName = name;
    line.entityKind = EntityKind::function;
    line.status = status;
    return line;
}

// Three plain rows, then three groups of five rows, each after its header row.
std::shared_ptr<const DiffRows> groupedRows() {
    DiffRows rows;
    int n = 0;
    for (int i = 0; i < 3; ++i, ++n)
        rows.push_back(same(n + 1, n + 1, u"x"_s));
    for (int g = 0; g < 3; ++g) {
        rows.push_back(header(g, u"f"_s + QString::number(g)));
        for (int i = 0; i < 5; ++i, ++n) {
            DiffLine line = same(n + 1, n + 1, u"y"_s);
            line.groupId = g;
            // Marks only the first text row of the group, the one after the header.
            line.isGroupStart = i == 0;
            rows.push_back(line);
        }
    }
    return std::make_shared<const DiffRows>(rows);
}

TEST(StickyHeaders, OneItemPerSemanticGroupAtItsFirstTextRow) {
    const auto rows = groupedRows();
    const TextViewModel model = TextViewModel::build(*rows, 13);
    const std::vector<StickyHeaderItem> items = layoutStickyHeaders(model.viewRows(), *rows, 20);
    ASSERT_EQ(items.size(), 3u);
    // Each item holds the header's row, the first text row and the top of that text row in pixels.
    // Header rows take up no height: the three plain rows end at 60, where group 0 starts, and its
    // five rows of 20 px put group 1 at 160.
    const StickyHeaderItem expected[] = {{3, 4, 60}, {9, 10, 160}, {15, 16, 260}};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(items[i], expected[i]) << i;
}

// A chip floats at its group's top less the scroll offset until that would be above the overlay,
// and then stays at 0. At offset 150 the second chip is at 10, so the first, 18 px high, is pushed
// up to -8. At 161 the second has passed the top and is pinned itself, and the first is dropped.
TEST(StickyHeaders, TheCurrentGroupIsPinnedUntilTheNextChipPushesItUp) {
    const auto rows = groupedRows();
    const TextViewModel model = TextViewModel::build(*rows, 13);
    const std::vector<StickyHeaderItem> items = layoutStickyHeaders(model.viewRows(), *rows, 20);
    const StickyGeometry g{1000, 300, 0, 0, 13, 0, 0};
    struct Case {
        const char* name;
        double offset;
        std::vector<StickyChipPlacement> chips;
    };
    const Case cases[] = {
        {"all below the top: all float",
         0,
         {{0, 60, false, false}, {1, 160, false, false}, {2, 260, false, false}}},
        {"past the first: pinned",
         100,
         {{0, 0, true, false}, {1, 60, false, false}, {2, 160, false, false}}},
        {"the next one pushes",
         150,
         {{0, -8, true, false}, {1, 10, false, false}, {2, 110, false, false}}},
        {"past the second", 161, {{1, 0, true, false}, {2, 99, false, false}}},
        {"the last stays", 1000, {{2, 0, true, false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeStickyChips(items, *rows, c.offset, g), c.chips) << c.name;
    // Chips beyond the overlay's height are not drawn.
    const StickyGeometry low{1000, 150, 0, 0, 13, 0, 0};
    // At a height of 150 only the chip at 60 fits; those at 160 and 260 start below the edge.
    EXPECT_EQ(placeStickyChips(items, *rows, 0, low).size(), 1u);
}

TEST(StickyHeaders, AFloatingChipFadesOnlyOverText) {
    struct Case {
        const char* name;
        double width;
        std::optional<QString> left, right;
        // How far the left pane is scrolled sideways; it moves the left text away from the chip.
        double leftHOffset;
        bool covers;
    };
    const QString longText(20, u'a');
    // In the wide cases the chip lies over the right pane alone: there "ab" ends before it and
    // "abc" reaches it, while 100 characters on the left cover nothing. At a width of 600 the left
    // text counts too, and scrolling it by 100 px draws it out from under the chip again.
    const Case cases[] = {
        {"short right text", 1000, std::nullopt, u"ab"_s, 0, false},
        {"right text reaching the chip", 1000, std::nullopt, u"abc"_s, 0, true},
        {"left text cannot reach a chip over the right pane", 1000, QString(100, u'a'),
         std::nullopt, 0, false},
        {"narrow: long left text", 600, longText, std::nullopt, 0, true},
        {"narrow: short left text", 600, u"abcde"_s, std::nullopt, 0, false},
        {"narrow: long left text scrolled away", 600, longText, std::nullopt, 100, false},
    };
    for (const Case& c : cases) {
        DiffLine row;
        row.leftContent = c.left;
        row.rightContent = c.right;
        const StickyGeometry g{c.width, 300, 0, 0, 13, c.leftHOffset, 0};
        EXPECT_EQ(chipCoversText(row, g), c.covers) << c.name;
    }
}

TEST(StickyHeaders, ChipBadgesNameTheKindAndTheStatus) {
    const AppLocalizations& texts = textLocalizations(nullptr);
    const DiffLine moved = header(6, u"parse"_s, DiffStatus::moved);
    StickyHeaderChip chip(moved, AppPalette::dark(), texts, true);
    EXPECT_EQ(chip.kindLabel(), u"FN"_s);
    // Only the arrow is compared, since the words before it depend on the language.
    EXPECT_TRUE(chip.statusLabel().endsWith(u" ↕"_s));
    EXPECT_LE(chip.width(), kStickyChipMaxWidth);
    // Without an entity kind the kind label is empty, and a name of 400 characters fills the chip
    // to exactly its maximum width.
    DiffLine unnamed;
    unnamed.isHeader = true;
    unnamed.declarationName = QString(400, u'n');
    EXPECT_EQ(StickyHeaderChip(unnamed, AppPalette::dark(), texts, false).kindLabel(), QString());
    EXPECT_DOUBLE_EQ(StickyHeaderChip(unnamed, AppPalette::dark(), texts, false).width(),
                     kStickyChipMaxWidth);
    // Painting a chip narrower than its content does not fail.
    QImage image(200, 18, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    StickyHeaderChip(unnamed, AppPalette::dark(), texts, true)
        .paint(painter, QRectF(0, 0, 200, 18), 1.0);
}

// A view with one declaration group whose rows are `texts` on both sides
// (one per row), its header carrying rule labels, and plain rows after it.
std::shared_ptr<const DiffRows> groupWithTexts(const QStringList& texts) {
    DiffRows rows;
    DiffLine head = header(0, u"render"_s);
    head.normalisationLabels = QStringList{u"for \u2194 while"_s, u"negated if"_s};
    rows.push_back(head);
    int n = 0;
    for (const QString& text : texts) {
        DiffLine line = same(n + 1, n + 1, text);
        line.groupId = 0;
        line.isGroupStart = n == 0;
        rows.push_back(line);
        ++n;
    }
    // Forty rows outside the group make the content at least 820 px high, more than the 400 px
    // view, so that the view can scroll.
    for (int i = 0; i < 40; ++i, ++n)
        rows.push_back(same(n + 1, n + 1, u"tail"_s));
    return std::make_shared<const DiffRows>(rows);
}

// The text spans of the rows under a chip, in the overlay's coordinates.
std::vector<QRectF> textUnder(const TextDiffView& view, const QRectF& chip) {
    std::vector<QRectF> spans;
    const QWidget* overlay = view.stickyHeaderOverlay();
    const QFontMetricsF metrics(lineFont(13));
    for (const bool left : {true, false}) {
        const QWidget* pane = left ? view.leftPane() : view.rightPane();
        // Both positions are measured in the overlay's parent, so their difference is the pane's
        // top left corner as the overlay sees it.
        const QPoint origin = pane->mapTo(overlay->parentWidget(), QPoint(0, 0)) - overlay->pos();
        const double offset = left ? view.leftOffset() : view.rightOffset();
        const double hOffset = view.horizontalOffset(left);
        const TextViewModel& model = view.model();
        // Turns the chip's top into a position in the content by taking off the pane's origin and
        // adding the scroll offset. It then walks down until a row begins at or below the chip's
        // bottom edge; a negative index from the lookup ends the loop at once.
        for (int v = model.viewRowAt(offset + chip.top() - origin.y());
             v >= 0 && v < model.viewRowCount() &&
             model.viewRowTop(v) - offset + origin.y() < chip.bottom();
             ++v) {
            // A negative index means that the view row has no diff row behind it, and so no text
            // to compare.
            const int row = model.rowOfViewRow(v);
            if (row < 0)
                continue;
            const DiffLine& line = view.rows()[size_t(row)];
            const QString text = (left ? line.leftContent : line.rightContent).value_or(QString());
            if (text.isEmpty())
                continue;
            const double x = origin.x() + kLineTextInset - hOffset;
            // Spans the measured text and the full row height. It is not cut off at the pane's
            // edge, so an overlong line counts in its whole length.
            spans.emplace_back(x, model.viewRowTop(v) - offset + origin.y(),
                               metrics.horizontalAdvance(text), model.viewRowHeight(v));
        }
    }
    return spans;
}

TEST(StickyHeaders, AChipNeverLiesOverTheTextOfTheRowsUnderIt) {
    struct Case {
        const char* name;
        QStringList texts;
        double scroll;
        bool drawn; // whether the chip still has room
    };
    const QString code = u"    let t = sum(a, b);"_s;
    // The first case scrolls nowhere and leaves plenty of room; the later ones take away room
    // beside the chip or, at offset 30, pin it where it lies over rows other than the group's
    // first.
    const Case cases[] = {
        {"short code: the whole chip", {u"fn render() {"_s}, 0, true},
        {"long code beside the chip: narrowed", {code}, 0, true},
        {"code across the pane: no chip", {QString(200, u'x')}, 0, false},
        {"pinned over long rows", {u"a"_s, code, code, code, code, code}, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDiffView view;
        TextDiffViewConfig config;
        config.rows = groupWithTexts(c.texts);
        view.setConfig(std::move(config));
        view.resize(1000, 400);
        view.show();
        // Lets the shown view lay itself out before it is scrolled; the second pass below lets the
        // overlay catch up with the new offset before its chips are read.
        QCoreApplication::processEvents();
        view.scrollTo(c.scroll);
        QCoreApplication::processEvents();
        StickyHeaderOverlay* overlay = view.stickyHeaderOverlay();
        ASSERT_NE(overlay, nullptr);
        ASSERT_TRUE(overlay->isVisible());
        // A chip without room keeps its place in the list with an empty rectangle, so the first
        // entry belongs to the group in all the cases.
        const std::vector<QRectF> chips = overlay->chipRects();
        ASSERT_FALSE(chips.empty());
        EXPECT_EQ(!chips[0].isEmpty(), c.drawn);
        for (const QRectF& chip : chips) {
            if (chip.isEmpty())
                continue;
            // Rectangles that only touch do not intersect, so a chip may begin exactly where the
            // text ends.
            for (const QRectF& text : textUnder(view, chip))
                EXPECT_FALSE(chip.intersects(text))
                    << "chip " << chip.left() << ".." << chip.right() << " text " << text.left()
                    << ".." << text.right();
        }
    }
}

TEST(StickyHeaders, TheOverlayFollowsTheLeftPaneAndLetsPointerInputThrough) {
    const auto rows = groupedRows();
    const TextViewModel model = TextViewModel::build(*rows, 13);
    StickyHeaderOverlay overlay;
    overlay.resize(1000, 300);
    overlay.setContent(model, rows, 13, 0, 0, 0, 0);
    EXPECT_EQ(overlay.items().size(), 3u);
    // With this attribute Qt passes mouse events on to the widgets below, so text under a chip can
    // still be clicked and selected.
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    overlay.setScroll(100);
    ASSERT_FALSE(overlay.placements().empty());
    // The first group starts at 60, above the offset of 100, so its chip is held at the top.
    EXPECT_TRUE(overlay.placements()[0].pinned);
    // Without headers nothing is placed.
    auto plain = std::make_shared<const DiffRows>(DiffRows{same(1, 1, u"a"_s)});
    // New content has to replace the three earlier items, not add to them.
    overlay.setContent(TextViewModel::build(*plain, 13), plain, 13, 0, 0, 0, 0);
    EXPECT_TRUE(overlay.items().empty());
    EXPECT_TRUE(overlay.placements().empty());
}

// ---- Toolbar pieces ----------------------------------------------------------------

TEST(ExportControl, TheMenuOffersBothFormatsAndHandsOnTheChoice) {
    QWidget root;
    root.show();
    std::vector<QString> formats;
    // Owned by root through the parent pointer, so the test does not delete it.
    auto* control =
        new ExportControl([&](const QString& format) { formats.push_back(format); }, &root);
    control->show();
    EXPECT_EQ(control->label(), u"Export"_s);
    // The menu is opened afresh for each choice, because choosing a row closes and removes it.
    for (const int choice : {0, 1}) {
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        auto* menu = control->findChild<ExportMenu*>();
        ASSERT_NE(menu, nullptr);
        const QList<ExportOptionRow*> rows = menu->rows();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0]->label(), u"HTML Report (.html)"_s);
        EXPECT_EQ(rows[1]->label(), u"Unified Patch (.patch)"_s);
        EXPECT_EQ(rows[0]->height(), 36);
        QTest::mouseClick(rows[choice], Qt::LeftButton, {}, rows[choice]->rect().center());
        // No event loop runs here to carry out deferred deletions, so they are sent by hand.
        // Otherwise the closed menu would still be found as a child, both by the next check and in
        // the second round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(control->findChild<ExportMenu*>(), nullptr);
    }
    // What is handed on is a short format name, not the label shown in the row.
    EXPECT_EQ(formats, (std::vector<QString>{u"html"_s, u"patch"_s}));
}

TEST(BookmarksButton, ShowsTheCountAndCallsItsAction) {
    int taps = 0;
    BookmarksButton button([&] { ++taps; });
    button.show();
    button.setCount(12);
    EXPECT_EQ(button.count(), 12);
    // The tooltip is the plain title, without the count.
    EXPECT_EQ(button.toolTip(), u"BOOKMARKS"_s);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(taps, 1);
}

// ---- Bookmarks panel ----------------------------------------------------------------

TEST(BookmarkEntryText, LineNumberAndTrimmedTextCutAt48) {
    struct Case {
        const char* name;
        LineBookmark bookmark;
        QString shown;
    };
    const Case cases[] = {
        {"blanks trimmed", {12, u"   int x = 1;  "_s}, u"Line 12: int x = 1;"_s},
        {"48 characters whole", {1, QString(48, u'a')}, u"Line 1: "_s + QString(48, u'a')},
        {"49 characters cut", {1, QString(49, u'a')}, u"Line 1: "_s + QString(48, u'a') + u"…"_s},
        {"empty label", {7, u"   "_s}, u"Line 7"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bookmarkEntryText(c.bookmark), c.shown) << c.name;
}

TEST(FindRowOfLine, FirstRowWithTheLineOnThatSideElseRowZero) {
    const DiffRows rows{same(1, 1, u"a"_s), added(2, u"b"_s), same(2, 3, u"c"_s)};
    EXPECT_EQ(findRowOfLine(rows, {3, {}}, false), 2);
    EXPECT_EQ(findRowOfLine(rows, {2, {}}, true), 2);
    EXPECT_EQ(findRowOfLine(rows, {2, {}}, false), 1);
    EXPECT_EQ(findRowOfLine(rows, {99, {}}, true), 0);
}

// Builds panels whose actions only write down their arguments, so the tests see what a panel asks
// for without any bookmark being changed.
class BookmarksPanelTest : public ::testing::Test {
  protected:
    std::unique_ptr<BookmarksPanel> make(QList<LineBookmark> left, QList<LineBookmark> right) {
        BookmarksPanelActions actions;
        // The actions keep a pointer to the fixture, so a panel must not outlive it; the tests
        // hold theirs in a local variable.
        actions.rename = [this](int line, bool isLeft, const std::optional<QString>& label) {
            renamed.push_back({line, isLeft, label});
        };
        actions.remove = [this](int line, bool isLeft) { removed.push_back({line, isLeft}); };
        actions.clear = [this](BookmarkSide side) { cleared.push_back(side); };
        actions.goTo = [this](int row) { wentTo.push_back(row); };
        auto rows = std::make_shared<const DiffRows>(
            DiffRows{same(1, 1, u"a"_s), added(2, u"b"_s), same(2, 3, u"c"_s)});
        auto panel = std::make_unique<BookmarksPanel>(rows, left, right, actions);
        panel->show();
        return panel;
    }
    struct Rename {
        int line;
        bool isLeft;
        // Without a value when the text submitted was empty.
        std::optional<QString> label;
    };
    std::vector<Rename> renamed;
    std::vector<std::pair<int, bool>> removed;
    std::vector<BookmarkSide> cleared;
    std::vector<int> wentTo;
};

TEST_F(BookmarksPanelTest, OnlySidesWithBookmarksHaveASectionAndTheTitleCountsAll) {
    auto panel = make({}, {{3, u"c"_s}, {2, u"b"_s}});
    EXPECT_EQ(panel->titleText(), u"BOOKMARKS (2)"_s);
    EXPECT_FALSE(panel->hasSection(true));
    EXPECT_TRUE(panel->hasSection(false));
    EXPECT_EQ(panel->entryTexts(false), (QStringList{u"Line 3: c"_s, u"Line 2: b"_s}));
    panel->goToEntry(0, false);
    panel->removeEntry(1, false);
    EXPECT_EQ(wentTo, std::vector<int>{2});
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], std::pair(2, false));
}

TEST_F(BookmarksPanelTest, RenamingEditsOneEntryAndAnEmptyTextStoresNoLabel) {
    auto panel = make({{1, u"a"_s}, {2, u"b"_s}}, {});
    panel->startRename(0, true);
    ASSERT_NE(panel->renameField(), nullptr);
    EXPECT_EQ(panel->renameField()->text(), u"a"_s);
    panel->startRename(1, true); // starting another ends the first
    // Holds the entry's index and whether it is on the left, not its line number.
    EXPECT_EQ(panel->editing(), std::make_optional(std::pair(1, true)));
    panel->renameField()->setText(u"named"_s);
    QTest::keyClick(panel->renameField(), Qt::Key_Return);
    EXPECT_FALSE(panel->editing());
    panel->startRename(0, true);
    panel->renameField()->clear();
    // Submits directly rather than with the Return key, so both ways of ending a rename are
    // covered.
    panel->submitRename(panel->renameField()->text());
    // Only two renames: moving from the first entry to the second ended the first edit without
    // storing anything.
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(renamed[0].line, 2);
    EXPECT_EQ(renamed[0].label, u"named"_s);
    EXPECT_EQ(renamed[1].line, 1);
    EXPECT_EQ(renamed[1].label, std::nullopt);
}

TEST_F(BookmarksPanelTest, ClearingASideOrBothClosesTheDialog) {
    for (const BookmarkSide side : {BookmarkSide::left, BookmarkSide::both}) {
        // The record belongs to the fixture and would otherwise carry the first round's side into
        // the second.
        cleared.clear();
        auto panel = make({{1, u"a"_s}}, {{3, u"c"_s}});
        ASSERT_TRUE(panel->isVisible());
        // Clearing the left side alone closes the panel too, although the right side still has a
        // bookmark.
        panel->clearSide(side);
        EXPECT_EQ(cleared, std::vector<BookmarkSide>{side});
        EXPECT_FALSE(panel->isVisible());
    }
    // A panel can be built without any bookmarks; it then shows a count of 0 and has no left
    // section.
    auto empty = make({}, {});
    EXPECT_EQ(empty->titleText(), u"BOOKMARKS (0)"_s);
    EXPECT_FALSE(empty->hasSection(true));
}

} // namespace
} // namespace kestrany
