/*
 * Checks what happens to merge rows after the three-way merge: automatic resolution, resolving or
 * clearing a change group, editing output lines, and turning rows into text, display items and
 * blocks. Rows travel through these functions as lists: a function returns the changed list, and
 * the assertions then read the assembled text from it. A group number addresses a whole run of
 * changed rows, so one call can settle several conflict rows. Conflicts that are still open appear
 * in the text between marker lines.
 */
#include "diff/merge/merge_resolution.h"

#include "diff/merge/merge_test_support.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using kestrany::testing::lines;

// Runs the merge and lets autoResolve settle what needs no decision, so only genuine conflicts are
// still open in the returned rows.
MergeRows merged(const QStringList& base, const QStringList& left, const QStringList& right) {
    return autoResolve(
        computeThreeWayMerge(MergeRequest{base, left, right, DiffOptions::defaults()}).rows);
}

// A: two conflict rows in group 0; B unchanged; an insertion by the left in group 1.
class TwoRowConflict : public ::testing::Test {
  protected:
    // Only the touching ends of a removed and an added run are paired, so q meets x1 and y1, p is
    // a deletion shared by both sides, and x2 and y2 form an insertion. That gives the rows A, p,
    // q, x2/y2, B, N, C, with N at index 5.
    MergeRows rows =
        merged(lines({"A", "p", "q", "B", "C"}), lines({"A", "x1", "x2", "B", "N", "C"}),
               lines({"A", "y1", "y2", "B", "C"}));
};

// Three different units are counted here: open conflicts by group (1), placeholders by group (1),
// and marker blocks by conflict row (2).
TEST_F(TwoRowConflict, OneGroupOnePlaceholderTwoMarkerBlocks) {
    EXPECT_EQ(countUnresolvedConflicts(rows), 1);
    EXPECT_EQ(assembleMergedText(rows),
              lines({"A", "<<<<<<< LEFT", "x1", "=======", "y1", ">>>>>>> RIGHT", "<<<<<<< LEFT",
                     "x2", "=======", "y2", ">>>>>>> RIGHT", "B", "N", "C"}));
    const MergeDisplayItems items = buildMergeDisplayLines(rows);
    int placeholders = 0;
    // holds_alternative yields a bool, which adds 1 for each placeholder among the display items.
    for (const MergeDisplayItem& item : items)
        placeholders += std::holds_alternative<ConflictPlaceholder>(item);
    EXPECT_EQ(placeholders, 1);
}

// One way of resolving group 0, with the text and the sequence of block types it must lead to.
struct ModeCase {
    const char* name;
    AcceptMode mode;
    QStringList output;
    QList<MergeBlockType> blockTypes;
};

// Takes the rows from the fixture and the mode from the parameter. GoogleTest builds a new fixture
// for each case, so no case sees rows resolved by another.
class ResolveModes : public TwoRowConflict, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ResolveModes, OutputAndBlocks) {
    const ModeCase& c = GetParam();
    // A single call settles both conflict rows, because they share group 0.
    const MergeRows resolved = resolveGroup(rows, 0, c.mode);
    EXPECT_EQ(countUnresolvedConflicts(resolved), 0);
    EXPECT_EQ(assembleMergedText(resolved), c.output);
    QList<MergeBlockType> types;
    for (const MergeBlock& block : buildMergeBlocks(resolved))
        types.append(block.type);
    EXPECT_EQ(types, c.blockTypes);
    // The rows of other groups keep their automatic choice.
    EXPECT_EQ(resolved[5].acceptMode, AcceptMode::left);
}

using T = MergeBlockType;
// The "both" modes work row by row: bothLeftFirst gives x1, y1, x2, y2 and not x1, x2, y1, y2. The
// source therefore changes at each line and four blocks arise, while x1 and x2 under "left" join
// into one. The later left block is N from group 1 in each case.
INSTANTIATE_TEST_SUITE_P(
    Modes, ResolveModes,
    ::testing::Values(ModeCase{"left",
                               AcceptMode::left,
                               lines({"A", "x1", "x2", "B", "N", "C"}),
                               {T::unchanged, T::left, T::unchanged, T::left, T::unchanged}},
                      ModeCase{"right",
                               AcceptMode::right,
                               lines({"A", "y1", "y2", "B", "N", "C"}),
                               {T::unchanged, T::right, T::unchanged, T::left, T::unchanged}},
                      ModeCase{"bothLeftFirst",
                               AcceptMode::bothLeftFirst,
                               lines({"A", "x1", "y1", "x2", "y2", "B", "N", "C"}),
                               {T::unchanged, T::left, T::right, T::left, T::right, T::unchanged,
                                T::left, T::unchanged}},
                      ModeCase{"bothRightFirst",
                               AcceptMode::bothRightFirst,
                               lines({"A", "y1", "x1", "y2", "x2", "B", "N", "C"}),
                               {T::unchanged, T::right, T::left, T::right, T::left, T::unchanged,
                                T::left, T::unchanged}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(TwoRowConflict, ClearingReopensOnlyThatGroup) {
    const MergeRows resolved = resolveGroup(rows, 0, AcceptMode::right);
    // Cleared, the group is open again whatever it was resolved with: its
    // conflict rows give their markers back, its one-sided rows their base text.
    const MergeRows reopened = clearGroup(resolved, 0);
    // Compared with the cleared form of the original rows, not with the rows themselves: clearing
    // also takes back the automatic resolution of p, whose base text then shows up again.
    EXPECT_EQ(assembleMergedText(reopened), assembleMergedText(clearGroup(rows, 0)));
    EXPECT_TRUE(assembleMergedText(reopened).contains(QStringLiteral("<<<<<<< LEFT")));
    EXPECT_EQ(countUnresolvedConflicts(reopened), 1);
    // Clearing an auto-resolved insertion drops it: the row has no base text.
    const MergeRows cleared = clearGroup(resolved, 1);
    EXPECT_EQ(assembleMergedText(cleared), lines({"A", "y1", "y2", "B", "C"}));
    // Row 1 belongs to group 0, so clearing group 1 must leave its resolution as it was.
    EXPECT_EQ(cleared[1].resolvedLines, resolved[1].resolvedLines);
}

// The left turned B into b, which autoResolve accepted. Clearing the group brings back the base
// text without markers, since a change on one side is no conflict.
TEST(Resolution, ClearedOneSidedChangeFallsBackToBase) {
    MergeRows rows = merged(lines({"A", "B"}), lines({"A", "b"}), lines({"A", "B"}));
    rows = clearGroup(rows, 0);
    EXPECT_EQ(assembleMergedText(rows), lines({"A", "B"}));
    const MergeDisplayItems items = buildMergeDisplayLines(rows);
    ASSERT_EQ(items.size(), 2);
    // The line now shows base text, so its source is reported as unchanged although the row still
    // stems from a change on the left.
    EXPECT_EQ(std::get<MergeDisplayLine>(items[1]).source, MergeLineSource::unchanged);
}

// Only the right text is set. Choosing left gives an empty list, not a list with one empty line,
// and both "both" modes give just "y".
TEST(Resolution, ResolutionLinesSkipAbsentTexts) {
    MergeLine row;
    row.status = ThreeWayStatus::conflict;
    row.rightText = QStringLiteral("y");
    EXPECT_EQ(resolutionLines(row, AcceptMode::left), QStringList{});
    EXPECT_EQ(resolutionLines(row, AcceptMode::bothLeftFirst), lines({"y"}));
    EXPECT_EQ(resolutionLines(row, AcceptMode::bothRightFirst), lines({"y"}));
}

TEST(Resolution, EditingAnOutputLineReachesItsRow) {
    MergeRows rows = merged(lines({"A", "B", "C"}), lines({"A", "b", "C"}), lines({"A", "B", "C"}));
    // The first index selects the row. Unchanged rows can be edited too, not only changed ones.
    rows = editOutputLine(rows, 0, 0, QStringLiteral("A!")); // an unchanged row
    rows = editOutputLine(rows, 1, 0, QStringLiteral("b!")); // a resolved change
    EXPECT_EQ(assembleMergedText(rows), lines({"A!", "b!", "C"}));
    EXPECT_EQ(countUnresolvedConflicts(rows), 0);
    const MergeDisplayLine first = std::get<MergeDisplayLine>(buildMergeDisplayLines(rows).first());
    EXPECT_EQ(first.text, QStringLiteral("A!"));
    // An edit does not turn an unchanged row into a change, so it gets no group that could be
    // resolved or cleared.
    EXPECT_EQ(first.changeGroup, std::nullopt);

    // An open conflict has nothing to edit until it is resolved.
    MergeRows conflict = merged(lines({"A"}), lines({"x"}), lines({"y"}));
    // The call returns equal rows, so an edit aimed at an open conflict has no effect and its
    // markers stay intact.
    EXPECT_EQ(editOutputLine(conflict, 0, 0, QStringLiteral("z")), conflict);
}

TEST(Blocks, ConflictIndicesAndRunsOfOneGroup) {
    const MergeRows rows = merged(lines({"A", "B", "C", "D"}), lines({"x", "B", "c", "D"}),
                                  lines({"y", "B", "C", "d"}));
    const QList<MergeBlock> blocks = buildMergeBlocks(rows);
    // conflict(A), B, c (left), d... C is changed on the left, D on the right: separate groups.
    EXPECT_EQ(conflictBlockIndices(blocks), QList<int>{0});
    // Ends the test before blocks[1] and blocks[2] are read from a list that is too short.
    ASSERT_GE(blocks.size(), 3);
    EXPECT_EQ(blocks[1].type, MergeBlockType::unchanged);
    EXPECT_EQ(blocks[2].type, MergeBlockType::left);
}

} // namespace
} // namespace kestrany
