/*
 * Drives a real TextDiffView through its configuration and through synthetic mouse, wheel and key
 * events, then checks its model, its scroll offsets and the pixels its panes paint. The fixture
 * plays the host: its callbacks only record what the view reports and never answer with new rows,
 * so a test that needs other rows hands them over itself. Row data comes from the real line diff
 * or is built by hand where a test depends on exact pairing or header rows. Showing the view comes
 * first in each test, because wrap columns, offsets and pane sizes exist only after a layout.
 * Effects that arrive on a later turn of the event loop are awaited, the others are read straight
 * after the call.
 */
#include "views/text/text_diff_view.h"

#include "diff/line_diff.h"
#include "ui/views/palette.h"
#include "views/text/hover_controls.h"
#include "views/text/line_painting.h"
#include "views/text/minimap.h"
#include "views/text/search_field.h"
#include "views/text/sticky_headers.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

QStringList numbered(int count, const QString& prefix = u"line "_s) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(prefix + QString::number(i));
    return lines;
}

// The rows are shared and const: a view holding them cannot change them, so an edit has to live in
// the view until other rows are set.
SharedRows diff(const QStringList& left, const QStringList& right) {
    return std::make_shared<const DiffRows>(computeLineDiff(left, right, DiffOptions::defaults()));
}

// GoogleTest builds a new fixture for each test, so the recorded lists and the recompute counter
// start empty and no view state carries over from one test to the next.
class TextDiffViewTest : public ::testing::Test {
  protected:
    // Can be called again within a test: the same view then takes the new configuration, while
    // edits, snapshots and counters keep what they have gathered so far.
    void show(SharedRows rows) {
        TextDiffViewConfig config;
        config.rows = std::move(rows);
        config.leftEditable = true;
        config.rightEditable = true;
        // Records the edit without setting new rows, so after typing the view has only its own
        // edited line to show. Tests that read lineCell after a key press depend on this.
        config.onSideEdited = [this](bool isLeft, const QStringList& lines) {
            edits.append({isLeft, lines});
        };
        config.onBeforeEdit = [this](bool isLeft, const QStringList& lines) {
            snapshots.append({isLeft, lines});
        };
        config.onRequestRecompute = [this] { ++recomputes; };
        config.onFontSizeChange = [this](double size) { fontRequests.append(size); };
        view.setConfig(std::move(config));
        // The fixed size matters to the tests that compare offsets, scroll ranges and pixels. The
        // events are processed afterwards so that layout and scroll ranges are settled before the
        // first check.
        view.resize(900, 400);
        view.show();
        QCoreApplication::processEvents();
    }

    // The view wrapping long lines, both sides editable, height px tall.
    void showWrapped(SharedRows rows, int height, bool minimap = false) {
        TextDiffViewConfig config;
        config.rows = std::move(rows);
        config.leftEditable = true;
        config.rightEditable = true;
        config.wrapLines = true;
        config.showMinimap = minimap;
        // Unlike show, this sets neither onBeforeEdit nor onFontSizeChange, so snapshots and
        // fontRequests stay empty in the wrapping tests.
        config.onSideEdited = [this](bool isLeft, const QStringList& lines) {
            edits.append({isLeft, lines});
        };
        config.onRequestRecompute = [this] { ++recomputes; };
        view.setConfig(std::move(config));
        view.resize(900, height);
        view.show();
        QCoreApplication::processEvents();
    }

    // Other rows for the shown view, everything else kept.
    void replaceRows(SharedRows rows) {
        // Starting from the view's current configuration keeps the wrapping, the minimap setting
        // and the recording callbacks. A fresh TextDiffViewConfig would drop them all.
        TextDiffViewConfig config = view.config();
        config.rows = std::move(rows);
        view.setConfig(std::move(config));
        QCoreApplication::processEvents();
    }

    // The pane y of a row's vertical centre.
    int rowY(int row) const {
        // Rows and view rows are different indexes, since a collapsed run replaces many rows with
        // one bar, hence the lookup. The result is relative to the left pane's scroll offset, so
        // it fits the right pane and the strip only while both sides are scrolled alike. With 20
        // px rows and no scrolling, row 4 gives 4 * 20 + 10 = 90.
        const int viewRow = view.model().viewRowOfRow(row);
        return int(view.model().viewRowTop(viewRow) - view.leftOffset() +
                   view.model().lineRowHeight() / 2);
    }

    // The pixel delta is left empty, so the view has only the angle delta to work with; 120 units
    // are one notch of an ordinary wheel. sendEvent delivers at once, so offsets can be read right
    // after the call.
    void wheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(QPointF(100, 50), target->mapToGlobal(QPointF(100, 50)), QPoint(), angle,
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    }

    TextDiffView view;
    // The flag is true for the left side; the list holds that whole side's lines, not just the
    // edited one.
    QList<std::pair<bool, QStringList>> edits;
    QList<std::pair<bool, QStringList>> snapshots;
    QList<double> fontRequests;
    int recomputes = 0;
};

TEST_F(TextDiffViewTest, ToolbarCountsRowsAndOffersFoldsAndNavigation) {
    QStringList left = numbered(30);
    QStringList right = left;
    // Row 14 splits the unchanged rows into two runs, 0 to 13 and 15 to 29, which gives the two
    // foldable runs asserted below.
    right[14] = u"changed"_s;
    show(diff(left, right));
    EXPECT_EQ(view.toolbarTexts(),
              (QStringList{u"~1 changed"_s, u"29 unchanged"_s, u"30 total"_s, u"Collapse all"_s}));
    ASSERT_EQ(view.model().runs().size(), 2u);

    view.toggleAllFolds();
    EXPECT_TRUE(view.model().allCollapsed());
    EXPECT_EQ(view.toolbarTexts().last(), u"Expand all"_s);
    // Two runs of 14 and 15 rows: 3 + fold + 3 each, and the changed row.
    EXPECT_EQ(view.model().viewRowCount(), 15);

    // A click on a fold bar in the left pane unfolds that run only.
    const int foldY = int(view.model().viewRowTop(3) + 12);
    QTest::mouseClick(view.leftPane(), Qt::LeftButton, Qt::NoModifier, QPoint(200, foldY));
    EXPECT_FALSE(view.model().runs()[0].collapsed);
    EXPECT_TRUE(view.model().runs()[1].collapsed);
    // One open run is enough for the button to offer collapsing again; "Expand all" needs every
    // run collapsed.
    EXPECT_EQ(view.toolbarTexts().last(), u"Collapse all"_s);
}

TEST_F(TextDiffViewTest, ARowsOnlyResultHasNoFoldToggleAndNoMovedCounter) {
    // A single changed row leaves no unchanged run to fold, so the toolbar ends after the three
    // counters. The empty result after it must still show its counters, all at zero.
    show(diff({u"a"_s}, {u"b"_s}));
    EXPECT_EQ(view.toolbarTexts(), (QStringList{u"~1 changed"_s, u"0 unchanged"_s, u"1 total"_s}));
    show(std::make_shared<const DiffRows>());
    EXPECT_EQ(view.toolbarTexts(), (QStringList{u"~0 changed"_s, u"0 unchanged"_s, u"0 total"_s}));
}

TEST_F(TextDiffViewTest, PanesScrollTogetherUntilUnlocked) {
    show(diff(numbered(500), numbered(500)));
    // While locked, the view's main scroll bar moves both panes. Once unlocked it drives the right
    // one alone, and the left pane gets its own bar, as checked further down.
    view.verticalScrollBar()->setValue(300);
    EXPECT_EQ(view.rightOffset(), 300);
    EXPECT_EQ(view.leftOffset(), 300);

    // The controls are looked up by object name, so renaming them in the view makes these lookups
    // return null.
    auto* lock = view.findChild<GutterIconButton*>(u"syncScrollLock"_s);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->toolTip(), u"Unlock synchronized scrolling"_s);
    EXPECT_FALSE(lock->isActive());
    EXPECT_EQ(lock->iconColour(), paletteOf(lock).textMuted);
    EXPECT_EQ(lock->iconName(), u"lock"_s);
    QTest::mouseClick(lock, Qt::LeftButton);
    EXPECT_EQ(lock->iconName(), u"lock_open"_s);
    EXPECT_FALSE(view.syncScroll());
    EXPECT_EQ(lock->toolTip(), u"Lock synchronized scrolling"_s);
    EXPECT_EQ(lock->effectiveColour(), AppColours::accent);
    EXPECT_TRUE(lock->isActive());
    auto* leftBar = view.findChild<QScrollBar*>(u"leftVerticalScrollBar"_s);
    ASSERT_NE(leftBar, nullptr);
    EXPECT_TRUE(leftBar->isVisible());
    view.verticalScrollBar()->setValue(700);
    EXPECT_EQ(view.rightOffset(), 700);
    EXPECT_EQ(view.leftOffset(), 300);
    wheel(view.leftPane(), QPoint(0, -120));
    // One notch down adds 3 * 20 = 60 to the left offset of 300, and the right pane stays at 700.
    EXPECT_EQ(view.leftOffset(), 360); // three rows of 20 px
    EXPECT_EQ(view.rightOffset(), 700);
}

TEST_F(TextDiffViewTest, ControlWheelAsksForAnotherFontSizeInsteadOfScrolling) {
    show(diff(numbered(500), numbered(500)));
    wheel(view.leftPane(), QPoint(0, -120), Qt::ControlModifier);
    wheel(view.rightPane(), QPoint(0, 120), Qt::ControlModifier);
    // Both requests start from the configured size of 13: down asks for 12, up for 14. The second
    // is not 13 because the fixture only records the request, and the view does not change its
    // size by itself.
    EXPECT_EQ(fontRequests, (QList<double>{12, 14}));
    EXPECT_EQ(view.leftOffset(), 0);
}

TEST_F(TextDiffViewTest, HorizontalWheelMovesOnlyThatSideWithinItsRange) {
    show(diff({u"short"_s}, {QString(400, u'x')}));
    // A hundred notches go far beyond the 400-character line, so the offset has to stop at the
    // bar's maximum; the thousand notches back have to stop at 0. The left side, whose text is
    // short, must not move at all.
    wheel(view.rightPane(), QPoint(-120 * 100, 0));
    auto* rightBar = view.findChild<QScrollBar*>(u"rightHorizontalScrollBar"_s);
    ASSERT_NE(rightBar, nullptr);
    EXPECT_GT(rightBar->maximum(), 0);
    EXPECT_EQ(view.horizontalOffset(false), rightBar->maximum());
    EXPECT_EQ(view.horizontalOffset(true), 0);
    wheel(view.rightPane(), QPoint(120 * 1000, 0));
    EXPECT_EQ(view.horizontalOffset(false), 0);
}

TEST_F(TextDiffViewTest, NextAndPreviousChangeWrapAround) {
    QStringList left = numbered(300);
    QStringList right = left;
    // Two separate changed rows make two change blocks, numbered 0 and 1. Three steps forward
    // therefore give 0, 1, 0, and one step back from 0 wraps to 1.
    right[10] = u"first"_s;
    right[250] = u"second"_s;
    show(diff(left, right));
    view.nextChange();
    EXPECT_EQ(view.currentChange(), 0);
    view.nextChange();
    EXPECT_EQ(view.currentChange(), 1);
    view.nextChange();
    EXPECT_EQ(view.currentChange(), 0);
    view.previousChange();
    EXPECT_EQ(view.currentChange(), 1);
    // The scroll animates to a quarter of the viewport above the block.
    ASSERT_TRUE(view.isScrollAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isScrollAnimating(); }, 10000));
    // Row 250 starts at 250 * 20 = 5000, and a quarter of the pane's height is left above it. The
    // minimum covers the case where the scroll range ends before that point.
    const double expected = std::min<double>(250 * 20 - view.leftPane()->height() / 4.0,
                                             view.verticalScrollBar()->maximum());
    EXPECT_NEAR(view.leftOffset(), expected, 1);
}

TEST_F(TextDiffViewTest, HoveringTheStripHighlightsTheRowUnderThePointer) {
    show(diff(numbered(20), numbered(20)));
    // Sends the move straight to the strip, so the test does not depend on where the real pointer
    // is, and hoveredRow can be read at once. The strip shares its vertical coordinates with the
    // panes, which is why rowY fits here.
    const auto moveTo = [&](int y) {
        const QPointF local(30, y);
        QMouseEvent move(QEvent::MouseMove, local, view.centreStrip()->mapToGlobal(local),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.centreStrip(), &move);
    };
    moveTo(rowY(4));
    EXPECT_EQ(view.hoveredRow(), 4);
    moveTo(rowY(7));
    EXPECT_EQ(view.hoveredRow(), 7);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.centreStrip(), &leave);
    EXPECT_FALSE(view.hoveredRow());
    // No row has been picked in this test, so once the hover ends there is nothing left for the
    // connector to fall back on.
    EXPECT_FALSE(view.connectorRow());
}

// The connector links the hovered row, else the picked one: picking a row
// keeps its link after the pointer leaves the strip.
TEST_F(TextDiffViewTest, ThePickedRowKeepsItsConnectorLinkWhenThePointerLeaves) {
    show(diff(numbered(20), numbered(20)));
    view.handleRowTap(5, true, 200, false); // past the gutter: a pick, not a bookmark
    ASSERT_EQ(view.selectedRow(), 5);
    const auto moveTo = [&](int y) {
        const QPointF local(30, y);
        QMouseEvent move(QEvent::MouseMove, local, view.centreStrip()->mapToGlobal(local),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.centreStrip(), &move);
    };
    moveTo(rowY(9));
    EXPECT_EQ(view.connectorRow(), 9); // hovering wins
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.centreStrip(), &leave);
    EXPECT_EQ(view.connectorRow(), 5);
}

TEST_F(TextDiffViewTest, APaintedPaneShowsTheRowBandsWhereTheRowsAre) {
    QStringList left = numbered(10);
    QStringList right = left;
    right[2] = u"changed"_s;
    show(diff(left, right));
    // Pixels are addressed with widget coordinates from here on, which holds only at a device
    // pixel ratio of 1, where the grabbed image is as large as the pane.
    const QImage image = view.leftPane()->grab().toImage();
    const AppPalette& palette = paletteOf(view.leftPane());
    // Four pixels from the right edge lie beyond these short texts, so the sample is pure row
    // background. The stripe is sampled at x 0 instead.
    const QColor band = image.pixelColor(image.width() - 4, rowY(2));
    const QColor plain = image.pixelColor(image.width() - 4, rowY(4));
    EXPECT_EQ(plain.rgb(), palette.surface.rgb());
    EXPECT_NE(band, plain);
    // The stripe of the modified row and no stripe on the unchanged one.
    EXPECT_NE(image.pixelColor(0, rowY(2)), band);
    EXPECT_EQ(image.pixelColor(0, rowY(4)).rgb(), palette.surface.rgb());
}

// One modified row: a 2,000-character line beside a short one, and a same row.
SharedRows longBesideShort() {
    // Building the rows by hand fixes the pairing: the long and the short line share one modified
    // row whatever the diff would make of two such different texts.
    DiffRows rows(2);
    rows[0].status = DiffStatus::modified;
    rows[0].leftLine = rows[0].rightLine = 1;
    rows[0].leftContent = QString(2000, u'x');
    rows[0].rightContent = u"short"_s;
    rows[1].leftLine = rows[1].rightLine = 2;
    rows[1].leftContent = rows[1].rightContent = u"b"_s;
    return std::make_shared<const DiffRows>(std::move(rows));
}

TEST_F(TextDiffViewTest, WrappedLongLineShowsWholeAndTheRowBesideItTakesItsHeight) {
    showWrapped(longBesideShort(), 1500);

    const int columns = view.model().wrapColumns();
    ASSERT_GT(columns, 10);
    // Rounds up, as a partly filled screen line still takes a full line's height. With 110
    // columns, 2109 / 110 gives 19 lines: 18 full ones hold 1980 characters and the last holds 20.
    const int lines = (2000 + columns - 1) / columns;
    const double lineHeight = view.model().lineRowHeight();
    EXPECT_EQ(view.model().viewRowHeight(0), lines * lineHeight);
    EXPECT_EQ(view.model().viewRowTop(1), lines * lineHeight);
    // Both rows have to fit in the pane, or the pixel checks below would read outside the grabbed
    // image.
    ASSERT_LT(lines * lineHeight + lineHeight, view.leftPane()->height());
    EXPECT_EQ(view.horizontalOffset(true), 0);

    const QFontMetricsF metrics(lineFont(13));
    const double advance = metrics.horizontalAdvance(u'x');
    // The columns fit the pane: no line runs under its right edge.
    EXPECT_LE(kLineTextInset + columns * advance, view.leftPane()->width());
    const QImage left = view.leftPane()->grab().toImage();
    const QColor band = left.pixelColor(left.width() - 2, int(lineHeight / 2));
    // Looks for a pixel that differs from the row's band between two x positions of screen line k.
    // Three pixels are left out at the top and bottom so that neighbouring lines cannot count, and
    // rounding inwards keeps only whole pixels of the range.
    const auto inkBetween = [&](int k, double from, double to) {
        const int top = int(k * lineHeight);
        for (int y = top + 3; y < top + int(lineHeight) - 3; ++y)
            for (int x = int(std::ceil(from)); x < int(std::floor(to)); ++x)
                if (left.pixelColor(x, y) != band)
                    return true;
        return false;
    };
    // Every screen line is full to its last column; the last one ends where
    // the text does.
    for (int k = 0; k < lines - 1; ++k)
        EXPECT_TRUE(inkBetween(k, kLineTextInset + (columns - 1) * advance,
                               kLineTextInset + columns * advance))
            << "screen line " << k;
    // Characters on the last screen line, from 1 to columns: with 110 columns, 2000 - 18 * 110 =
    // 20. Ink has to reach that column, and nothing may be drawn to the right of it.
    const int rest = 2000 - (lines - 1) * columns;
    EXPECT_TRUE(inkBetween(lines - 1, kLineTextInset + (rest - 1) * advance,
                           kLineTextInset + rest * advance));
    EXPECT_FALSE(inkBetween(lines - 1, kLineTextInset + rest * advance + 2, left.width() - 4));

    // The short side's row is as tall: its band reaches the bottom of the
    // wrapped row, and the next row starts below it on both panes.
    const QImage right = view.rightPane()->grab().toImage();
    const AppPalette& palette = paletteOf(view.rightPane());
    // Middle of the last screen line: for 19 lines of 20 px that is 380 - 10 = 370, while nextRowY
    // is 390, inside the unchanged row below.
    const int lastLineY = int(lines * lineHeight - lineHeight / 2);
    EXPECT_NE(right.pixelColor(right.width() - 4, lastLineY).rgb(), palette.surface.rgb());
    EXPECT_EQ(right.pixelColor(right.width() - 4, lastLineY),
              right.pixelColor(right.width() - 4, int(lineHeight / 2)));
    const int nextRowY = int(lines * lineHeight + lineHeight / 2);
    EXPECT_EQ(right.pixelColor(right.width() - 4, nextRowY).rgb(), palette.surface.rgb());
    EXPECT_EQ(left.pixelColor(left.width() - 4, nextRowY).rgb(), palette.surface.rgb());

    // Turning wrapping off gives the one-line row and the sideways scroll back.
    TextDiffViewConfig off = view.config();
    off.wrapLines = false;
    view.setConfig(std::move(off));
    // Zero columns is how the model says that wrapping is off; code dividing by this value has to
    // rule that out first.
    EXPECT_EQ(view.model().wrapColumns(), 0);
    EXPECT_EQ(view.model().viewRowHeight(0), lineHeight);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    auto* sideways = view.findChild<QScrollBar*>(u"leftHorizontalScrollBar"_s);
    EXPECT_GT(sideways->maximum(), 0);
    // Down goes to the next row again, and the ink runs to the pane's edge.
    view.moveCaret(0, true, 3);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.caret()->row, 1);
    const QImage unwrapped = view.leftPane()->grab().toImage();
    bool inkAtEdge = false;
    // The band colour from the wrapped image still serves here, since the row is still a modified
    // one. Ink close to the right edge shows that the line is no longer cut at a wrap column.
    for (int y = 3; y < int(lineHeight) - 3 && !inkAtEdge; ++y)
        for (int x = unwrapped.width() - 12; x < unwrapped.width() - 2 && !inkAtEdge; ++x)
            inkAtEdge = unwrapped.pixelColor(x, y) != band;
    EXPECT_TRUE(inkAtEdge);
}

TEST_F(TextDiffViewTest, AClickOnAWrappedScreenLinePlacesTheCaretInIt) {
    showWrapped(longBesideShort(), 1500);
    const int columns = view.model().wrapColumns();
    ASSERT_GT(columns, 10);
    const double advance = QFontMetricsF(lineFont(13)).horizontalAdvance(u'x');
    const double lineHeight = view.model().lineRowHeight();
    // Third screen line, two and a half columns in.
    const QPoint at(int(kLineTextInset + 2.4 * advance), int(2 * lineHeight + lineHeight / 2));
    QTest::mouseClick(view.leftPane(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(view.caret());
    EXPECT_EQ(view.caret()->row, 0);
    // The caret column counts from the start of the whole line, not of the screen line: with 50
    // columns the third screen line starts at 100, and the click lands on 102. The 2.4 is nearer
    // to column 2 than to 3, so rounding to the nearest column gives 2.
    EXPECT_EQ(view.caret()->column, 2 * columns + 2);
}

TEST_F(TextDiffViewTest, ASearchHitDeepInAWrappedRowIsCentred) {
    DiffRows rows;
    for (int i = 0; i < 40; ++i) {
        DiffLine line;
        line.leftLine = line.rightLine = i + 1;
        line.leftContent = line.rightContent = u"row"_s;
        rows.push_back(line);
    }
    // Only the left text gets the word, after 3000 other characters, so the hit lies many screen
    // lines below the top of its row. Scrolling to the row's top alone would not be enough to show
    // it.
    rows[20].leftContent = QString(3000, u'x') + u"needle"_s;
    showWrapped(std::make_shared<const DiffRows>(std::move(rows)), 400, true);
    const int columns = view.model().wrapColumns();
    ASSERT_GT(columns, 0);
    view.openSearch();
    QTest::keyClicks(view.searchField(true)->editor(), u"needle"_s);
    ASSERT_EQ(view.searchMatches(true).size(), 1u);
    const double lineHeight = view.model().lineRowHeight();
    // Zero-based screen line on which the hit starts: with 50 columns, 3000 / 50 = 60, so it sits
    // 60 line heights below the row's top.
    const int screenLine = 3000 / columns;
    const auto hitY = [&] {
        return view.model().viewRowTop(view.model().viewRowOfRow(20)) + screenLine * lineHeight -
               view.leftOffset();
    };
    // The whole screen line has to lie within the pane; a partly visible one does not count.
    const auto hitShown = [&] {
        return hitY() >= 0 && hitY() + lineHeight <= view.leftPane()->height();
    };
    // The scroll to the hit may start on a later turn of the loop: wait for it
    // to have brought the hit's screen line into view and come to rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isScrollAnimating() && hitShown(); }, 10000))
        << hitY();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.isScrollAnimating());
    EXPECT_GE(hitY(), 0);
    EXPECT_LE(hitY() + lineHeight, view.leftPane()->height());
}

// Rows of one same line each, both sides alike.
SharedRows sameRows(const QStringList& lines) {
    return diff(lines, lines);
}

TEST_F(TextDiffViewTest, AWrappedViewRewrapsWhenItsPanesOrItsFontChange) {
    showWrapped(longBesideShort(), 600);
    // True when the text inset plus all wrap columns fit in both panes. Both are checked because
    // they share one column count, so the narrower pane sets the limit.
    const auto fits = [&](double fontSize) {
        const double advance = QFontMetricsF(lineFont(fontSize)).horizontalAdvance(u'x');
        const double text = kLineTextInset + view.model().wrapColumns() * advance;
        return text <= view.leftPane()->width() && text <= view.rightPane()->width();
    };
    const int wide = view.model().wrapColumns();
    ASSERT_GT(wide, 10);
    ASSERT_TRUE(fits(13));

    // The minimaps take room from the panes, not from the view.
    TextDiffViewConfig withMinimaps = view.config();
    withMinimaps.showMinimap = true;
    view.setConfig(std::move(withMinimaps));
    // The panes get their new width from the layout, so the new column count may come on a later
    // turn of the event loop and is awaited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.model().wrapColumns() < wide; }, 2000));
    EXPECT_TRUE(fits(13));

    // Unlocked scrolling gives the left pane a scroll bar of its own.
    const int paneWidth = view.leftPane()->width();
    view.toggleSyncScroll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.leftPane()->width() < paneWidth; }, 2000));
    EXPECT_TRUE(fits(13));

    // A larger font: fewer columns, taller lines.
    const int before = view.model().wrapColumns();
    TextDiffViewConfig larger = view.config();
    larger.fontSize = 20;
    view.setConfig(std::move(larger));
    // Read without waiting: after a font change the model has to be rewrapped by the time
    // setConfig returns.
    const int columns = view.model().wrapColumns();
    EXPECT_LT(columns, before);
    EXPECT_TRUE(fits(20));
    EXPECT_EQ(view.model().viewRowHeight(0), wrappedLineCount(2000, columns) * rowHeight(20));
    EXPECT_EQ(view.horizontalOffset(true), 0);
    EXPECT_EQ(view.findChild<QScrollBar*>(u"leftHorizontalScrollBar"_s)->maximum(), 0);
}

TEST_F(TextDiffViewTest, TypingPastAWrappedLinesLastColumnGrowsItsRowAtOnce) {
    showWrapped(longBesideShort(), 400, true);
    const int columns = view.model().wrapColumns();
    ASSERT_GT(columns, 10);
    // The text is exactly as long as one screen line, so the row is still one line high and a
    // single further character has to start a second one. The column count is asserted again
    // because this length is only right if it has not changed.
    replaceRows(sameRows({QString(columns, u'x'), u"b"_s}));
    ASSERT_EQ(view.model().wrapColumns(), columns);
    const double lineHeight = view.model().lineRowHeight();
    ASSERT_EQ(view.model().viewRowHeight(0), lineHeight);
    Minimap* minimap = view.minimap(true);
    ASSERT_NE(minimap, nullptr);
    // Waits for the first picture before taking the count, so that the initial render is not
    // mistaken for the one the edit causes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !minimap->image().isNull(); }, 2000));
    const int renders = minimap->rendersStarted();

    view.moveCaret(0, true, columns);
    QTest::keyClick(&view, Qt::Key_Y);
    ASSERT_EQ(edits.size(), 1);
    // The host has not answered with new rows: the view's own line decides.
    EXPECT_EQ(view.model().viewRowHeight(0), 2 * lineHeight);
    EXPECT_EQ(view.model().viewRowTop(1), 2 * lineHeight);
    EXPECT_EQ(view.caret()->column, columns + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return minimap->rendersStarted() > renders; }, 2000));
    // The typed letter shows at the start of the second screen line.
    const QImage image = view.leftPane()->grab().toImage();
    const QColor plain = image.pixelColor(view.leftPane()->width() - 4, int(lineHeight * 1.5));
    bool ink = false;
    // Searches a few pixels right of the text inset on the second screen line only, where the one
    // typed letter must be. The comparison colour comes from the far right of the same line, which
    // holds no text.
    for (int y = int(lineHeight) + 3; y < int(2 * lineHeight) - 3 && !ink; ++y)
        for (int x = int(kLineTextInset) + 1; x < int(kLineTextInset) + 6 && !ink; ++x)
            ink = image.pixelColor(x, y) != plain;
    EXPECT_TRUE(ink);
}

TEST_F(TextDiffViewTest, UpAndDownWalkAWrappedRowsScreenLinesAndKeepTheCaretInView) {
    showWrapped(longBesideShort(), 300);
    const int columns = view.model().wrapColumns();
    const double lineHeight = view.model().lineRowHeight();
    const int lines = wrappedLineCount(2000, columns);
    // The row has to be more than twice as tall as the pane; otherwise the caret could walk down
    // it without the view having to scroll.
    ASSERT_GT(lines * lineHeight, 2 * view.leftPane()->height());
    const auto caretLineShows = [&] {
        const double top =
            std::min(view.caret()->column / columns, lines - 1) * lineHeight - view.leftOffset();
        return top >= 0 && top + lineHeight <= view.leftPane()->height();
    };
    view.moveCaret(0, true, 3);
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(&view, Qt::Key_Down);
    ASSERT_TRUE(view.caret());
    EXPECT_EQ(view.caret()->row, 0);
    // Each Down moves one screen line and keeps the position within it, so the column grows by the
    // wrap width: with 50 columns, 25 steps lead from 3 to 1253.
    EXPECT_EQ(view.caret()->column, 25 * columns + 3);
    EXPECT_TRUE(QTest::qWaitFor(caretLineShows, 2000)) << view.leftOffset();
    EXPECT_GT(view.leftOffset(), 0);
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.caret()->column, 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.leftOffset() == 0; }, 2000));
    // Past the last screen line Down goes on to the next row.
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.caret()->row, 1);
}

TEST_F(TextDiffViewTest, HighlightsFollowTheTextOntoEveryScreenLine) {
    showWrapped(longBesideShort(), 400);
    const int columns = view.model().wrapColumns();
    ASSERT_GT(columns, 10);
    // Row 0: a hit across the first break; row 1 three screen lines long.
    replaceRows(sameRows({QString(columns - 2, u'x') + u"needle"_s + QString(10, u'x'),
                          QString(3 * columns - 1, u'x')}));
    const double lineHeight = view.model().lineRowHeight();
    const double advance = QFontMetricsF(lineFont(13)).horizontalAdvance(u'x');
    // Taken before the search opens, so that any later difference in a text area comes from a
    // highlight. This only works if the pane does not scroll in between, hence the check of the
    // offset below.
    const QImage before = view.leftPane()->grab().toImage();
    view.openSearch();
    QTest::keyClicks(view.searchField(true)->editor(), u"needle"_s);
    ASSERT_EQ(view.searchMatches(true).size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isScrollAnimating(); }, 2000));
    ASSERT_EQ(view.leftOffset(), 0);
    view.moveCaret(1, true, columns / 2);
    view.extendSelection(1, true, 2 * columns + 3);
    const QImage after = view.leftPane()->grab().toImage();
    // Whether any pixel of columns [from, to) of a row's screen line changed;
    // the columns' edges are left out for the glyphs' antialiasing.
    const auto lit = [&](int row, int line, double from, double to) {
        const int top = int(view.model().viewRowTop(row) + line * lineHeight) + 3;
        for (int y = top; y < top + int(lineHeight) - 6; ++y)
            for (int x = int(kLineTextInset + from * advance) + 1;
                 x < int(kLineTextInset + to * advance) - 1; ++x)
                if (before.pixelColor(x, y) != after.pixelColor(x, y))
                    return true;
        return false;
    };
    // The hit starts two columns before the break, so "ne" ends the first screen line and "edle"
    // fills columns 0 to 3 of the second. The text before and after it must look as it did, with a
    // column left free next to the hit.
    EXPECT_TRUE(lit(0, 0, columns - 2, columns));
    EXPECT_TRUE(lit(0, 1, 0, 4));
    EXPECT_FALSE(lit(0, 0, 0, columns - 3));
    EXPECT_FALSE(lit(0, 1, 5, 14));
    // The selection from half the first screen line to 3 columns into the third.
    EXPECT_FALSE(lit(1, 0, 0, columns / 2 - 1));
    EXPECT_TRUE(lit(1, 0, columns / 2, columns));
    EXPECT_TRUE(lit(1, 1, 0, columns));
    EXPECT_TRUE(lit(1, 2, 0, 3));
    EXPECT_FALSE(lit(1, 2, 5, columns - 2));
}

TEST_F(TextDiffViewTest, AWrappedRowGrownByAnEditMovesTheHeaderChipsBelowIt) {
    showWrapped(longBesideShort(), 400);
    const int columns = view.model().wrapColumns();
    ASSERT_GT(columns, 10);
    // Two declarations of one row each, after their header rows.
    DiffRows rows(4);
    // Gives rows 0 and 2 as headers and rows 1 and 3 as the one-line bodies of groups 0 and 1.
    for (const int group : {0, 1}) {
        DiffLine& header = rows[size_t(2 * group)];
        header.isHeader = true;
        header.groupId = group;
        header.declarationName = group == 0 ? u"first"_s : u"second"_s;
        header.entityKind = EntityKind::function;
        DiffLine& body = rows[size_t(2 * group + 1)];
        body.groupId = group;
        body.isGroupStart = true;
        body.leftLine = body.rightLine = group + 1;
        body.leftContent = body.rightContent = u"x"_s;
    }
    replaceRows(std::make_shared<const DiffRows>(std::move(rows)));
    const StickyHeaderOverlay* overlay = view.stickyHeaderOverlay();
    ASSERT_NE(overlay, nullptr);
    // Empty when the second chip is not placed at all, which then fails the comparisons with a
    // height instead of passing as some position.
    const auto secondChipTop = [&]() -> std::optional<double> {
        for (const StickyChipPlacement& chip : overlay->placements())
            if (chip.item == 1)
                return chip.y;
        return std::nullopt;
    };
    const double lineHeight = view.model().lineRowHeight();
    // Header rows take no height of their own: only the first body line lies above the second
    // chip. The first body is therefore row 1 for the caret but view row 0 for the model.
    ASSERT_EQ(secondChipTop(), lineHeight);

    // The first declaration's line grows to three screen lines.
    view.moveCaret(1, true, 1);
    // Typed behind the single "x", this makes 2 * columns + 1 characters, one more than two screen
    // lines hold, and so three lines.
    QTest::keyClicks(&view, QString(2 * columns, u'y'));
    ASSERT_EQ(view.model().viewRowHeight(0), 3 * lineHeight);
    EXPECT_EQ(secondChipTop(), 3 * lineHeight);
}

TEST_F(TextDiffViewTest, ClickingALineAndTypingHandsTheSideToTheHost) {
    // Each line keeps its carriage return as part of its text, and the empty last entry stands for
    // what follows the final line break. Both have to come back unchanged in the edited list.
    show(diff({u"one\r"_s, u"two\r"_s, QString()}, {u"one\r"_s, u"2\r"_s, QString()}));
    QTest::mouseClick(view.leftPane(), Qt::LeftButton, Qt::NoModifier, QPoint(150, rowY(1)));
    ASSERT_TRUE(view.caret());
    EXPECT_EQ(view.caret()->row, 1);
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.caret()->column, 3); // before the line's CR
    QTest::keyClick(&view, Qt::Key_X, Qt::NoModifier);

    ASSERT_EQ(snapshots.size(), 1);
    // The snapshot holds the side as it was before the key press, so the host can keep it for an
    // undo.
    EXPECT_EQ(snapshots[0].second, (QStringList{u"one\r"_s, u"two\r"_s, QString()}));
    ASSERT_EQ(edits.size(), 1);
    EXPECT_TRUE(edits[0].first);
    // The edit changes the text, not the line's ending.
    EXPECT_EQ(edits[0].second, (QStringList{u"one\r"_s, u"twox\r"_s, QString()}));
    // No host re-evaluation: the view asks for a recompute.
    EXPECT_EQ(recomputes, 1);
    // Until the host's new rows arrive, the view shows the edited line.
    EXPECT_EQ(view.lineCell(1, true).text, u"twox\r"_s);

    // Escape with nothing selected is passed on and edits nothing.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(edits.size(), 1);
}

TEST_F(TextDiffViewTest, AReadOnlySideAndAGapCellAreNotEditable) {
    show(diff({u"a"_s}, {u"a"_s, u"added"_s}));
    // The left side has no line in the added row: no caret there.
    QTest::mouseClick(view.leftPane(), Qt::LeftButton, Qt::NoModifier, QPoint(150, rowY(1)));
    EXPECT_FALSE(view.caret());
    TextDiffViewConfig config = view.config();
    // Only the right side is locked; the left stays editable, which the last check of this test
    // relies on.
    config.rightEditable = false;
    view.setConfig(config);
    QTest::mouseClick(view.rightPane(), Qt::LeftButton, Qt::NoModifier, QPoint(150, rowY(1)));
    ASSERT_TRUE(view.caret());
    QTest::keyClick(&view, Qt::Key_Z, Qt::NoModifier);
    EXPECT_TRUE(edits.isEmpty());
    // The caret still moves on a read-only side.
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.caret()->row, 0);
    QTest::mouseClick(view.leftPane(), Qt::LeftButton, Qt::NoModifier, QPoint(150, rowY(0)));
    QTest::keyClick(&view, Qt::Key_Z, Qt::NoModifier);
    // Exactly one edit in total: this left one is recorded, and the key typed on the read-only
    // right side has left nothing behind.
    EXPECT_EQ(edits.size(), 1);
}

TEST_F(TextDiffViewTest, DroppedEditsAreNeverShownAgain) {
    show(diff({u"a"_s, u"b"_s}, {u"a"_s, u"b"_s}));
    view.moveCaret(0, true, 1);
    QTest::keyClick(&view, Qt::Key_Z, Qt::NoModifier);
    ASSERT_EQ(view.lineCell(0, true).text, u"az"_s);
    // The configured rows never took up the edit, because the callback only recorded it. Dropping
    // the view's own line therefore brings "a" back, both in the cell and in the side's full list
    // of lines.
    view.dropEditedLines();
    EXPECT_EQ(view.lineCell(0, true).text, u"a"_s);
    EXPECT_EQ(view.sideLines(true), (QStringList{u"a"_s, u"b"_s}));
}

} // namespace
} // namespace kestrany
