/*
 * Checks text functions of a side-by-side diff: single-key edits on a list of lines, word jumps,
 * selections across diff rows, copies to the other side and searches. The selection, copy and
 * search tests build their rows with one helper, where a missing left or right line number marks a
 * row that exists on one side only. After such a row the row index and the line index of that side
 * drift apart, and many expected values depend on this. Edits come back as an optional result,
 * which is empty when nothing changes.
 */
#include "views/text/text_editing.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

// Pass nullopt for both the number and the text of a side without a line; they are stored
// separately and nothing here keeps them in step.
DiffLine row(std::optional<int> left, std::optional<QString> leftText, std::optional<int> right,
             std::optional<QString> rightText, DiffStatus status) {
    DiffLine line;
    line.leftLine = left;
    line.leftContent = std::move(leftText);
    line.rightLine = right;
    line.rightContent = std::move(rightText);
    line.status = status;
    return line;
}

struct EditCase {
    const char* name;
    // A plain function pointer with three arguments; insertText takes the new text as a fourth and
    // therefore goes through typeX.
    std::optional<LineEdit> (*edit)(const QStringList&, int, int);
    QStringList before;
    // Zero-based position in before, not a line number.
    int index;
    int column;
    std::optional<LineEdit> after; // none: nothing changes
};

std::optional<LineEdit> typeX(const QStringList& lines, int index, int column) {
    return insertText(lines, index, column, u"X"_s);
}

// A trailing CR counts as part of the line ending. Typing at column 3 of "ab\r" is moved back to
// column 2, gives "abX\r" and leaves the caret at 3. Joining "ab\r" and "cd\r" keeps a single CR
// at the end.
TEST(LineEdits, EachKeyChangesTheLinesAndPlacesTheCaret) {
    const EditCase cases[] = {
        {"insert in the middle", typeX, {u"abc"_s}, 0, 1, LineEdit{{u"aXbc"_s}, 0, 2}},
        {"insert clamps a column past the end", typeX, {u"ab"_s}, 0, 9, LineEdit{{u"abX"_s}, 0, 3}},
        {"insert stays before the CR", typeX, {u"ab\r"_s}, 0, 3, LineEdit{{u"abX\r"_s}, 0, 3}},
        {"split in the middle", splitLine, {u"abcd"_s}, 0, 2, LineEdit{{u"ab"_s, u"cd"_s}, 1, 0}},
        {"split at column 0 inserts an empty line before",
         splitLine,
         {u"a"_s, u"b"_s},
         1,
         0,
         LineEdit{{u"a"_s, QString(), u"b"_s}, 2, 0}},
        {"split keeps CR LF on both halves",
         splitLine,
         {u"ab\r"_s},
         0,
         1,
         LineEdit{{u"a\r"_s, u"b\r"_s}, 1, 0}},
        {"backspace removes one character",
         deleteBackward,
         {u"abc"_s},
         0,
         2,
         LineEdit{{u"ac"_s}, 0, 1}},
        {"backspace at column 0 joins with the line above",
         deleteBackward,
         {u"ab\r"_s, u"cd\r"_s},
         1,
         0,
         LineEdit{{u"abcd\r"_s}, 0, 2}},
        {"backspace at the very start does nothing", deleteBackward, {u"ab"_s}, 0, 0, std::nullopt},
        {"delete removes the character at the caret",
         deleteForward,
         {u"abc"_s},
         0,
         0,
         LineEdit{{u"bc"_s}, 0, 0}},
        {"delete at a line end joins the next line",
         deleteForward,
         {u"ab"_s, u"cd"_s},
         0,
         2,
         LineEdit{{u"abcd"_s}, 0, 2}},
        {"delete at the end of the last line does nothing",
         deleteForward,
         {u"ab"_s},
         0,
         2,
         std::nullopt},
        {"an index outside the lines does nothing", typeX, {u"ab"_s}, 3, 0, std::nullopt},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LineEdit> result = c.edit(c.before, c.index, c.column);
        // Stops the test when just one of the two is present, because the comparisons below read
        // both.
        ASSERT_EQ(result.has_value(), c.after.has_value());
        if (!result)
            continue;
        EXPECT_EQ(result->lines, c.after->lines);
        EXPECT_EQ(result->index, c.after->index);
        EXPECT_EQ(result->column, c.after->column);
    }
}

// The blank at column 3 is a stop of its own: going right from 3 ends at 4, not at the end of
// "def", and going left from 4 ends at 3. At either end of the text the position stays.
TEST(WordJumps, StopAtTheEdgesOfWordsAndSingleOtherCharacters) {
    const QString text = u"abc def"_s;
    EXPECT_EQ(nextWordEnd(text, 0), 3);
    EXPECT_EQ(nextWordEnd(text, 3), 4);
    EXPECT_EQ(nextWordEnd(text, 4), 7);
    EXPECT_EQ(nextWordEnd(text, 7), 7);
    EXPECT_EQ(previousWordStart(text, 7), 4);
    EXPECT_EQ(previousWordStart(text, 4), 3);
    EXPECT_EQ(previousWordStart(text, 0), 0);
    // A non-ASCII letter is a token of its own.
    EXPECT_EQ(nextWordEnd(u"aé b"_s, 0), 1);
    EXPECT_TRUE(isControlText(u"\t"_s));
    EXPECT_FALSE(isControlText(u"é"_s));
}

// Four rows share three left lines, so row 3 is index 2 in left; using a row index on left
// directly would run past its end.
class SelectionTest : public ::testing::Test {
  protected:
    // Rows 0..3 on the left; row 2 is an added row without a left line.
    DiffRows rows{row(1, u"first"_s, 1, u"first"_s, DiffStatus::same),
                  row(2, u"middle"_s, 2, u"middle"_s, DiffStatus::same),
                  row(std::nullopt, std::nullopt, 3, u"added"_s, DiffStatus::added),
                  row(3, u"last"_s, 4, u"last"_s, DiffStatus::same)};
    // Holds the left texts of the rows in order, without an entry for the added row.
    QStringList left{u"first"_s, u"middle"_s, u"last"_s};
};

TEST_F(SelectionTest, TextTakesTheColumnsOfTheEndRowsAndSkipsRowsWithoutALine) {
    // The selection is given backwards, from row 3 up to row 0, and orderSelection puts the
    // earlier position first.
    const SelectionRange range = orderSelection({3, 2}, {0, 3});
    EXPECT_EQ(range.start, (TextPosition{0, 3}));
    // Row 0 gives its tail from column 3, "st", row 1 is taken whole, row 2 adds not even an empty
    // line, and row 3 gives its first two characters, "la".
    EXPECT_EQ(selectionText(rows, left, true, range), u"st\nmiddle\nla"_s);
    EXPECT_EQ(selectionText(rows, left, true, orderSelection({1, 1}, {1, 4})), u"idd"_s);
}

TEST_F(SelectionTest, DeletingJoinsTheHeadOfTheFirstLineAndTheTailOfTheLast) {
    const std::optional<LineEdit> edit =
        deleteSelection(rows, left, true, orderSelection({0, 3}, {3, 2}));
    ASSERT_TRUE(edit);
    // The head "fir" and the tail "st" happen to spell "first" again; what shows the deletion is
    // that one line is left of three. The caret lands on the seam, column 3.
    EXPECT_EQ(edit->lines, (QStringList{u"first"_s.left(3) + u"st"_s}));
    EXPECT_EQ(edit->index, 0);
    EXPECT_EQ(edit->column, 3);
    // An end row without a line on the side removes nothing.
    EXPECT_FALSE(deleteSelection(rows, left, true, orderSelection({0, 1}, {2, 0})));
}

struct CopyCase {
    const char* name;
    bool sourceIsLeft;
    // Index into the diff rows, not a line number.
    int row;
    bool block;
    // All lines of the receiving side after the copy, so the right side when sourceIsLeft is true.
    QStringList expected;
};

// The left side starts as a, b, x, c and the right side as a, B, c, y. A row the source side lacks
// is a deletion for the receiver: copying row 2 from the right drops x on the left.
TEST(CopyToOtherSide, EachStatusGivesTheReceivingSideItsLines) {
    // a | a ; b ~ B ; x only left ; c | c ; y only right
    const DiffRows rows{row(1, u"a"_s, 1, u"a"_s, DiffStatus::same),
                        row(2, u"b"_s, 2, u"B"_s, DiffStatus::modified),
                        row(3, u"x"_s, std::nullopt, std::nullopt, DiffStatus::removed),
                        row(4, u"c"_s, 3, u"c"_s, DiffStatus::same),
                        row(std::nullopt, std::nullopt, 4, u"y"_s, DiffStatus::added)};
    const CopyCase cases[] = {
        {"modified row to the right", true, 1, false, {u"a"_s, u"b"_s, u"c"_s, u"y"_s}},
        {"removed row to the right inserts it",
         true,
         2,
         false,
         {u"a"_s, u"B"_s, u"x"_s, u"c"_s, u"y"_s}},
        {"removed row from the right drops it on the left",
         false,
         2,
         false,
         {u"a"_s, u"b"_s, u"c"_s}},
        {"added row from the left drops it on the right", true, 4, false, {u"a"_s, u"B"_s, u"c"_s}},
        {"added row from the right inserts it on the left",
         false,
         4,
         false,
         {u"a"_s, u"b"_s, u"x"_s, u"c"_s, u"y"_s}},
        {"a block of a modified and a removed row",
         true,
         1,
         true,
         {u"a"_s, u"b"_s, u"x"_s, u"c"_s, u"y"_s}},
        {"a same row changes nothing", true, 0, false, {u"a"_s, u"B"_s, u"c"_s, u"y"_s}},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The block from row 1 takes in row 2 as well and ends before the unchanged row 3, so y
        // from row 4 stays on the right.
        const QStringList lines = c.block ? buildBlockCopyLines(c.sourceIsLeft, rows, c.row)
                                          : buildLineCopyLines(c.sourceIsLeft, rows, c.row);
        EXPECT_EQ(lines, c.expected);
    }
    // A selection copies the source's current lines of its rows, whole.
    const QStringList edited{u"a"_s, u"b edited"_s, u"x"_s, u"c"_s};
    // Row 1 still holds "b", but the text copied is "b edited" from the list. Both end rows, 1 and
    // 2, are included.
    EXPECT_EQ(buildSelectionCopyLines(true, rows, 1, 2, edited),
              (QStringList{u"a"_s, u"b edited"_s, u"x"_s, u"c"_s, u"y"_s}));
}

TEST(Search, FindsOverlappingHitsIgnoringCaseAndNeverAsAPattern) {
    const DiffRows rows{row(1, u"aaaa"_s, 1, u"x"_s, DiffStatus::modified),
                        row(std::nullopt, std::nullopt, 2, u"AAA"_s, DiffStatus::added),
                        row(2, u"a.b"_s, 3, u"axb"_s, DiffStatus::modified)};
    // A hit may begin inside the one before it: "aa" in "aaaa" starts at 0, 1 and 2. Each match is
    // the row, the start and the end past the last character.
    EXPECT_EQ(findSearchMatches(rows, true, u"aa"_s),
              (std::vector<SearchMatch>{{0, 0, 2}, {0, 1, 3}, {0, 2, 4}}));
    EXPECT_EQ(findSearchMatches(rows, false, u"aA"_s),
              (std::vector<SearchMatch>{{1, 0, 2}, {1, 1, 3}}));
    // Taken as a pattern, the dot would match in "x", "AAA" and "axb"; taken literally it is in
    // none of them.
    EXPECT_EQ(findSearchMatches(rows, false, u"."_s), std::vector<SearchMatch>{});
    EXPECT_EQ(findSearchMatches(rows, true, u"."_s), (std::vector<SearchMatch>{{2, 1, 2}}));
    EXPECT_TRUE(findSearchMatches(rows, true, QString()).empty());
}

} // namespace
} // namespace kestrany
