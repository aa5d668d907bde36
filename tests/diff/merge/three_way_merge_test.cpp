/*
 * Checks the three-way merge row by row: which status, texts, line numbers and group each row gets
 * from a base, a left and a right version. Most cases sit in one table, where expected and
 * computed rows are both turned into short strings and compared as lists. Each table case then
 * goes on through autoResolve to the assembled text and the number of open conflicts. Separate
 * tests cover line endings, line numbers, the order of base lines and the names of the enums.
 */
#include "diff/merge/merge_resolution.h"
#include "diff/merge/three_way_merge.h"

#include "diff/merge/merge_test_support.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::lines;

// Returns the rows as computed. Resolution is left to the caller, so a test can look at the rows
// before autoResolve touches them.
MergeRows merge(const QStringList& base, const QStringList& left, const QStringList& right) {
    return computeThreeWayMerge(MergeRequest{base, left, right, DiffOptions::defaults()}).rows;
}

// One row written compactly: status letter, the three texts ("-" for absent)
// and the group (-1 for none). U unchanged, L leftChanged, R rightChanged,
// S bothSame, C conflict.
struct RowShape {
    // Must be one of the letters that describe() uses for a MergeLine, otherwise the strings can
    // never be equal.
    char status;
    // The three texts are plain pointers to literals and must not be null; an absent line is
    // written "-", while "" means a line that is present but empty.
    const char* base;
    const char* left;
    const char* right;
    int group;
};

// The status serves as an index into letters, so the order of the letters has to follow the order
// of the ThreeWayStatus members. A line whose text is "-" would look like an absent one, so the
// table must not use it.
QString describe(const MergeLine& row) {
    const char letters[] = {'U', 'L', 'R', 'S', 'C'};
    auto text = [](const std::optional<QString>& t) { return t ? *t : QStringLiteral("-"); };
    return QStringLiteral("%1 %2/%3/%4 g%5")
        .arg(QLatin1Char(letters[int(row.status)]))
        .arg(text(row.baseText), text(row.leftText), text(row.rightText))
        .arg(row.changeGroup.value_or(-1));
}

// Has to use the same format string as the overload above: both results are compared as text, and
// a change to only one of them fails each case that has rows.
QString describe(const RowShape& shape) {
    return QStringLiteral("%1 %2/%3/%4 g%5")
        .arg(QLatin1Char(shape.status))
        .arg(QString::fromUtf8(shape.base), QString::fromUtf8(shape.left),
             QString::fromUtf8(shape.right))
        .arg(shape.group);
}

// One line of the table: three versions, the rows the merge must give, and what is left after
// automatic resolution.
struct MergeCase {
    const char* name;
    QStringList base;
    QStringList left;
    QStringList right;
    std::vector<RowShape> rows;
    QStringList output; // after autoResolve
    // Open conflicts after autoResolve, counted by group and not by row.
    int unresolved;
};

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

// Compares complete lists of strings, so a failure shows the whole sequence of rows and a missing
// or extra row is visible at once.
TEST_P(MergeTable, RowsOutputAndCount) {
    const MergeCase& c = GetParam();
    const MergeRows rows = merge(c.base, c.left, c.right);
    QStringList got;
    for (const MergeLine& row : rows)
        got.append(describe(row));
    QStringList want;
    for (const RowShape& shape : c.rows)
        want.append(describe(shape));
    EXPECT_EQ(got, want);

    // The rows are checked first in their unresolved form; from here on the same rows are followed
    // to the output, which separates a wrong merge from a wrong resolution.
    const MergeRows resolved = autoResolve(rows);
    EXPECT_EQ(assembleMergedText(resolved), c.output);
    EXPECT_EQ(countUnresolvedConflicts(resolved), c.unresolved);
}

// These texts must match the marker lines in the assembled output character for character, as the
// outputs are compared exactly.
const char* const kStart = "<<<<<<< LEFT";
const char* const kMid = "=======";
const char* const kEnd = ">>>>>>> RIGHT";

// A run of changed rows shares a group and an unchanged row ends it, so in separateGroups B
// divides group 0 from group 1. Insertions at one place are paired in order: in emptyBase, L meets
// R1 as a conflict and R2 remains as an addition by the right. It is accepted automatically and
// follows the end marker, though it belongs to the same group. Where one side deleted the line, as
// in deletionAgainstChange, nothing stands between the start marker and the separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTable,
    ::testing::Values(
        MergeCase{"identical",
                  lines({"A", "B"}),
                  lines({"A", "B"}),
                  lines({"A", "B"}),
                  {{'U', "A", "A", "A", -1}, {'U', "B", "B", "B", -1}},
                  lines({"A", "B"}),
                  0},
        MergeCase{"leftInserts",
                  lines({"A", "B"}),
                  lines({"A", "X", "B"}),
                  lines({"A", "B"}),
                  {{'U', "A", "A", "A", -1}, {'L', "-", "X", "-", 0}, {'U', "B", "B", "B", -1}},
                  lines({"A", "X", "B"}),
                  0},
        MergeCase{"rightInserts",
                  lines({"A", "B"}),
                  lines({"A", "B"}),
                  lines({"A", "X", "B"}),
                  {{'U', "A", "A", "A", -1}, {'R', "-", "-", "X", 0}, {'U', "B", "B", "B", -1}},
                  lines({"A", "X", "B"}),
                  0},
        MergeCase{"leftModifies",
                  lines({"A", "B", "C"}),
                  lines({"A", "b", "C"}),
                  lines({"A", "B", "C"}),
                  {{'U', "A", "A", "A", -1}, {'L', "B", "b", "B", 0}, {'U', "C", "C", "C", -1}},
                  lines({"A", "b", "C"}),
                  0},
        MergeCase{"bothChangeEqually",
                  lines({"A", "B", "C"}),
                  lines({"A", "x", "C"}),
                  lines({"A", "x", "C"}),
                  {{'U', "A", "A", "A", -1}, {'S', "B", "x", "x", 0}, {'U', "C", "C", "C", -1}},
                  lines({"A", "x", "C"}),
                  0},
        MergeCase{"conflict",
                  lines({"A", "B", "C"}),
                  lines({"A", "x", "C"}),
                  lines({"A", "y", "C"}),
                  {{'U', "A", "A", "A", -1}, {'C', "B", "x", "y", 0}, {'U', "C", "C", "C", -1}},
                  QStringList{QStringLiteral("A"), QString::fromUtf8(kStart), QStringLiteral("x"),
                              QString::fromUtf8(kMid), QStringLiteral("y"), QString::fromUtf8(kEnd),
                              QStringLiteral("C")},
                  1},
        MergeCase{"deletionAgainstChange",
                  lines({"A", "B", "C"}),
                  lines({"A", "C"}),
                  lines({"A", "y", "C"}),
                  {{'U', "A", "A", "A", -1}, {'C', "B", "-", "y", 0}, {'U', "C", "C", "C", -1}},
                  QStringList{QStringLiteral("A"), QString::fromUtf8(kStart),
                              QString::fromUtf8(kMid), QStringLiteral("y"), QString::fromUtf8(kEnd),
                              QStringLiteral("C")},
                  1},
        MergeCase{"bothDelete",
                  lines({"A", "B", "C"}),
                  lines({"A", "C"}),
                  lines({"A", "C"}),
                  {{'U', "A", "A", "A", -1}, {'S', "B", "-", "-", 0}, {'U', "C", "C", "C", -1}},
                  lines({"A", "C"}),
                  0},
        MergeCase{"insertionsAtSamePlace",
                  lines({"A", "B"}),
                  lines({"A", "X", "B"}),
                  lines({"A", "Y", "B"}),
                  {{'U', "A", "A", "A", -1}, {'C', "-", "X", "Y", 0}, {'U', "B", "B", "B", -1}},
                  QStringList{QStringLiteral("A"), QString::fromUtf8(kStart), QStringLiteral("X"),
                              QString::fromUtf8(kMid), QStringLiteral("Y"), QString::fromUtf8(kEnd),
                              QStringLiteral("B")},
                  1},
        MergeCase{"longerInsertionOnOneSide",
                  lines({"A", "B"}),
                  lines({"A", "X1", "X2", "B"}),
                  lines({"A", "X1", "B"}),
                  {{'U', "A", "A", "A", -1},
                   {'S', "-", "X1", "X1", 0},
                   {'L', "-", "X2", "-", 0},
                   {'U', "B", "B", "B", -1}},
                  lines({"A", "X1", "X2", "B"}),
                  0},
        MergeCase{"separateGroups",
                  lines({"A", "B", "C"}),
                  lines({"A", "X", "B", "C"}),
                  lines({"A", "B", "Y", "C"}),
                  {{'U', "A", "A", "A", -1},
                   {'L', "-", "X", "-", 0},
                   {'U', "B", "B", "B", -1},
                   {'R', "-", "-", "Y", 1},
                   {'U', "C", "C", "C", -1}},
                  lines({"A", "X", "B", "Y", "C"}),
                  0},
        MergeCase{"emptyBase",
                  QStringList{},
                  lines({"L"}),
                  lines({"R1", "R2"}),
                  {{'C', "-", "L", "R1", 0}, {'R', "-", "-", "R2", 0}},
                  QStringList{QString::fromUtf8(kStart), QStringLiteral("L"),
                              QString::fromUtf8(kMid), QStringLiteral("R1"),
                              QString::fromUtf8(kEnd), QStringLiteral("R2")},
                  1},
        MergeCase{"threeEmpty", QStringList{}, QStringList{}, QStringList{}, {}, QStringList{}, 0},
        // Line endings are not folded: each line keeps its CR, and the merge
        // carries it into the output unchanged.
        MergeCase{
            "crlfOneSideChanged",
            lines({"A\r", "B\r", ""}),
            lines({"A\r", "b\r", ""}),
            lines({"A\r", "B\r", ""}),
            {{'U', "A\r", "A\r", "A\r", -1}, {'L', "B\r", "b\r", "B\r", 0}, {'U', "", "", "", -1}},
            lines({"A\r", "b\r", ""}),
            0}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(MergeDiffRows, LineEndingsAreNotFolded) {
    // A version that only turned LF into CRLF changed every line.
    const MergeRows rows =
        autoResolve(merge(lines({"A", "B"}), lines({"A\r", "B\r"}), lines({"A", "B"})));
    // "A\r" and "A" are different lines, so each row counts as a change by the left. The right
    // equals the base, which is why none of them is a conflict.
    for (const MergeLine& row : rows)
        EXPECT_EQ(row.status, ThreeWayStatus::leftChanged);
    // The accepted left side brings its CR into the output, so the whole text takes over the new
    // line endings.
    EXPECT_EQ(assembleMergedText(rows), lines({"A\r", "B\r"}));
}

TEST(MergeDiffRows, LineNumbersOfAnInsertionAndAConflict) {
    const MergeRows rows = merge(lines({"A", "B"}), lines({"A", "X", "B"}), lines({"A", "Y", "B"}));
    // Ends the test here if the count is wrong, since rows[1] and rows[2] are read next.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].baseLine, std::nullopt);
    EXPECT_EQ(rows[1].leftLine, 2);
    EXPECT_EQ(rows[1].rightLine, 2);
    EXPECT_EQ(rows[2].baseLine, 2);
    EXPECT_EQ(rows[2].leftLine, 3);
    EXPECT_EQ(rows[2].rightLine, 3);
}

// Mixes changes, deletions and insertions on both sides: the left changes b, drops d and appends
// g, while the right puts z in front and replaces "e f" by F. Whatever the sides do, a base line
// must appear once and in order.
TEST(MergeDiffRows, EveryBaseLineGivesOneRow) {
    const QStringList base = lines({"a", "b", "c", "d", "e", "f"});
    const MergeRows rows =
        merge(base, lines({"a", "B", "c", "e", "f", "g"}), lines({"z", "a", "b", "c", "d", "F"}));
    QList<int> baseLines;
    // Inserted rows such as z and g have no base line and are passed over.
    for (const MergeLine& row : rows)
        if (row.baseLine)
            baseLines.append(*row.baseLine);
    // A repeated number would mean that the two diffs were not joined at that base line, a missing
    // one that its row was lost.
    EXPECT_EQ(baseLines, (QList<int>{1, 2, 3, 4, 5, 6}));
}

TEST(MergeDiffRows, OutOfStepInputTakesTheSmallerBaseLineFirst) {
    DiffLine a;
    a.leftLine = 3;
    a.rightLine = 3;
    a.leftContent = a.rightContent = QStringLiteral("c");
    // Starts as a copy of the first row; the numbers and both texts are then replaced, and the
    // status stays the same for both.
    DiffLine b = a;
    b.leftLine = 1;
    b.rightLine = 1;
    b.leftContent = b.rightContent = QStringLiteral("a");
    const MergeRows rows = mergeDiffRows({a}, {b});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].baseLine, 1);
    EXPECT_EQ(rows[0].leftText, std::nullopt);
    EXPECT_EQ(rows[1].baseLine, 3);
}

// The printed form holds the type name and the member name with a dot between them, so members
// called alike in different enums stay distinguishable.
TEST(EnumTexts, PrintAsTypeDotMember) {
    EXPECT_EQ(toString(ThreeWayStatus::bothSame), QStringLiteral("ThreeWayStatus.bothSame"));
    EXPECT_EQ(toString(AcceptMode::bothRightFirst), QStringLiteral("AcceptMode.bothRightFirst"));
    // Sends each listed mode to its menu value and back. Two modes with the same menu value would
    // fail here, because one of them would return as the other.
    for (AcceptMode mode : {AcceptMode::left, AcceptMode::right, AcceptMode::bothLeftFirst,
                            AcceptMode::bothRightFirst})
        EXPECT_EQ(acceptModeFromMenuValue(menuValue(mode)), mode);
    // A text that names no mode gives nullopt, not a default mode, so "clear" cannot be mistaken
    // for a choice of side.
    EXPECT_EQ(acceptModeFromMenuValue(QStringLiteral("clear")), std::nullopt);
}

} // namespace
} // namespace kestrany
