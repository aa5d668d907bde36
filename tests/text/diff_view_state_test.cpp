/*
 * Exercises the state of a two-sided diff view through direct calls: caret moves, selection,
 * edits, typing bursts, search, anchors, bookmarks, folds and scrolling. Most tests build rows
 * with one of the two rowsOf helpers, hand them over through load, act on the fixture's state
 * object and read the result back from it. Positions use zero-based rows and columns, whereas
 * anchors and bookmarks use one-based line numbers, so the two differ even where no row is missing
 * a side. Order matters around setRows: after a commitEdit it carries the view over, while with no
 * edit pending it starts afresh, which is what lets a test load twice. Time comes from a counter
 * in the fixture, so the pauses between keys are exact.
 */
#include "text/diff_view_state.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using namespace kestrany;
using namespace Qt::StringLiterals;

namespace {

// One row: a status character ('=' same, '+' added, '-' removed, '~' modified)
// and the texts of its two sides; line numbers are filled as the engine would.
struct RowDef {
    char status = '=';
    // Null means the row has no line on this side. An empty string is still a line, one without
    // text, and takes a line number.
    const char* left = nullptr;
    const char* right = nullptr;
};

// Each side has its own counter, so a row that lacks a side leaves that side's number for the next
// row. For rows '=', '+', '=' the right lines are 1, 2, 3 and the left ones 1, none, 2.
DiffRows rowsOf(std::initializer_list<RowDef> defs) {
    DiffRows rows;
    int left = 0;
    int right = 0;
    for (const RowDef& def : defs) {
        DiffLine row;
        // The status is taken as given and not checked against the sides present. A character
        // other than '+', '-' or '~' counts as same.
        row.status = def.status == '+'   ? DiffStatus::added
                     : def.status == '-' ? DiffStatus::removed
                     : def.status == '~' ? DiffStatus::modified
                                         : DiffStatus::same;
        if (def.left) {
            row.leftLine = ++left;
            row.leftContent = QString::fromUtf8(def.left);
        }
        if (def.right) {
            row.rightLine = ++right;
            row.rightContent = QString::fromUtf8(def.right);
        }
        rows.push_back(row);
    }
    return rows;
}

// Rows from a status string, each text its row index: long runs to fold.
DiffRows rowsOf(const std::string& statuses) {
    // Both sides get a line in each row here, so row i has line number i + 1 on the left and on
    // the right.
    DiffRows rows;
    int left = 0;
    int right = 0;
    for (char c : statuses) {
        DiffLine row;
        // Read before the push, so the text is the zero-based index: the first row holds "0"
        // although its line number is 1.
        const QString text = QString::number(rows.size());
        row.status = c == '~' ? DiffStatus::modified : DiffStatus::same;
        row.leftLine = ++left;
        row.leftContent = text;
        row.rightLine = ++right;
        // The star makes the two sides of a modified row differ while the left text stays the
        // plain index: row 1 of "=~" holds "1" and "1*".
        row.rightContent = c == '~' ? text + u'*' : text;
        rows.push_back(row);
    }
    return rows;
}

// Common ground for the suites below. Both sides start editable because commitEdit and
// deleteSelection refuse a side that is not; tests of that refusal switch one side off themselves.
class DiffViewStateTest : public ::testing::Test {
  protected:
    DiffViewStateTest() {
        state.setEditable(Side::left, true);
        state.setEditable(Side::right, true);
        // The lambda reads the member at each call, so a test moves time simply by adding to now.
        state.setClock([this] { return now; });
    }

    // Takes the rows by value, so a caller can keep its own copy and load it again. An unwrapped
    // row is 20 px high, so the viewport of 100 px shows five of them, and the scroll limits
    // expected below follow from that.
    void load(DiffRows rows) {
        state.setRows(std::make_shared<const DiffRows>(std::move(rows)), 13);
        state.setViewportHeight(100);
    }

    // An edit of one side that keeps its lines, so the next rows rebuild
    // the way a host's answer to an edit does.
    void commitSameLines(Side side) {
        const QStringList lines = state.sideLines(side);
        // A failed ASSERT in a helper leaves the helper alone; the calling test goes on.
        ASSERT_TRUE(state.commitEdit(side, LineEdit{lines, 0, 0}));
    }

    DiffViewState state;
    // Milliseconds, as the clock of the state reports them.
    qint64 now = 1000;
};

// ---------------------------------------------------------------------------
// Caret movement.

struct MoveCase {
    const char* name;
    // Where the caret is put before the move. The column may lie past the end of the line, to test
    // the clamping.
    CaretPosition from;
    CaretMove move;
    CaretPosition to;
};

class CaretMoveTest : public DiffViewStateTest, public ::testing::WithParamInterface<MoveCase> {};

// The returned target is what counts here; the caret is not read again after the call.
TEST_P(CaretMoveTest, LandsOnRowsWithALineOnTheCaretSide) {
    // Row 1 has no left line; row 3 ends in the CR of a CR LF file.
    load(rowsOf({{'=', "abc def", "abc def"},
                 {'+', nullptr, "xyz"},
                 {'=', "gh", "gh"},
                 {'=', "ab\r", "ab\r"}}));
    const MoveCase& c = GetParam();
    // Placed without extending, so no selection takes part in the move.
    state.placeCaret(c.from.row, c.from.side, c.from.column, false);
    EXPECT_EQ(state.caretMoveTarget(c.move), c.to);
}

// Short names for the case tables, here and further down, where each case has to fit on a line.
const Side L = Side::left;
const Side R = Side::right;

// Columns refer to the rows loaded above. Down from column 6 of "abc def" lands on column 2, the
// end of "gh". A start at column 9 of "gh" first becomes 2, and the step left then gives 1. "ab\r"
// has three characters, yet End stops at 2, before the CR. The lambda uses the case name as the
// test name, so names must be unique within a table and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Keys, CaretMoveTest,
    ::testing::Values(
        MoveCase{"RightInsideLine", {0, L, 3}, CaretMove::right, {0, L, 4}},
        MoveCase{"RightAtEndSkipsRowWithoutLeftLine", {0, L, 7}, CaretMove::right, {2, L, 0}},
        MoveCase{"RightAtEndOnRightSideTakesThatRow", {0, R, 7}, CaretMove::right, {1, R, 0}},
        MoveCase{"LeftAtStartGoesToEndOfEarlierLine", {2, L, 0}, CaretMove::left, {0, L, 7}},
        MoveCase{"LeftAtVeryStartStays", {0, L, 0}, CaretMove::left, {0, L, 0}},
        MoveCase{"RightAtVeryEndStays", {3, L, 2}, CaretMove::right, {3, L, 2}},
        MoveCase{"DownClampsColumnToShorterLine", {0, L, 6}, CaretMove::down, {2, L, 2}},
        MoveCase{"UpKeepsColumn", {2, L, 1}, CaretMove::up, {0, L, 1}},
        MoveCase{"UpFromFirstLineStays", {0, R, 4}, CaretMove::up, {0, R, 4}},
        MoveCase{"EndStopsBeforeCarriageReturn", {3, L, 0}, CaretMove::end, {3, L, 2}},
        MoveCase{"HomeGoesToColumnZero", {2, L, 2}, CaretMove::home, {2, L, 0}},
        MoveCase{"ColumnPastLineIsClampedFirst", {2, L, 9}, CaretMove::left, {2, L, 1}},
        MoveCase{"WordRightEndsTheWord", {0, L, 0}, CaretMove::wordRight, {0, L, 3}},
        MoveCase{"WordLeftStartsTheWord", {0, L, 7}, CaretMove::wordLeft, {0, L, 4}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// Without a caret both queries return an empty optional instead of a default position.
TEST_F(DiffViewStateTest, NoCaretNoMoveAndNoLineIndex) {
    load(rowsOf({{'=', "a", "a"}, {'+', nullptr, "b"}}));
    EXPECT_FALSE(state.caretMoveTarget(CaretMove::right));
    EXPECT_FALSE(state.caretLineIndex());
    state.placeCaret(1, Side::right, 0, false);
    EXPECT_EQ(state.caretLineIndex(), 1);
    // The same row on the side without a line there has no line to edit.
    state.placeCaret(1, Side::left, 0, false);
    EXPECT_FALSE(state.caretLineIndex());
}

// ---------------------------------------------------------------------------
// Selection.

TEST_F(DiffViewStateTest, ExtendingKeepsTheFirstAnchorAndAPlainMoveDropsIt) {
    load(rowsOf({{'=', "one", "one"}, {'=', "two", "two"}, {'=', "three", "three"}}));
    // The position of this plain placement becomes the anchor once an extension follows; until
    // then nothing is selected.
    state.placeCaret(0, Side::left, 1, false);
    EXPECT_FALSE(state.hasSelection());
    state.placeCaret(1, Side::left, 2, true);
    state.placeCaret(2, Side::left, 3, true);
    ASSERT_TRUE(state.selectionAnchor());
    // The second extension moved the caret from row 1 to row 2 and left the anchor at row 0,
    // column 1. The text therefore runs from there: "ne", the whole of "two", then the first three
    // characters of "three".
    EXPECT_EQ(*state.selectionAnchor(), (TextPosition{0, 1}));
    EXPECT_EQ(state.selectionText(), u"ne\ntwo\nthr"_s);
    state.placeCaret(2, Side::left, 0, false);
    EXPECT_FALSE(state.hasSelection());
    EXPECT_EQ(state.selectionText(), QString());
}

TEST_F(DiffViewStateTest, ASelectionNeverSpansTheTwoSides) {
    load(rowsOf({{'=', "one", "one"}, {'=', "two", "two"}}));
    state.placeCaret(0, Side::left, 1, false);
    // Extending onto the other side moves the caret there but selects nothing. The next extension
    // on the right side starts from this caret, which is why it does select.
    state.placeCaret(1, Side::right, 2, true);
    EXPECT_FALSE(state.hasSelection());
    // The same extension on the caret's own side does select.
    state.placeCaret(0, Side::right, 0, true);
    EXPECT_TRUE(state.hasSelection());
}

TEST_F(DiffViewStateTest, SelectionTextTakesOnlyTheCaretSidesLinesInEitherDirection) {
    // Row 1 has no left line, so a selection over rows 0 to 2 yields two lines on the left and
    // three on the right.
    load(rowsOf({{'=', "one", "one"}, {'+', nullptr, "new"}, {'=', "three", "three"}}));
    state.placeCaret(2, Side::left, 2, false);
    // The ends are put in order before the text is taken: "one" from column 1, then "three" up to
    // column 2, though the caret is the upper end.
    state.placeCaret(0, Side::left, 1, true); // the caret before the anchor
    EXPECT_EQ(state.selectionText(), u"ne\nth"_s);
    state.placeCaret(0, Side::right, 1, false);
    state.placeCaret(2, Side::right, 2, true);
    EXPECT_EQ(state.selectionText(), u"ne\nnew\nth"_s);
}

TEST_F(DiffViewStateTest, SelectionAcrossACollapsedFoldCopiesTheHiddenLines) {
    // Nine unchanged rows with the texts "0" to "8". Once folded, rows 0 to 2 and 6 to 8 stay
    // visible as context and rows 3 to 5 are hidden.
    load(rowsOf(std::string(9, '=')));
    state.toggleAllFolds();
    ASSERT_EQ(state.viewModel().viewRowOfRow(4), -1); // hidden in the fold
    state.placeCaret(1, Side::left, 0, false);
    // Each text is a single digit, so column 1 is the end of row 7 and its whole text is copied.
    state.placeCaret(7, Side::left, 1, true);
    EXPECT_EQ(state.selectionText(), u"1\n2\n3\n4\n5\n6\n7"_s);
    // A drag from row 2 that ends on the fold row stays on row 2; one past it
    // lands on the first row after the fold.
    const double h = state.viewModel().lineRowHeight();
    // The offset counts from the top of row 2, whose own height takes up the first h pixels. One
    // pixel more is on the fold row, which has no row of its own to return.
    EXPECT_EQ(state.rowAtDragOffset(2, h + 1), 2);
    EXPECT_EQ(state.rowAtDragOffset(2, h + kFoldRowHeight + 1), 6);
}

// Offsets count from the top of the row where the drag began, and a row covers its top edge but
// not its bottom one. From row 1, h - 0.5 is still row 1, while exactly h is row 2. Offsets far
// outside stop at the first row or at the last, here 0 and 3.
TEST_F(DiffViewStateTest, DragOffsetsMapToRowsAndClampAtBothEnds) {
    load(rowsOf(std::string(4, '=')));
    const double h = state.viewModel().lineRowHeight();
    EXPECT_EQ(state.rowAtDragOffset(1, h - 0.5), 1);
    EXPECT_EQ(state.rowAtDragOffset(1, h), 2);
    EXPECT_EQ(state.rowAtDragOffset(1, 1.5 * h), 2);
    EXPECT_EQ(state.rowAtDragOffset(1, -h), 0);
    EXPECT_EQ(state.rowAtDragOffset(1, -10 * h), 0);
    EXPECT_EQ(state.rowAtDragOffset(1, 10 * h), 3);
}

TEST_F(DiffViewStateTest, SelectAllSideSpansItsFirstToLastLine) {
    load(rowsOf({{'+', nullptr, "new"}, {'=', "a", "a"}, {'-', "gone\r", nullptr}}));
    // The first left line is in row 1, since row 0 was added on the right.
    ASSERT_TRUE(state.selectAllSide(Side::left));
    EXPECT_EQ(*state.selectionAnchor(), (TextPosition{1, 0}));
    // "gone\r" has five characters. The selection ends at column 4, before the CR, so the copied
    // text has no stray line ending.
    EXPECT_EQ(state.caret(), (CaretPosition{2, Side::left, 4}));
    EXPECT_EQ(state.selectionText(), u"a\ngone"_s);

    // With no edit pending, this load forgets the caret of the first half. The empty caret below
    // therefore shows that selectAllSide placed none on a side without lines.
    load(rowsOf({{'+', nullptr, "new"}}));
    EXPECT_FALSE(state.selectAllSide(Side::left));
    EXPECT_FALSE(state.caret());
}

TEST_F(DiffViewStateTest, DeletingASelectionJoinsItsEndsOnlyOnAnEditableSide) {
    load(rowsOf({{'=', "first", "first"}, {'=', "middle", "middle"}, {'=', "last", "last"}}));
    // A side that cannot be edited still takes a caret and a selection; only the deletion is
    // refused, and it leaves both the selection and the lines as they were.
    state.setEditable(Side::left, false);
    state.placeCaret(0, Side::left, 2, false);
    state.placeCaret(2, Side::left, 1, true);
    EXPECT_FALSE(state.deleteSelection());
    EXPECT_TRUE(state.hasSelection());
    EXPECT_EQ(state.sideLines(Side::left), (QStringList{u"first"_s, u"middle"_s, u"last"_s}));

    state.setEditable(Side::left, true);
    const std::optional<LineEdit> removed = state.deleteSelection();
    ASSERT_TRUE(removed);
    // The kept ends meet in one line: "fi" of "first" and "ast" of "last". The caret goes to the
    // seam at column 2.
    EXPECT_EQ(removed->lines, (QStringList{u"fiast"_s}));
    // The returned edit holds all lines of the side, and the state shows them at once, before new
    // rows arrive.
    EXPECT_EQ(state.sideLines(Side::left), removed->lines);
    EXPECT_EQ(state.caret(), (CaretPosition{0, Side::left, 2}));
    EXPECT_FALSE(state.hasSelection());
}

// The selection covers rows 2 to 10. The answer is its first row, or the top row in view once that
// lies further down: 2 at offset 0, 5 at five rows down. At eleven rows down the whole selection
// is above the pane, so there is none.
TEST_F(DiffViewStateTest, FirstVisibleSelectedRowFollowsTheLeftOffset) {
    load(rowsOf(std::string(20, '=')));
    state.placeCaret(2, Side::left, 0, false);
    state.placeCaret(10, Side::left, 0, true);
    EXPECT_EQ(state.firstVisibleSelectedRow(), 2);
    const double h = state.viewModel().lineRowHeight();
    state.scrollTo(Side::left, 5 * h);
    EXPECT_EQ(state.firstVisibleSelectedRow(), 5);
    state.scrollTo(Side::left, 11 * h);
    EXPECT_FALSE(state.firstVisibleSelectedRow());
}

// ---------------------------------------------------------------------------
// Edits and typing bursts.

// Wrapped at 10 columns: row 0 takes 3 screen lines, row 1 one, row 2 two,
// row 3 exactly two full ones; row 4 has no left line.
class WrappedCaretMoveTest : public DiffViewStateTest,
                             public ::testing::WithParamInterface<MoveCase> {};

// The short right texts never need more than one screen line, so the left side alone decides the
// height of the rows.
TEST_P(WrappedCaretMoveTest, UpAndDownStepScreenLines) {
    load(rowsOf({{'=', "0123456789abcdefghijABCDE", "x"},
                 {'=', "abcd", "x"},
                 {'=', "0123456789ab", "x"},
                 {'=', "0123456789abcdefghij\r", "x"},
                 {'+', nullptr, "x"},
                 {'=', "01234567890123456789012345", "x"}}));
    state.setWrapColumns(10);
    const MoveCase& c = GetParam();
    state.placeCaret(c.from.row, c.from.side, c.from.column, false);
    EXPECT_EQ(state.caretMoveTarget(c.move), c.to);
}

// A move keeps the column within the screen line, not within the text. Column 23 of row 0 is
// column 3 of its third screen line, so Down gives column 3 of row 1. Column 18 is column 8 of the
// second one, and the third holds only five characters, so Down stops at 25. Up from column 2 of
// row 1 enters row 0 at its last screen line, which starts at 20, giving 22. End goes to the end
// of the text at 25, not to the break at 20.
INSTANTIATE_TEST_SUITE_P(
    Keys, WrappedCaretMoveTest,
    ::testing::Values(
        MoveCase{"DownToTheNextScreenLineOfTheRow", {0, L, 3}, CaretMove::down, {0, L, 13}},
        MoveCase{"DownOntoTheShorterLastScreenLine", {0, L, 18}, CaretMove::down, {0, L, 25}},
        MoveCase{"DownFromTheLastScreenLineToTheNextRow", {0, L, 23}, CaretMove::down, {1, L, 3}},
        MoveCase{
            "UpFromTheFirstScreenLineToThePreviousRowsLast", {2, L, 1}, CaretMove::up, {1, L, 1}},
        MoveCase{"UpIntoAWrappedRowLandsOnItsLastScreenLine", {1, L, 2}, CaretMove::up, {0, L, 22}},
        MoveCase{"UpInsideTheRow", {2, L, 11}, CaretMove::up, {2, L, 1}},
        MoveCase{"UpFromTheFirstRowsFirstScreenLineStays", {0, L, 5}, CaretMove::up, {0, L, 5}},
        // The end of a line that fills its last screen line is after column 19,
        // which a screen line above cannot hold: the break shows on the next.
        MoveCase{
            "UpFromAFullLastScreenLineStopsBeforeTheBreak", {3, L, 20}, CaretMove::up, {3, L, 9}},
        MoveCase{"DownSkipsARowWithoutALineOnTheSide", {3, L, 15}, CaretMove::down, {5, L, 5}},
        MoveCase{"HomeAndEndKeepTheWholeLine", {0, L, 13}, CaretMove::end, {0, L, 25}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(DiffViewStateTest, AnEditedLineRewrapsBeforeTheRowsCarryIt) {
    DiffRows rows = rowsOf(std::string(20, '='));
    // This row lies above the one at the top of the pane and adds two screen lines, the 40 in the
    // offset below.
    rows[5].leftContent = QString(25, u'x'); // 3 screen lines
    load(rows);
    state.setWrapColumns(10);
    // Nine rows of 20 px and one of 60 put the top of row 10 at 240, so the offset is 245.
    state.scrollTo(Side::left, 10 * 20 + 40 + 5); // row 10, 5 px into it
    const double top = state.offset(Side::left);
    state.placeCaret(0, Side::left, 0, false);
    QStringList lines = state.sideLines(Side::left);
    lines[0] = QString(21, u'y');
    // 21 characters at 10 columns need three screen lines, so row 0 grows from 20 to 60 px. The
    // offset must grow by the same 40 or row 10 would slide down in the pane.
    ASSERT_TRUE(state.commitEdit(Side::left, LineEdit{lines, 0, 21}));
    // The edited row takes its new three screen lines at once; the row at the
    // top of the pane stays there.
    EXPECT_EQ(state.viewModel().viewRowHeight(0), 60);
    EXPECT_EQ(state.viewModel().viewRowTop(1), 60);
    EXPECT_EQ(state.offset(Side::left), top + 40);
    // Another wrap width counts the edited line too.
    state.setWrapColumns(7);
    // The edited line's 21 characters fill exactly three screen lines of 7 columns, without an
    // empty fourth. The 25 of row 5 need four.
    EXPECT_EQ(state.viewModel().viewRowHeight(0), 3 * 20);
    EXPECT_EQ(state.viewModel().viewRowHeight(5), 4 * 20);
    // Dropping the edited lines wraps the rows' texts again.
    state.dropOwnLines();
    EXPECT_EQ(state.viewModel().viewRowHeight(0), 20);
    // Without wrapping, an edit changes no height.
    state.setWrapColumns(0);
    // Dropping the lines also ended the edit, so the long line is committed again, this time with
    // wrapping off.
    state.placeCaret(0, Side::left, 0, false);
    ASSERT_TRUE(state.commitEdit(Side::left, LineEdit{lines, 0, 21}));
    EXPECT_EQ(state.viewModel().viewRowHeight(0), 20);

    // Deleting a selection shrinks the row as well.
    state.setWrapColumns(10);
    // The long line is still held from the unwrapped commit, so turning wrapping on measures it
    // and not the "0" of the rows.
    EXPECT_EQ(state.viewModel().viewRowHeight(0), 60);
    state.placeCaret(0, Side::left, 0, false);
    state.placeCaret(0, Side::left, 15, true);
    // Removing 15 of the 21 characters leaves six, which fit on one screen line.
    ASSERT_TRUE(state.deleteSelection());
    EXPECT_EQ(state.viewModel().viewRowHeight(0), 20);
}

TEST_F(DiffViewStateTest, CommitSetsLinesCaretAndPendingEditOnlyOnAnEditableSide) {
    load(rowsOf({{'=', "a", "a"}, {'+', nullptr, "b"}, {'=', "c", "c"}}));
    state.placeCaret(0, Side::right, 0, false);
    state.setEditable(Side::right, false);
    // A refused commit leaves no pending edit. Otherwise the next setRows would take a fresh
    // result for the answer to an edit.
    EXPECT_FALSE(state.commitEdit(Side::right, LineEdit{{u"x"_s}, 0, 1}));
    EXPECT_FALSE(state.pendingEdit());
    EXPECT_EQ(state.sideLines(Side::right), (QStringList{u"a"_s, u"b"_s, u"c"_s}));

    state.setEditable(Side::right, true);
    // The edit names a line index and a column. Each row has a right line here, so line index 1 is
    // row 1 as well, and the caret lands at column 2, after the typed X.
    ASSERT_TRUE(state.commitEdit(Side::right, LineEdit{{u"a"_s, u"bX"_s, u"c"_s}, 1, 2}));
    EXPECT_EQ(state.pendingEdit(), (PendingEdit{1, Side::right}));
    EXPECT_EQ(state.caret(), (CaretPosition{1, Side::right, 2}));
    EXPECT_EQ(state.lineText(1, Side::right), u"bX"_s);
    // Row 1 has no left line; asking for its text gives an empty string.
    EXPECT_EQ(state.lineText(1, Side::left), QString());
}

TEST_F(DiffViewStateTest, TheLineCountAtBuildMovesOnlyWithTheRows) {
    load(rowsOf({{'=', "ab", "ab"}, {'=', "c", "c"}}));
    state.placeCaret(0, Side::left, 1, false);
    // Cuts "ab" at column 1 into "a" and "b", with the caret at the start of the new line.
    ASSERT_TRUE(state.commitEdit(Side::left, *splitLine(state.sideLines(Side::left), 0, 1)));
    // A split: the side now has a line more than the rows the model was built from.
    EXPECT_EQ(state.sideLines(Side::left).size(), 3);
    EXPECT_EQ(state.lineCountAtBuild(Side::left), 2);
    state.setRows(std::make_shared<const DiffRows>(
                      rowsOf({{'~', "a", "ab"}, {'-', "b", nullptr}, {'=', "c", "c"}})),
                  13);
    // The new rows carry three left lines and two right ones, and the counts now follow them.
    EXPECT_EQ(state.lineCountAtBuild(Side::left), 3);
    EXPECT_EQ(state.lineCountAtBuild(Side::right), 2);
    EXPECT_EQ(state.caret(), (CaretPosition{1, Side::left, 0})); // on the split-off line
}

TEST_F(DiffViewStateTest, DroppingTheOwnLinesShowsTheRowsAgainAndEndsTheEdit) {
    load(rowsOf({{'=', "a", "a"}}));
    state.placeCaret(0, Side::left, 1, false);
    // Started before the edit so that there is a burst for dropOwnLines to end.
    state.beginTypingBurst(Side::left);
    ASSERT_TRUE(state.commitEdit(Side::left, LineEdit{{u"ax"_s}, 0, 2}));
    EXPECT_EQ(state.lineText(0, Side::left), u"ax"_s);
    state.dropOwnLines();
    EXPECT_EQ(state.lineText(0, Side::left), u"a"_s);
    EXPECT_FALSE(state.pendingEdit());
    EXPECT_FALSE(state.burstSide());
    EXPECT_TRUE(state.caret()); // the caret stays; only the text is forgotten
}

struct BurstCase {
    const char* name;
    Side second;
    // Time added to the clock between the two keys.
    qint64 gapMs;
    // The expected return value of the second beginTypingBurst: true when it opens another burst,
    // false when it joins the running one.
    bool startsAnother;
};

class TypingBurstTest : public DiffViewStateTest,
                        public ::testing::WithParamInterface<BurstCase> {};

TEST_P(TypingBurstTest, ASecondKeyJoinsOnlyWithinThePauseOnTheSameSide) {
    load(rowsOf({{'=', "a", "a"}}));
    const BurstCase& c = GetParam();
    EXPECT_TRUE(state.beginTypingBurst(Side::left));
    now += c.gapMs;
    EXPECT_EQ(state.beginTypingBurst(c.second), c.startsAnother);
    // The burst belongs to the side of the latest key, whether that key joined or started it.
    EXPECT_EQ(state.burstSide(), c.second);
}

// The limit is exclusive: 499 ms joins, 500 ms starts another burst. A change of side does so
// without any pause.
INSTANTIATE_TEST_SUITE_P(Pauses, TypingBurstTest,
                         ::testing::Values(BurstCase{"JustInsideThePause", Side::left, 499, false},
                                           BurstCase{"AtThePause", Side::left, 500, true},
                                           BurstCase{"OtherSideAtOnce", Side::right, 0, true}),
                         [](const ::testing::TestParamInfo<BurstCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DiffViewStateTest, TheBurstPauseCountsFromTheLastKeyAndEndsOnRequest) {
    load(rowsOf({{'=', "a", "a"}}));
    EXPECT_TRUE(state.beginTypingBurst(Side::left));
    // Each key renews the pause. Measured from the first key, the second round at 800 ms would
    // already start another burst.
    for (int i = 0; i < 4; ++i) {
        now += 400; // 1600 ms after the first key, yet never a pause
        EXPECT_FALSE(state.beginTypingBurst(Side::left));
    }
    state.endTypingBurst();
    // The clock has not moved since the last key, so the explicit end alone accounts for the new
    // burst.
    EXPECT_TRUE(state.beginTypingBurst(Side::left));
}

// ---------------------------------------------------------------------------
// Search.

TEST_F(DiffViewStateTest, SearchIsPerSideAndIgnoresCase) {
    load(rowsOf({{'~', "abab", "xx"}, {'=', "AB", "ab"}}));
    ASSERT_TRUE(state.setSearchQuery(Side::left, u"aB"_s));
    // A match holds its row, its start and the column after its end. The hits in "abab" follow
    // each other without overlap, at 0 to 2 and 2 to 4, and a new search makes the first hit
    // current.
    EXPECT_EQ(state.search(Side::left).matches,
              (std::vector<SearchMatch>{{0, 0, 2}, {0, 2, 4}, {1, 0, 2}}));
    EXPECT_EQ(state.search(Side::left).current, 0);
    // The right side has "ab" in row 1 but no query of its own, so it has no hits, and -1 stands
    // for no current hit.
    EXPECT_TRUE(state.search(Side::right).matches.empty());
    EXPECT_EQ(state.search(Side::right).current, -1);
    // The same text again is no new search: the current hit stays.
    state.stepSearchMatch(Side::left, 1);
    EXPECT_FALSE(state.setSearchQuery(Side::left, u"aB"_s));
    EXPECT_EQ(state.search(Side::left).current, 1);
}

struct StepCase {
    const char* name;
    int from; // steps of +1 taken first
    // Direction of the tested step: 1 for the next hit, -1 for the one before.
    int step;
    // Index into the list of hits, as opposed to the row below, which is where that hit lies and
    // what stepSearchMatch returns.
    int current;
    int row;
};

class SearchStepTest : public DiffViewStateTest, public ::testing::WithParamInterface<StepCase> {};

// The three hits are in rows 0, 2 and 3, and setting the query makes hit 0 current. One step
// forward gives hit 1 in row 2; one step back from hit 0 wraps to hit 2 in row 3.
TEST_P(SearchStepTest, StepsWrapOnlyPastEitherEnd) {
    load(rowsOf({{'=', "x", "x"}, {'=', "y", "y"}, {'=', "x", "x"}, {'=', "x", "x"}}));
    state.setSearchQuery(Side::right, u"x"_s);
    const StepCase& c = GetParam();
    for (int i = 0; i < c.from; ++i)
        state.stepSearchMatch(Side::right, 1);
    EXPECT_EQ(state.stepSearchMatch(Side::right, c.step), c.row);
    EXPECT_EQ(state.search(Side::right).current, c.current);
}

INSTANTIATE_TEST_SUITE_P(Steps, SearchStepTest,
                         ::testing::Values(StepCase{"NextInside", 0, 1, 1, 2},
                                           StepCase{"NextFromLastWraps", 2, 1, 0, 0},
                                           StepCase{"BackInside", 2, -1, 1, 2},
                                           StepCase{"BackFromFirstWraps", 0, -1, 2, 3}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DiffViewStateTest, StepWithoutHitsAndCloseClearBothSides) {
    load(rowsOf({{'=', "abc", "abc"}}));
    state.openSearch();
    // A query without hits is kept, but a step then has no row to return.
    state.setSearchQuery(Side::left, u"zzz"_s);
    EXPECT_FALSE(state.stepSearchMatch(Side::left, 1));
    state.setSearchQuery(Side::right, u"b"_s);
    // Each side holds a query at this point, so the loop can tell whether closing clears both.
    state.closeSearch();
    EXPECT_FALSE(state.searchVisible());
    for (const Side side : {Side::left, Side::right}) {
        EXPECT_TRUE(state.search(side).query.isEmpty());
        EXPECT_TRUE(state.search(side).matches.empty());
        EXPECT_EQ(state.search(side).current, -1);
    }
}

// ---------------------------------------------------------------------------
// Anchors, picked rows and bookmarks.

TEST_F(DiffViewStateTest, AnAnchorPairsAWaitingLeftLineWithARightLine) {
    // The left lines are numbered 1 and 2 in rows 0 and 1, the right ones 1 and 2 in rows 0 and 2.
    load(rowsOf({{'=', "a", "a"}, {'-', "b", nullptr}, {'+', nullptr, "c"}}));
    EXPECT_FALSE(state.pairAnchor(Side::right, 0)); // nothing waiting
    EXPECT_FALSE(state.pairAnchor(Side::left, 0));
    // The waiting line is stored by its one-based number, so row 0 gives 1.
    EXPECT_EQ(state.pendingAnchorLine(), 1);
    EXPECT_FALSE(state.pairAnchor(Side::left, 2)); // no left line: the first still waits
    EXPECT_EQ(state.pendingAnchorLine(), 1);
    EXPECT_FALSE(state.pairAnchor(Side::left, 1)); // a later left line replaces it
    EXPECT_EQ(state.pendingAnchorLine(), 2);
    EXPECT_FALSE(state.pairAnchor(Side::right, 1)); // no right line: still waiting
    // The right line completes the pair, left number first, and the waiting line is cleared so
    // that the next pair starts from nothing.
    EXPECT_EQ(state.pairAnchor(Side::right, 2), (LineAnchor{2, 2}));
    EXPECT_FALSE(state.pendingAnchorLine());
}

TEST_F(DiffViewStateTest, ARowIsAnchoredOnlyByItsOwnPair) {
    load(rowsOf({{'=', "a", "a"}, {'~', "b", "B"}}));
    state.setAnchors({LineAnchor{2, 2}, LineAnchor{1, 2}});
    EXPECT_EQ(state.anchorOfRow(1), (LineAnchor{2, 2}));
    EXPECT_FALSE(state.anchorOfRow(0)); // its left line is in an anchor, its pair is not
    // A row past the end has no anchor and is not an error.
    EXPECT_FALSE(state.anchorOfRow(5));
}

struct TapCase {
    const char* name;
    int row;
    Side side;
    bool inGutter;
    bool control;
    // The bookmark change expected in the result of the tap; empty when the tap reports none.
    std::optional<BookmarkToggle> bookmark;
    std::optional<int> pendingAnchor;
    std::optional<int> selectedRow;
};

class RowTapTest : public DiffViewStateTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(RowTapTest, TheGutterTogglesABookmarkControlPairsElseTheRowIsPicked) {
    load(rowsOf({{'=', "a", "a"}, {'+', nullptr, "new"}}));
    const TapCase& c = GetParam();
    // The pending anchor and the picked row are kept in the state, while the bookmark to toggle
    // comes back in the result. No case here completes an anchor, since a control tap on the left
    // only leaves a line waiting.
    const RowTapResult result = state.tapRow(c.row, c.side, c.inGutter, c.control);
    EXPECT_EQ(result.toggleBookmark, c.bookmark);
    EXPECT_FALSE(result.addAnchor);
    EXPECT_EQ(state.pendingAnchorLine(), c.pendingAnchor);
    EXPECT_EQ(state.selectedRow(), c.selectedRow);
}

INSTANTIATE_TEST_SUITE_P(
    Taps, RowTapTest,
    ::testing::Values(
        TapCase{"GutterWithLine", 1, R, true, false, BookmarkToggle{2, R, u"new"_s}, {}, {}},
        TapCase{"GutterWithoutLinePicksNothing", 1, L, true, false, {}, {}, {}},
        TapCase{"ControlOnLeftLineWaits", 0, L, false, true, {}, 1, {}},
        TapCase{"ControlWithoutLineDoesNotWait", 1, L, false, true, {}, {}, {}},
        TapCase{"TextPicksTheRow", 1, R, false, false, {}, {}, 1}),
    [](const ::testing::TestParamInfo<TapCase>& info) { return std::string(info.param.name); });

TEST_F(DiffViewStateTest, ASecondTapOnThePickedRowUnpicksItAndTheOtherSideRepicks) {
    load(rowsOf({{'=', "a", "a"}}));
    state.tapRow(0, Side::left, false, false);
    // Same row, other side: the pick moves over instead of being cleared, so both row and side
    // decide whether a tap repeats the last one.
    state.tapRow(0, Side::right, false, false);
    EXPECT_EQ(state.selectedRow(), 0);
    EXPECT_EQ(state.selectedRowSide(), Side::right);
    state.tapRow(0, Side::right, false, false);
    EXPECT_FALSE(state.selectedRow());
}

TEST_F(DiffViewStateTest, GutterBookmarkTakesTheEditedTextTheKeyTakesTheRowsText) {
    load(rowsOf({{'=', "a", "a"}, {'=', "b", "b"}}));
    state.placeCaret(1, Side::right, 0, false);
    // The edit changes the text the side shows, while the rows still hold "b". This is what tells
    // the two sources of bookmark text apart.
    ASSERT_TRUE(state.commitEdit(Side::right, LineEdit{{u"a"_s, u"edited"_s}, 1, 0}));
    EXPECT_EQ(state.tapRow(1, Side::right, true, false).toggleBookmark,
              (BookmarkToggle{2, Side::right, u"edited"_s}));
    // Ctrl+B: the caret's row and side win over the hovered left row.
    EXPECT_EQ(state.bookmarkKeyTarget(0), (BookmarkToggle{2, Side::right, u"b"_s}));
}

TEST_F(DiffViewStateTest, BookmarkKeyWithoutCaretUsesTheHoveredLeftRow) {
    load(rowsOf({{'+', nullptr, "new"}, {'=', "b", "b"}}));
    EXPECT_FALSE(state.bookmarkKeyTarget(std::nullopt));
    EXPECT_FALSE(state.bookmarkKeyTarget(0)); // no left line there
    EXPECT_FALSE(state.bookmarkKeyTarget(7));
    EXPECT_EQ(state.bookmarkKeyTarget(1), (BookmarkToggle{1, Side::left, u"b"_s}));
}

TEST_F(DiffViewStateTest, BookmarkedLinesAreKeptPerSide) {
    // No rows are loaded: the sets are kept by line number alone, and setting one side leaves the
    // other as it was.
    state.setBookmarkedLines(Side::left, {3, 5});
    EXPECT_TRUE(state.isBookmarked(Side::left, 3));
    EXPECT_FALSE(state.isBookmarked(Side::right, 3));
    EXPECT_FALSE(state.isBookmarked(Side::left, 4));
    state.setBookmarkedLines(Side::right, {4});
    EXPECT_TRUE(state.isBookmarked(Side::right, 4));
    EXPECT_TRUE(state.isBookmarked(Side::left, 5));
}

// ---------------------------------------------------------------------------
// Folds, rebuilds, scrolling and change steps.

TEST_F(DiffViewStateTest, ARowHiddenInAFoldIsExpandedOnlyWhileItIsHidden) {
    load(rowsOf(std::string(9, '=')));
    EXPECT_FALSE(state.expandRunHiding(4)); // expanded already
    state.toggleAllFolds();
    EXPECT_TRUE(state.viewModel().allCollapsed());
    EXPECT_FALSE(state.expandRunHiding(1)); // a context row stays shown
    EXPECT_TRUE(state.expandRunHiding(4));
    // Expanding gives the row a place in the view again; while hidden it would be -1.
    EXPECT_GE(state.viewModel().viewRowOfRow(4), 0);
    // The nine equal rows form a single run, index 0. Indexes outside the list are refused, above
    // and below.
    EXPECT_FALSE(state.expandRun(1));
    EXPECT_FALSE(state.collapseRun(-1));
}

TEST_F(DiffViewStateTest, ARebuildAfterAnEditKeepsTheViewAndAnyOtherStartsAfresh) {
    // Two changes, in rows 1 and 10, with a run of eight equal rows between them.
    const DiffRows rows = rowsOf("=~========~");
    load(rows);
    state.toggleAllFolds();
    state.nextChange();
    state.openSearch();
    state.setSearchQuery(Side::left, u"1"_s);
    // The query "1" hits the left texts "1" and "10", so this step makes the second hit, index 1,
    // current.
    state.stepSearchMatch(Side::left, 1);
    state.placeCaret(0, Side::left, 0, false);
    state.placeCaret(1, Side::left, 1, true);
    commitSameLines(Side::left);

    // Returns true because the rows answer a pending edit. That edit is used up here, which is why
    // the second call with the same rows returns false and resets the view.
    EXPECT_TRUE(state.setRows(std::make_shared<const DiffRows>(rows), 13));
    EXPECT_FALSE(state.pendingEdit());
    EXPECT_TRUE(state.viewModel().allCollapsed());
    EXPECT_EQ(state.currentChange(), 0);
    EXPECT_TRUE(state.hasSelection());
    EXPECT_EQ(state.caret()->row, 0); // the edited line's row
    EXPECT_TRUE(state.searchVisible());
    EXPECT_EQ(state.search(Side::left).current, 1);

    // The same rows once more, with no edit pending: a fresh result.
    EXPECT_FALSE(state.setRows(std::make_shared<const DiffRows>(rows), 13));
    EXPECT_FALSE(state.viewModel().allCollapsed());
    EXPECT_FALSE(state.currentChange());
    EXPECT_FALSE(state.caret());
    EXPECT_FALSE(state.hasSelection());
    EXPECT_FALSE(state.searchVisible());
    EXPECT_TRUE(state.search(Side::left).matches.empty());
    EXPECT_FALSE(state.holdsOwnLines());
}

// The second of two hits is current before the rebuild. The new left lines "ab" and "y" leave a
// single hit, so the current index drops from 1 to 0 instead of pointing past the list.
TEST_F(DiffViewStateTest, ARebuildAfterAnEditRerunsTheSearchAndClampsItsHit) {
    load(rowsOf({{'=', "ab", "ab"}, {'=', "ab", "ab"}}));
    state.openSearch();
    state.setSearchQuery(Side::left, u"ab"_s);
    state.stepSearchMatch(Side::left, 1);
    state.placeCaret(0, Side::left, 0, false);
    commitSameLines(Side::left);
    state.setRows(std::make_shared<const DiffRows>(rowsOf({{'~', "ab", "x"}, {'~', "y", "x"}})),
                  13);
    EXPECT_EQ(state.search(Side::left).matches, (std::vector<SearchMatch>{{0, 0, 2}}));
    EXPECT_EQ(state.search(Side::left).current, 0);
}

TEST_F(DiffViewStateTest, ARebuildAfterAnEditKeepsTheTopRowWhereTheFoldsAboveChanged) {
    // A folded run of 20 rows, a change, and a long run below it.
    std::string statuses = std::string(20, '=') + "~" + std::string(40, '=');
    load(rowsOf(statuses));
    state.setViewportHeight(40);
    // Folds just the run above the change; the long one below stays open, so there is enough
    // content to scroll row 20 to the top.
    state.collapseRun(0);
    const TextViewModel& model = state.viewModel();
    const double before = model.viewRowTop(model.viewRowOfRow(20));
    // Puts the top of the pane 5 px into row 20, so the rebuild has to restore the distance into
    // the row as well as the row.
    state.scrollTo(Side::left, before + 5);
    state.placeCaret(20, Side::left, 0, false);
    commitSameLines(Side::left);

    // The edit splits the folded run: its second half comes back expanded.
    statuses[10] = '~';
    state.setRows(std::make_shared<const DiffRows>(rowsOf(statuses)), 13);
    const double after = state.viewModel().viewRowTop(state.viewModel().viewRowOfRow(20));
    // Guards the checks below: had row 20 not moved, an offset left untouched would pass them too.
    ASSERT_NE(after, before);
    EXPECT_EQ(state.offset(Side::left), after + 5);
    EXPECT_EQ(state.offset(Side::right), after + 5);
}

TEST_F(DiffViewStateTest, SynchronisedScrollingMovesBothSidesWithinTheContent) {
    load(rowsOf(std::string(20, '=')));
    const double max = state.maxOffset();
    // Twenty rows of 20 px less the viewport of 100 give 300.
    EXPECT_EQ(max, 20 * state.viewModel().lineRowHeight() - 100);
    state.scrollTo(Side::right, 30);
    EXPECT_EQ(state.offset(Side::left), 30);
    // Scrolling starts out synchronised; from here on the right side moves alone.
    state.toggleSyncScroll();
    state.scrollTo(Side::right, 50);
    EXPECT_EQ(state.offset(Side::left), 30);
    state.scrollTo(Side::left, max + 10);
    EXPECT_EQ(state.offset(Side::left), max);
    state.scrollTo(Side::left, -5);
    EXPECT_EQ(state.offset(Side::left), 0);
    // A taller viewport lowers the maximum and pulls the offsets in.
    state.setViewportHeight(20 * state.viewModel().lineRowHeight());
    // The viewport is now as tall as the content, so the maximum is 0 and the right side comes
    // back from 50.
    EXPECT_EQ(state.offset(Side::right), 0);
}

TEST_F(DiffViewStateTest, ChangeStepsWrapAndStartFromEitherEnd) {
    // The changes are in rows 1, 4 and 6. The step methods return the row of the block, while
    // currentChange gives its index.
    load(rowsOf("=~==~=~"));
    // With no current change, stepping back starts at the last block, index 2 in row 6.
    EXPECT_EQ(state.previousChange(), 6);
    EXPECT_EQ(state.currentChange(), 2);
    EXPECT_EQ(state.nextChange(), 1); // past the last block to the first
    EXPECT_EQ(state.nextChange(), 4);
    EXPECT_EQ(state.previousChange(), 1);
    EXPECT_EQ(state.previousChange(), 6);
    // A block runs from its first row to the row after its last, so a change of one row in row 6
    // is 6 to 7.
    EXPECT_EQ(state.currentBlock(), (ChangeBlock{6, 7}));

    load(rowsOf("==="));
    EXPECT_FALSE(state.nextChange());
    EXPECT_FALSE(state.currentChange());
}

TEST_F(DiffViewStateTest, ScrollTargetsClampAndSkipHiddenRows) {
    load(rowsOf(std::string(30, '=')));
    const double h = state.viewModel().lineRowHeight();
    // Row 0 has no space above it to show, so the target is held at 0 rather than going negative.
    EXPECT_EQ(state.blockTarget(0), 0.0);
    // The block's top is placed 25 px below the top of the pane: row 10 starts at 200, which gives
    // 175.
    EXPECT_EQ(state.blockTarget(10), 10 * h - 25);
    // Centres the row: its top at 200, less half the viewport, plus half a row, gives 160.
    EXPECT_EQ(state.revealTarget(10), 10 * h - 50 + h / 2);
    state.toggleAllFolds();
    // Row 10 is inside the fold now and has no position, so there is no target to scroll to.
    EXPECT_FALSE(state.blockTarget(10));
    EXPECT_FALSE(state.revealTarget(10));
}

TEST_F(DiffViewStateTest, WrappingKeepsTheTopRowAndNewRowsWrapToo) {
    DiffRows rows = rowsOf(std::string(30, '='));
    // The right texts stay short; the taller side sets the height of the row for both.
    for (DiffLine& row : rows)
        row.leftContent = QString(25, u'x'); // 3 lines at 10 columns
    load(rows);
    state.scrollTo(Side::left, 10 * 20 + 5); // row 10, 5 px into it
    state.setHorizontalOffset(Side::left, 40);
    state.setWrapColumns(10);
    EXPECT_EQ(state.wrapColumns(), 10);
    // Row 10 was 5 px above the top edge and must remain so: its top moves from 200 to 600, and
    // the offset from 205 to 605.
    EXPECT_EQ(state.offset(Side::left), 10 * 60 + 5);
    EXPECT_EQ(state.offset(Side::right), 10 * 60 + 5); // scrolling is synchronised
    // Wrapped text fits the width, so the horizontal offset of 40 is reset.
    EXPECT_EQ(state.horizontalOffset(Side::left), 0);
    EXPECT_EQ(state.maxOffset(), 30 * 60 - 100);
    // A fresh result keeps the wrap width.
    load(rows);
    EXPECT_EQ(state.viewModel().viewRowHeight(0), 60);
    state.setWrapColumns(0);
    EXPECT_EQ(state.viewModel().contentHeight(), 30 * 20);
}

} // namespace
