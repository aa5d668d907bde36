/*
 * Exercises the diff view by itself with synthetic keys and mouse events, and checks its text,
 * caret, selection, search, folding and scrolling. The view changes its own lines and tells its
 * host through callbacks; here these only record, so new rows arrive just when a test passes in
 * another configuration. An edit that keeps the number of lines is reported for its line alone,
 * while one that changes the number asks for a recompute. Undo grouping depends on time, which the
 * fixture supplies by hand. The last test stands apart, because its host has to fail.
 */
#include "views/text/text_diff_view.h"

#include "diff/line_diff.h"
#include "ui/views/snack_bar.h"
#include "views/text/line_painting.h"
#include "views/text/search_field.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <stdexcept>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

QStringList numbered(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(u"line "_s + QString::number(i));
    return lines;
}

// Uses the real line diff with default options, so the rows have the shape the view gets in use.
SharedRows diff(const QStringList& left, const QStringList& right) {
    return std::make_shared<const DiffRows>(computeLineDiff(left, right, DiffOptions::defaults()));
}

// A view with a host that records every callback, on a clock the test moves.
class ViewEditingTest : public ::testing::Test {
  protected:
    // Wires both sides as editable, then shows the view and lets the pending events run, so that
    // its geometry is settled before a test computes click positions. A test may call it again to
    // start over with other rows.
    void show(SharedRows rows, bool reevaluates = true) {
        TextDiffViewConfig config;
        config.rows = std::move(rows);
        config.leftEditable = true;
        config.rightEditable = true;
        config.onSideEdited = [this](bool isLeft, const QStringList& lines) {
            edits.append({isLeft, lines});
        };
        // Called before the change is made, so it receives the side's old lines, which is what an
        // undo step has to restore.
        config.onBeforeEdit = [this](bool isLeft, const QStringList& lines) {
            snapshots.append({isLeft, lines});
        };
        config.onRequestRecompute = [this] { ++recomputes; };
        if (reevaluates)
            config.onLineEdited = [this](bool, int lineIndex, const QStringList&) {
                reevaluated.append(lineIndex);
            };
        config.onUndo = [this] { ++undos; };
        config.onRedo = [this] { ++redos; };
        config.onAddAnchor = [this](const LineAnchor& anchor) { anchors.append(anchor); };
        config.onRemoveAnchor = [this](const LineAnchor& anchor) { removed.append(anchor); };
        config.onToggleBookmark = [this](int line, bool isLeft, const QString& label) {
            bookmarks.append({line, isLeft, label});
        };
        view.setConfig(std::move(config));
        // Time stands still between keys unless a test moves it.
        view.setClock([this] { return now; });
        view.resize(900, 400);
        view.show();
        QCoreApplication::processEvents();
    }

    // Middle of a row in pane coordinates, after folding and scrolling. The row must be visible: a
    // folded row has a negative view row and no place to click.
    int rowY(int row) const {
        const int viewRow = view.model().viewRowOfRow(row);
        return int(view.model().viewRowTop(viewRow) - view.leftOffset() +
                   view.model().lineRowHeight() / 2);
    }
    // For a letter key without Shift, QTest also supplies the lower-case character, so Key_A types
    // "a".
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&view, Qt::Key(k), modifiers);
    }

    struct Bookmark {
        int line;
        bool isLeft;
        QString label;
    };

    TextDiffView view;
    // Milliseconds.
    qint64 now = 0;
    QList<std::pair<bool, QStringList>> edits;
    QList<std::pair<bool, QStringList>> snapshots;
    QList<int> reevaluated;
    QList<LineAnchor> anchors;
    QList<LineAnchor> removed;
    QList<Bookmark> bookmarks;
    int recomputes = 0;
    int undos = 0;
    int redos = 0;
};

TEST_F(ViewEditingTest, TypingWithin500MsIsOneUndoStepAndAPauseStartsAnother) {
    struct Case {
        const char* name;
        qint64 gap;
        int snapshots;
    };
    for (const Case& c : {Case{"400 ms apart", 400, 1}, Case{"600 ms apart", 600, 2}}) {
        SCOPED_TRACE(c.name);
        snapshots.clear();
        // The view is shared by both cases, so its last keystroke time may carry over. The keys
        // fall at 10000 and 10400 in the first case and at 20400 and 21000 in the second.
        now += 10000; // well after any earlier burst
        show(diff({u"x"_s}, {u"x"_s}));
        // Row 0, left side, column 1: just after the "x".
        view.moveCaret(0, true, 1);
        key(Qt::Key_A);
        now += c.gap;
        key(Qt::Key_B);
        EXPECT_EQ(snapshots.size(), c.snapshots);
        // The first snapshot is the text before the burst, not the text after its first letter.
        EXPECT_EQ(snapshots.front().second, (QStringList{u"x"_s}));
        EXPECT_EQ(view.sideLines(true), (QStringList{u"xab"_s}));
    }
}

TEST_F(ViewEditingTest, TypingOnTheOtherSideAndOtherEditsTakeTheirOwnSnapshots) {
    show(diff({u"x"_s}, {u"x"_s}));
    view.moveCaret(0, true, 1);
    key(Qt::Key_A);
    // The clock does not move in this test, so only the change of side can end the burst.
    view.moveCaret(0, false, 0);
    key(Qt::Key_B);
    ASSERT_EQ(snapshots.size(), 2);
    EXPECT_FALSE(snapshots[1].first);
    key(Qt::Key_Backspace); // a snapshot of its own, within the burst's time
    EXPECT_EQ(snapshots.size(), 3);
    // The Backspace has ended the burst, so typing again needs a snapshot of its own even at the
    // same moment.
    key(Qt::Key_C);
    EXPECT_EQ(snapshots.size(), 4);
}

TEST_F(ViewEditingTest, ReplacingACharacterReevaluatesItsRowAndEnterRecomputes) {
    show(diff({u"abc"_s, u"def"_s}, {u"abc"_s, u"xyz"_s}));
    view.moveCaret(1, true, 1);
    // The caret stands after the "d" of "def": Delete leaves "df", and Q makes it "dqf".
    key(Qt::Key_Delete);
    key(Qt::Key_Q);
    // One report for each of the two edits, both with the zero-based index of the second line.
    EXPECT_EQ(reevaluated, (QList<int>{1, 1}));
    EXPECT_EQ(recomputes, 0);
    EXPECT_EQ(view.sideLines(true), (QStringList{u"abc"_s, u"dqf"_s}));

    // Return splits "dqf" at column 2 into "dq" and "f". The line count grows, so a single line's
    // report would not do.
    key(Qt::Key_Return);
    EXPECT_EQ(recomputes, 1);
    EXPECT_EQ(reevaluated.size(), 2);
    EXPECT_EQ(edits.last().second, (QStringList{u"abc"_s, u"dq"_s, u"f"_s}));
    // Until new rows arrive the caret waits on the split-off line.
    EXPECT_EQ(view.caret()->column, 0);

    // The host's new rows keep the caret on the edited line.
    view.setConfig([&] {
        // Plays the host's answer: the current configuration with its callbacks, and rows computed
        // from the edited text.
        TextDiffViewConfig config = view.config();
        config.rows = diff({u"abc"_s, u"dq"_s, u"f"_s}, {u"abc"_s, u"xyz"_s});
        return config;
    }());
    ASSERT_TRUE(view.caret());
    EXPECT_EQ(view.rows()[size_t(view.caret()->row)].leftLine, 3);
}

TEST_F(ViewEditingTest, MovementKeysStayOnRowsWithALineOnTheCaretSide) {
    // Row 1 is added: no left line there.
    show(diff({u"one two"_s, u"three"_s}, {u"one two"_s, u"new"_s, u"three"_s}));
    view.moveCaret(0, true, 0);
    // A word step from column 0 of "one two" stops at the end of "one".
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view.caret()->column, 3);
    key(Qt::Key_End);
    key(Qt::Key_Right); // past the end: the next row with a left line
    EXPECT_EQ(view.caret()->row, 2);
    EXPECT_EQ(view.caret()->column, 0);
    key(Qt::Key_End);
    key(Qt::Key_Right); // the last line's end: stays, handled
    EXPECT_EQ(view.caret()->row, 2);
    EXPECT_EQ(view.caret()->column, 5);
    // Goes from row 2 straight to row 0, since row 1 has nothing on the left, and keeps column 5.
    key(Qt::Key_Up);
    EXPECT_EQ(view.caret()->row, 0);
    EXPECT_EQ(view.caret()->column, 5);
    key(Qt::Key_Up); // nothing above
    EXPECT_EQ(view.caret()->row, 0);
}

TEST_F(ViewEditingTest, ShiftMovementSelectsAndCtrlCCopiesTheSelection) {
    show(diff({u"alpha"_s, u"beta"_s, u"gamma"_s}, {u"alpha"_s, u"beta"_s, u"gamma"_s}));
    view.moveCaret(0, true, 3);
    // From column 3 of "alpha", two steps down reach column 3 of "gamma" and one step left reaches
    // column 2. The selection is "ha", all of "beta" and "ga".
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), u"ha\nbeta\nga"_s);

    // Select all covers the caret's side only.
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectionText(), u"alpha\nbeta\ngamma"_s);
    // Escape clears the selection; the caret stays.
    key(Qt::Key_Escape);
    EXPECT_FALSE(view.hasSelection());
    EXPECT_TRUE(view.caret());
}

TEST_F(ViewEditingTest, TypingOverASelectionReplacesItInOneStep) {
    show(diff({u"alpha"_s, u"beta"_s}, {u"alpha"_s, u"beta"_s}));
    view.moveCaret(0, true, 2);
    // The selection runs from column 2 of "alpha" to column 2 of "beta". What stays is "al" and
    // "ta", and the typed letter joins them to "alxta".
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_X);
    // Removing the selection and inserting the letter share one snapshot, so one undo brings both
    // lines back.
    EXPECT_EQ(snapshots.size(), 1);
    EXPECT_EQ(snapshots[0].second, (QStringList{u"alpha"_s, u"beta"_s}));
    EXPECT_EQ(view.sideLines(true), (QStringList{u"alxta"_s}));
    EXPECT_FALSE(view.hasSelection());
}

TEST_F(ViewEditingTest, DraggingDownOneAndAHalfRowsSelectsIntoTheNextRow) {
    show(diff({u"alpha"_s, u"beta"_s, u"gamma"_s}, {u"alpha"_s, u"beta"_s, u"gamma"_s}));
    QWidget* pane = view.leftPane();
    const int rowHeight = int(view.model().lineRowHeight());
    // The text starts 66 pixels into the pane, so x 67 is at the very start of the line and puts
    // the selection's anchor at column 0.
    QTest::mousePress(pane, Qt::LeftButton, Qt::NoModifier, QPoint(67, rowY(0)));
    // Built by hand to look like a drag: no button changes, but the left one is held. One and a
    // half rows below the middle of row 0 is the top edge of row 2; with rows 20 high, that is 10
    // + 30 = 40. At x 200 the point is past the end of "gamma", so its whole text is taken.
    QMouseEvent move(QEvent::MouseMove, QPointF(200, rowY(0) + rowHeight * 1.5),
                     pane->mapToGlobal(QPointF(200, rowY(0) + rowHeight * 1.5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane, &move);
    QTest::mouseRelease(pane, Qt::LeftButton, Qt::NoModifier, QPoint(200, rowY(1)));
    ASSERT_TRUE(view.hasSelection());
    // The release happened over row 1 and must not move the caret back there.
    EXPECT_EQ(view.caret()->row, 2);
    EXPECT_EQ(view.selectionText(), u"alpha\nbeta\ngamma"_s);
}

TEST_F(ViewEditingTest, UndoAndRedoKeysGoToTheHost) {
    show(diff({u"a"_s}, {u"b"_s}));
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
    // Ctrl+Shift+Z and Ctrl+Y both mean redo; the view itself changes no text for any of them.
    EXPECT_EQ(redos, 2);
}

TEST_F(ViewEditingTest, F7WrapsAtTheEndAndShiftF7StartsFromTheLastBlock) {
    QStringList left = numbered(300);
    QStringList right = left;
    // Three changes far apart make three separate blocks, numbered from 0.
    right[10] = u"first"_s;
    right[150] = u"second"_s;
    right[250] = u"third"_s;
    show(diff(left, right));
    // With no current block, going backwards starts at the last one, number 2.
    key(Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(view.currentChange(), 2);
    for (int expected : {0, 1, 2, 0}) {
        // Forward from block 2 wraps to 0. The steps that lead to 0 hold Ctrl as well, so that
        // Ctrl+F7 is seen to do the same as F7.
        key(Qt::Key_F7, expected == 0 ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(view.currentChange(), expected);
    }
}

TEST_F(ViewEditingTest, ControlClickLeftThenRightAddsAnAnchorAndEscapeCancelsOne) {
    show(diff({u"a"_s, u"b"_s}, {u"x"_s, u"y"_s}));
    QTest::mouseClick(view.rightPane(), Qt::LeftButton, Qt::ControlModifier, QPoint(150, rowY(1)));
    EXPECT_TRUE(anchors.isEmpty()); // no left line chosen yet
    // Finds the row from the line number, so the clicks do not depend on how the diff pairs these
    // unrelated lines.
    const auto rowWith = [&](bool isLeft, int line) {
        return rowOfLine(view.rows(), isLeft, line);
    };
    QTest::mouseClick(view.leftPane(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(150, rowY(rowWith(true, 1))));
    EXPECT_EQ(view.pendingAnchorLine(), 1);
    QTest::mouseClick(view.rightPane(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(150, rowY(rowWith(false, 2))));
    EXPECT_EQ(anchors, (QList<LineAnchor>{{1, 2}}));
    EXPECT_FALSE(view.pendingAnchorLine());

    // Only a left line is waiting now, so Escape drops it and no second anchor is added.
    QTest::mouseClick(view.leftPane(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(150, rowY(rowWith(true, 2))));
    key(Qt::Key_Escape);
    EXPECT_FALSE(view.pendingAnchorLine());
}

TEST_F(ViewEditingTest, RowClicksToggleBookmarksInTheGutterAndPickRowsOnTheText) {
    show(diff({u"a"_s, u"b"_s}, {u"a"_s, u"c"_s}));
    QTest::mouseClick(view.rightPane(), Qt::LeftButton, Qt::NoModifier, QPoint(40, rowY(1)));
    ASSERT_EQ(bookmarks.size(), 1);
    EXPECT_EQ(bookmarks[0].line, 2);
    EXPECT_FALSE(bookmarks[0].isLeft);
    EXPECT_EQ(bookmarks[0].label, u"c"_s);
    EXPECT_FALSE(view.selectedRow());
    QTest::mouseClick(view.rightPane(), Qt::LeftButton, Qt::NoModifier, QPoint(60, rowY(1)));
    EXPECT_EQ(view.selectedRow(), 1);
    // A second click on the picked row takes the choice back.
    QTest::mouseClick(view.rightPane(), Qt::LeftButton, Qt::NoModifier, QPoint(60, rowY(1)));
    EXPECT_FALSE(view.selectedRow());
    // Ctrl+B toggles the caret line's bookmark.
    key(Qt::Key_B, Qt::ControlModifier);
    ASSERT_EQ(bookmarks.size(), 2);
    EXPECT_EQ(bookmarks[1].line, 2);
}

TEST_F(ViewEditingTest, SearchFindsOverlappingHitsPerSideAndEscapeClosesIt) {
    show(diff({u"aaaa"_s, u"b"_s}, {u"x"_s, u"b"_s}));
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(view.searchVisible());
    QTest::keyClicks(view.searchField(true)->editor(), u"aa"_s);
    // Hits may overlap: "aa" is found in "aaaa" at 0, 1 and 2. The last one covers columns 2 to 4,
    // with the end exclusive.
    ASSERT_EQ(view.searchMatches(true).size(), 3u);
    EXPECT_EQ(view.searchMatches(true)[2], (SearchMatch{0, 2, 4}));
    EXPECT_EQ(view.searchMatchIndex(true), 0);
    EXPECT_EQ(view.searchField(true)->countText(), u"1 of 3"_s);
    // A side is searched only for what its own field holds.
    EXPECT_TRUE(view.searchMatches(false).empty());
    // Moving the cursor in the field does not search again.
    view.searchField(true)->editor()->setCursorPosition(0);
    EXPECT_EQ(view.searchMatchIndex(true), 0);
    // Shift+Enter from the first hit goes to the last.
    QTest::keyClick(view.searchField(true)->editor(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view.searchMatchIndex(true), 2);
    QTest::keyClicks(view.searchField(false)->editor(), u"zz"_s);
    EXPECT_EQ(view.searchField(false)->countText(), u"No results"_s);
    // The index is -1 when there is no hit to stand on.
    EXPECT_EQ(view.searchMatchIndex(false), -1);

    QTest::keyClick(view.searchField(true)->editor(), Qt::Key_Escape);
    EXPECT_FALSE(view.searchVisible());
    EXPECT_TRUE(view.searchMatches(true).empty());
    key(Qt::Key_F, Qt::ControlModifier);
    // Closing also cleared the field, so the search opens empty the next time.
    EXPECT_TRUE(view.searchField(true)->editor()->text().isEmpty());
}

TEST_F(ViewEditingTest, ASearchHitInAFoldedRunUnfoldsItAndIsCentred) {
    QStringList left = numbered(400);
    QStringList right = left;
    right[0] = u"changed"_s;
    // The same text on both sides keeps this row unchanged, so it belongs to the run that is
    // folded. Only the first row differs.
    left[300] = u"needle here"_s;
    right[300] = u"needle here"_s;
    show(diff(left, right));
    view.toggleAllFolds();
    ASSERT_LT(view.model().viewRowOfRow(300), 0); // hidden in the fold
    view.openSearch();
    // Upper case on purpose: the search ignores case.
    QTest::keyClicks(view.searchField(true)->editor(), u"NEEDLE"_s);
    ASSERT_EQ(view.searchMatches(true).size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().viewRowOfRow(300) >= 0; }, 10000));
    // Distance in pixels from the middle of the pane to the middle of row 300; positive when the
    // row lies below.
    const auto offCentre = [&] {
        const double rowHeight = view.model().lineRowHeight();
        const double centre = view.model().viewRowTop(view.model().viewRowOfRow(300)) +
                              rowHeight / 2 - view.leftOffset();
        return centre - view.leftPane()->height() / 2.0;
    };
    // The scroll to the unfolded row starts on a later turn of the loop: wait
    // for it to have centred the row and come to rest.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view.isScrollAnimating() && std::abs(offCentre()) <= 1.0; }, 10000))
        << offCentre();
    // One more turn shows that nothing still queued moves the view away again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.isScrollAnimating());
    EXPECT_NEAR(offCentre(), 0.0, 1.0);
}

TEST_F(ViewEditingTest, GoingToASearchHitScrollsItIntoViewHorizontally) {
    const QString longLine = QString(300, u'x') + u"needle"_s;
    show(diff({longLine, u"needle first"_s, u"b"_s}, {longLine, u"needle first"_s, u"c"_s}));
    // Positions are measured with the font instead of being written as fixed pixels, which would
    // depend on the machine. The size has to agree with the view's, which show() leaves at its
    // default.
    const QFontMetricsF metrics(lineFont(13));
    // Whether both ends of a hit are in view: its start not left of the scrolled edge, and its end
    // at least 8 pixels before the pane's right edge.
    const auto hitShows = [&](const SearchMatch& hit) {
        const QString text = view.rows()[std::size_t(hit.row)].leftContent.value_or(QString());
        const double start =
            metrics.horizontalAdvance(text.left(hit.start)) - view.horizontalOffset(true);
        const double end =
            metrics.horizontalAdvance(text.left(hit.end)) - view.horizontalOffset(true);
        return start >= 0 && end <= view.leftPane()->width() - 8;
    };
    view.openSearch();
    QTest::keyClicks(view.searchField(true)->editor(), u"needle"_s);
    // One hit begins at column 300 of the first row and the other at column 0 of the second, so
    // going from one to the other has to scroll.
    ASSERT_EQ(view.searchMatches(true).size(), 2u);
    EXPECT_GT(view.horizontalOffset(true), 0);
    EXPECT_TRUE(hitShows(view.searchMatches(true)[0])) << view.horizontalOffset(true);
    // The next hit starts its line: back to the left edge.
    view.stepSearchMatch(true, 1);
    EXPECT_EQ(view.horizontalOffset(true), 0);
    EXPECT_TRUE(hitShows(view.searchMatches(true)[1]));
    // Steps past the last hit and wraps to the first, far to the right again.
    view.stepSearchMatch(true, 1);
    EXPECT_TRUE(hitShows(view.searchMatches(true)[0])) << view.horizontalOffset(true);
    // The other side's offset is its own.
    EXPECT_EQ(view.horizontalOffset(false), 0);
}

TEST_F(ViewEditingTest, ACaretPastTheTextAreaScrollsItsSideToKeepIt8PxInside) {
    const QString longLine = QString(300, u'w');
    show(diff({longLine}, {u"short"_s}));
    auto* bar = view.findChild<QScrollBar*>(u"leftHorizontalScrollBar"_s);
    ASSERT_NE(bar, nullptr);
    // One column short of the target, so that the key press itself brings the caret to column 150.
    view.moveCaret(0, true, 149);
    key(Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 10000));
    // The text area is the pane without the 66 pixels to the left of the text.
    const double area = view.leftPane()->width() - 66.0;
    const double caretX =
        QFontMetricsF(lineFont(view.config().fontSize)).horizontalAdvance(longLine.left(150));
    // The scroll leaves the caret 8 pixels before the right edge. With an area of 360 and the
    // caret at 1500, the bar would stand at 1148 and the caret at 352.
    EXPECT_NEAR(caretX - bar->value(), area - 8, 1.0);
    EXPECT_EQ(view.horizontalOffset(false), 0);
    key(Qt::Key_Home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == 0; }, 10000));
}

TEST_F(ViewEditingTest, NoCopyIsOfferedTowardsAReadOnlySide) {
    show(diff({u"a"_s, u"b"_s}, {u"a"_s, u"c"_s}));
    TextDiffViewConfig config = view.config();
    config.rightEditable = false;
    view.setConfig(config);
    // A row's menu on the left copies to the right, which is read-only, so nothing is offered.
    EXPECT_TRUE(view.rowMenuItems(1, true).empty());
    EXPECT_EQ(view.rowMenuItems(1, false).size(), 2u); // block and line, towards the left
    // x 50 in the strip is where a copy to the right would be clicked, and x 10 below is the one
    // to the left.
    QTest::mouseClick(view.centreStrip(), Qt::LeftButton, Qt::NoModifier, QPoint(50, rowY(1)));
    EXPECT_TRUE(edits.isEmpty());
    // The call has to refuse as well, since it does not pass through the menu or the strip.
    view.copyLineToOtherSide(1, true);
    EXPECT_TRUE(edits.isEmpty());
    QTest::mouseClick(view.centreStrip(), Qt::LeftButton, Qt::NoModifier, QPoint(10, rowY(1)));
    ASSERT_EQ(edits.size(), 1);
    EXPECT_TRUE(edits[0].first);
    EXPECT_EQ(edits[0].second, (QStringList{u"a"_s, u"c"_s}));
    // A copy asks for a recompute although the number of lines stays at two.
    EXPECT_EQ(recomputes, 1);
}

TEST_F(ViewEditingTest, EscapeClosesTheSearchFirstAndThenClearsTheSelection) {
    show(diff({u"alpha"_s}, {u"alpha"_s}));
    view.moveCaret(0, true, 0);
    key(Qt::Key_Right, Qt::ShiftModifier);
    view.openSearch();
    // The first Escape is used up by the search, so the selection survives it.
    key(Qt::Key_Escape);
    EXPECT_FALSE(view.searchVisible());
    EXPECT_TRUE(view.hasSelection());
    key(Qt::Key_Escape);
    EXPECT_FALSE(view.hasSelection());
    EXPECT_TRUE(view.caret());
}

TEST_F(ViewEditingTest, CuttingThreeLinesLeavesTheHeadAndTailJoinedAtTheCaret) {
    show(diff({u"alpha"_s, u"beta"_s, u"gamma"_s}, {u"alpha"_s, u"beta"_s, u"gamma"_s}));
    view.moveCaret(0, true, 2);
    // The selection runs from column 2 of "alpha" to column 2 of "gamma". Cutting it joins "al"
    // and "mma".
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), u"pha\nbeta\nga"_s);
    EXPECT_EQ(view.sideLines(true), (QStringList{u"almma"_s}));
    EXPECT_EQ(snapshots.size(), 1);
    EXPECT_EQ(recomputes, 1); // two lines fewer: no in-place re-evaluation
    // The caret stays at the joint, right after "al".
    EXPECT_EQ(view.caret()->column, 2);
    EXPECT_FALSE(view.hasSelection());
}

TEST_F(ViewEditingTest, CuttingOnAReadOnlySideCopiesAndChangesNothing) {
    show(diff({u"alpha"_s, u"beta"_s}, {u"alpha"_s, u"beta"_s}));
    TextDiffViewConfig config = view.config();
    config.leftEditable = false;
    view.setConfig(config);
    // A known text in the clipboard proves that the cut key really copied, rather than that an
    // older copy was still there.
    QApplication::clipboard()->setText(u"before"_s);
    view.moveCaret(0, true, 1);
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), u"lpha\nb"_s);
    EXPECT_EQ(view.sideLines(true), (QStringList{u"alpha"_s, u"beta"_s}));
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_TRUE(snapshots.isEmpty());
    EXPECT_TRUE(view.hasSelection()); // nothing was cut, so the selection stays
}

TEST_F(ViewEditingTest, CtrlShiftSlashOpensTheKeyboardShortcutsCard) {
    show(diff({u"a"_s}, {u"b"_s}));
    bool shown = false;
    // Armed before the key press because it has to find and close the card while that press is
    // still being handled. A failed assertion in here leaves only the lambda, but then the flag
    // stays false and the test fails at its end too.
    QTimer::singleShot(0, [&] {
        QWidget* layer = view.window()->findChild<QWidget*>(u"keyboardShortcutsLayer"_s);
        ASSERT_NE(layer, nullptr);
        shown = true;
        // Clicks the card's text button to close it; the button is recognised by its class name.
        for (QWidget* child : layer->findChildren<QWidget*>())
            if (child->metaObject()->className() == QByteArray("kestrany::AppTextButton"))
                QTest::mouseClick(child, Qt::LeftButton);
    });
    key(Qt::Key_Slash, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shown);
}

TEST_F(ViewEditingTest, ATapOnAnAnchoredRowsStripCellRemovesTheAnchor) {
    show(diff({u"a"_s, u"b"_s}, {u"a"_s, u"c"_s}));
    TextDiffViewConfig config = view.config();
    config.anchors = {{1, 1}};
    view.setConfig(config);
    QTest::mouseClick(view.centreStrip(), Qt::LeftButton, Qt::NoModifier, QPoint(30, rowY(0)));
    EXPECT_EQ(removed, (QList<LineAnchor>{{1, 1}}));
    // A row without an anchor: nothing.
    QTest::mouseClick(view.centreStrip(), Qt::LeftButton, Qt::NoModifier, QPoint(30, rowY(1)));
    EXPECT_EQ(removed.size(), 1);
}

// Needs a host whose edit callback throws and a window around the view for the snack bar, so it
// does without the fixture.
TEST(ViewCopyFailure, AFailedCopyShowsASnackBarAndKeepsItsUndoSnapshot) {
    QWidget window;
    window.resize(900, 400);
    // Owned by the window, which deletes it at the end of the test.
    auto* view = new TextDiffView(&window);
    view->resize(900, 400);
    int snapshots = 0;
    TextDiffViewConfig config;
    config.rows = diff({u"a"_s}, {u"b"_s});
    config.leftEditable = true;
    config.rightEditable = true;
    config.onBeforeEdit = [&](bool, const QStringList&) { ++snapshots; };
    // The exception's text is what the snack bar shows after its prefix.
    config.onSideEdited = [](bool, const QStringList&) { throw std::runtime_error("disk full"); };
    view->setConfig(std::move(config));
    window.show();
    view->copyLineToOtherSide(0, true);
    EXPECT_EQ(shownSnackBarText(view), u"Copy failed: disk full"_s);
    // The snapshot is taken before the callback that fails, so it is there in spite of the
    // failure.
    EXPECT_EQ(snapshots, 1);
    // The busy flag is cleared again: the next copy runs.
    view->copyLineToOtherSide(0, true);
    EXPECT_EQ(snapshots, 2);
}

} // namespace
} // namespace kestrany
