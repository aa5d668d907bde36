/*
 * Checks line diffs by building the expected rows by hand and comparing them with what
 * computeLineDiff and its helpers return. Inputs are short word lists in which one word stands for
 * one line, and row() turns a pair of 1-based line numbers into the row that the diff should
 * contain. Several tests repeat one expectation for each entry of kLineAlgorithms, so an algorithm
 * that strays from the shared behaviour is named in the failure. Later tests call the steps around
 * the algorithms directly: anchor filtering, pairing of adjacent changes, the positional
 * comparison and the request wrapper.
 */
#include "diff/line_diff.h"
#include "diff/normalize.h"
#include "script_checks.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::isValidRowList;

// The algorithms that must agree wherever a test loops over this list. Semantic is not among them;
// it has its own test, which compares it with Myers.
const DiffAlgorithm kLineAlgorithms[] = {DiffAlgorithm::myers, DiffAlgorithm::patience,
                                         DiffAlgorithm::histogram};

// Empty parts are skipped, so a blank line cannot be written this way, and a text without words
// gives an empty list.
QStringList words(const char* text) {
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// Sets the algorithm alone; each other option keeps the default of DiffOptions.
DiffOptions algorithm(DiffAlgorithm choice) {
    DiffOptions options;
    options.diffAlgorithm = choice;
    return options;
}

// Builds the row a diff should hold for the given line numbers, taking the texts from the same
// lists that are diffed. A side without a number keeps its default content, which is why an empty
// list may be passed for it.
DiffLine row(std::optional<int> leftLine, std::optional<int> rightLine, const QStringList& left,
             const QStringList& right, DiffStatus status) {
    // Line numbers count from 1 and list indices from 0: row(4, 6, ...) reads left.at(3) and
    // right.at(5). A number outside its list breaks the precondition of at().
    DiffLine r;
    r.leftLine = leftLine;
    r.rightLine = rightLine;
    if (leftLine)
        r.leftContent = left.at(*leftLine - 1);
    if (rightLine)
        r.rightContent = right.at(*rightLine - 1);
    r.status = status;
    return r;
}

TEST(ComputeLineDiff, LargeInputsRunTheChosenAlgorithm) {
    // One inserted line at the top of 25,000: a comparison line by line would
    // report every row as modified.
    QStringList left;
    for (int i = 0; i < 25000; ++i)
        left.append(QStringLiteral("line %1").arg(i));
    // A copy of left, so each of the 25,000 old lines still has an equal partner one line further
    // down.
    QStringList right = left;
    right.prepend(QStringLiteral("new first line"));
    for (const DiffAlgorithm choice : kLineAlgorithms) {
        // Names the algorithm in failures raised anywhere in this round of the loop, including the
        // ASSERTs that end the test.
        SCOPED_TRACE(memberName(choice).toStdString());
        const DiffRows rows = computeLineDiff(left, right, algorithm(choice));
        // Checked before the statuses, because the row count and the indexing below mean little if
        // the rows do not form a consistent list over both inputs.
        ASSERT_TRUE(isValidRowList(left, right, rows));
        // One added row plus 25,000 unchanged ones.
        ASSERT_EQ(rows.size(), 25001u);
        EXPECT_EQ(rows[0].status, DiffStatus::added);
        // Uses ASSERT in the body, so the first wrong row ends the test instead of printing up to
        // 25,000 failures.
        for (std::size_t r = 1; r < rows.size(); ++r)
            ASSERT_EQ(rows[r].status, DiffStatus::same) << "row " << r;
    }
}

TEST(ComputeLineDiff, AnchorCutsTheDiffIntoSegments) {
    const QStringList left = words("a b X d");
    const QStringList right = words("a b p q x d");
    DiffOptions options;
    // Case is ignored on purpose: under this option "X" and "x" would count as equal, so the
    // modified status of row 3/5 can only come from the exact comparison of anchored lines.
    options.ignoreCase = true;
    options.anchors = {{3, 5}};
    const DiffRows expected = {
        row(1, 1, left, right, DiffStatus::same),
        row(2, 2, left, right, DiffStatus::same),
        row(std::nullopt, 3, left, right, DiffStatus::added),
        row(std::nullopt, 4, left, right, DiffStatus::added),
        // The user's pairing is judged by exact text, whatever the options.
        row(3, 5, left, right, DiffStatus::modified),
        row(4, 6, left, right, DiffStatus::same),
    };
    for (const DiffAlgorithm choice : kLineAlgorithms) {
        options.diffAlgorithm = choice;
        EXPECT_EQ(computeLineDiff(left, right, options), expected)
            << memberName(choice).toStdString();
    }
}

TEST(ComputeLineDiff, AnchoredSegmentsArePairedAndSearchedForMovesAsOne) {
    // "m1 m2" leaves segment one and reappears in segment two; the removed run
    // at the end of segment one and the added run at the start of segment two
    // are separated by the anchor row.
    const QStringList left = words("m1 m2 a K b c");
    const QStringList right = words("a K m1 m2 b z");
    DiffOptions options;
    options.anchors = {{4, 2}};
    const DiffRows rows = computeLineDiff(left, right, options);
    ASSERT_TRUE(isValidRowList(left, right, rows));
    int moved = 0;
    for (const DiffLine& r : rows) {
        if (r.status == DiffStatus::moved) {
            ++moved;
            // Both ends of the move carry the same id, and as there is one block, numbering starts
            // at 1.
            EXPECT_EQ(r.movedBlockId, 1);
        }
    }
    // Two lines counted twice: m1 and m2 where they left, and again where they arrived.
    EXPECT_EQ(moved, 4);
    // "c" is removed and "z" added at the end of segment two, so the pairing step joins them into
    // one row here as well.
    EXPECT_EQ(rows.back(), row(6, 6, left, right, DiffStatus::modified));
}

// The shared "a" stays, then "b" is removed and "c" added next to each other. The result has two
// rows, not three, because that neighbouring pair is merged.
TEST(ComputeLineDiff, RemovedThenAddedLineBecomesOneModifiedRow) {
    const QStringList left = words("a b");
    const QStringList right = words("a c");
    const DiffRows expected = {row(1, 1, left, right, DiffStatus::same),
                               row(2, 2, left, right, DiffStatus::modified)};
    EXPECT_EQ(computeLineDiff(left, right, algorithm(DiffAlgorithm::myers)), expected);
}

TEST(ComputeLineDiff, MovedBlockFollowsTheOptions) {
    const QStringList left = words("Foo x y");
    const QStringList right = words("x y foo");
    DiffOptions options;
    options.ignoreCase = true;
    const DiffRows rows = computeLineDiff(left, right, options);
    // Three lines on each side with x and y in common: Foo leaves the top, x and y stay, foo
    // arrives at the bottom.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].status, DiffStatus::moved);
    EXPECT_EQ(rows[3].status, DiffStatus::moved);
    EXPECT_EQ(rows[0].movedBlockId, rows[3].movedBlockId);

    // The same rows without the move search. The removed and the added row are not merged into a
    // modified one, since x and y stand between them.
    options.detectMoves = false;
    const DiffRows plain = computeLineDiff(left, right, options);
    EXPECT_EQ(plain.front().status, DiffStatus::removed);
    EXPECT_EQ(plain.back().status, DiffStatus::added);
}

TEST(ComputeLineDiff, SemanticWithoutASemanticResultEqualsMyers) {
    // The fixed seed makes std::mt19937 deliver the same sequence in each run, so a failing round
    // can be repeated.
    std::mt19937 random(99);
    int differsFromHistogram = 0;
    for (int round = 0; round < 300; ++round) {
        const auto a = testing::randomIds(random, static_cast<int>(random() % 30), 4);
        const auto b = testing::mutatedIds(random, a, 1 + static_cast<int>(random() % 8), 4);
        const QStringList left = testing::linesOf(a);
        const QStringList right = testing::linesOf(b);
        const DiffRows myers = computeLineDiff(left, right, algorithm(DiffAlgorithm::myers));
        DiffOptions semantic = algorithm(DiffAlgorithm::semantic);
        EXPECT_EQ(computeLineDiff(left, right, semantic), myers);
        // A language without a front end: no tree, so the driver runs Myers.
        semantic.language = QStringLiteral("ruby");
        EXPECT_EQ(computeLineDiff(left, right, semantic), myers);
        // An anchor on the first lines of both sides. Should one side have no lines, the anchor
        // lies outside it and is ignored, so the comparison still holds.
        semantic.anchors = {{1, 1}};
        // Myers gets the same anchors, which leaves the algorithm as the only difference between
        // the two calls.
        DiffOptions anchoredMyers = algorithm(DiffAlgorithm::myers);
        anchoredMyers.anchors = semantic.anchors;
        EXPECT_EQ(computeLineDiff(left, right, semantic),
                  computeLineDiff(left, right, anchoredMyers));
        if (computeLineDiff(left, right, algorithm(DiffAlgorithm::histogram)) != myers)
            ++differsFromHistogram;
    }
    // Keeps the equalities above from being empty: if histogram matched Myers on each input, they
    // would also hold for a driver that ran the wrong algorithm.
    EXPECT_GT(differsFromHistogram, 0) << "the inputs do not tell the algorithms apart";
}

TEST(ComputeLineDiff, CommonHeadAndTailPairAsTheyStand) {
    // The driver pairs equal leading and trailing lines before any algorithm
    // runs; histogram alone would pair the second A (see the anchored tests).
    const QStringList left = words("A A");
    const QStringList right = words("A");
    const DiffRows expected = {row(1, 1, left, right, DiffStatus::same),
                               row(2, std::nullopt, left, right, DiffStatus::removed)};
    for (const DiffAlgorithm choice : kLineAlgorithms)
        EXPECT_EQ(computeLineDiff(left, right, algorithm(choice)), expected)
            << memberName(choice).toStdString();
}

// With one side empty there is nothing to pair, and each line of the other side becomes an added
// row that keeps its own line number.
TEST(ComputeLineDiff, EmptyAndIdenticalInputs) {
    const QStringList some = words("a b a");
    for (const DiffAlgorithm choice : kLineAlgorithms) {
        SCOPED_TRACE(memberName(choice).toStdString());
        EXPECT_TRUE(computeLineDiff({}, {}, algorithm(choice)).empty());
        const DiffRows same = computeLineDiff(some, some, algorithm(choice));
        ASSERT_EQ(same.size(), 3u);
        for (const DiffLine& r : same)
            EXPECT_EQ(r.status, DiffStatus::same);
        const DiffRows added = computeLineDiff({}, some, algorithm(choice));
        ASSERT_EQ(added.size(), 3u);
        EXPECT_EQ(added[2], row(std::nullopt, 3, {}, some, DiffStatus::added));
    }
}

// An accepted list rises strictly on both sides, which is what lets anchors cut a diff into
// consecutive segments. With {2, 6} taken, {4, 3} would need a right line before 6 after a left
// line past 2, so it is dropped.
TEST(ValidAnchors, DropsAnchorsOutsideCrossingOrRepeating) {
    struct Case {
        const char* name;
        QList<LineAnchor> anchors;
        QList<LineAnchor> expected;
    };
    const Case cases[] = {
        {"same left line twice: the first wins", {{5, 3}, {5, 7}}, {{5, 3}}},
        {"crossing: the earlier left line wins", {{2, 6}, {4, 3}}, {{2, 6}}},
        {"outside the left file", {{0, 1}, {9, 1}}, {}},
        {"outside the right file", {{1, 0}, {1, 9}}, {}},
        {"sorted by left line", {{4, 7}, {2, 2}}, {{2, 2}, {4, 7}}},
        {"same right line twice", {{1, 3}, {2, 3}}, {{1, 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validAnchors(c.anchors, 8, 8), c.expected) << c.name;
    // Only ignored anchors: as if there were none.
    const QStringList left = words("a b c d");
    const QStringList right = words("a x c d");
    DiffOptions options;
    options.anchors = {{0, 1}, {9, 1}};
    EXPECT_EQ(computeLineDiff(left, right, options), computeLineDiff(left, right));
}

// In the sequence r1, r2, a1, a2 only r2 and a1 touch, so two removals and two additions give
// three rows. Runs are not zipped line by line, which would pair r1 with a1.
TEST(PairAdjacentChanges, MergesOnlyTheBoundaryOfARemovedAndAnAddedRun) {
    const QStringList left = words("r1 r2");
    const QStringList right = words("a1 a2");
    DiffRows rows = {row(1, std::nullopt, left, right, DiffStatus::removed),
                     row(2, std::nullopt, left, right, DiffStatus::removed),
                     row(std::nullopt, 1, left, right, DiffStatus::added),
                     row(std::nullopt, 2, left, right, DiffStatus::added)};
    rows[1].movedBlockId = 7; // not carried into the merged row
    const DiffRows expected = {row(1, std::nullopt, left, right, DiffStatus::removed),
                               row(2, 1, left, right, DiffStatus::modified),
                               row(std::nullopt, 2, left, right, DiffStatus::added)};
    EXPECT_EQ(pairAdjacentChanges(rows), expected);
    // Added before removed stays apart.
    const DiffRows reversed = {rows[2], rows[0]};
    // The order matters: a1 added followed by r1 removed comes back as the same two rows.
    EXPECT_EQ(pairAdjacentChanges(reversed), reversed);
}

// Compares by index without any search for matching lines. "a" against "x" is modified, "B"
// against "b" is the same because case is ignored, and "d" has no partner on the shorter side.
TEST(PositionalDiff, PairsLineIWithLineI) {
    const QStringList left = words("a B c d");
    const QStringList right = words("x b c");
    DiffOptions options;
    options.ignoreCase = true;
    const DiffRows expected = {row(1, 1, left, right, DiffStatus::modified),
                               row(2, 2, left, right, DiffStatus::same),
                               row(3, 3, left, right, DiffStatus::same),
                               row(4, std::nullopt, left, right, DiffStatus::removed)};
    EXPECT_EQ(positionalDiff(left, right, options), expected);
    // With the sides swapped the surplus "d" belongs to the right input, so the same line is now
    // reported as added.
    EXPECT_EQ(positionalDiff(right, left, options).back(),
              row(std::nullopt, 4, right, left, DiffStatus::added));
}

TEST(RunLineDiffRequest, RunsComputeLineDiffOnTheRequest) {
    LineDiffRequest request;
    request.leftLines = words("a b c");
    request.rightLines = words("a c d");
    request.options.diffAlgorithm = DiffAlgorithm::patience;
    // The request carries the options along with the lines; the wrapper must give what a direct
    // call with those three values gives.
    EXPECT_EQ(runLineDiffRequest(request),
              computeLineDiff(request.leftLines, request.rightLines, request.options));
    EXPECT_EQ(computeLineDiffWithDefaults(request.leftLines, request.rightLines),
              computeLineDiff(request.leftLines, request.rightLines));
}

} // namespace
} // namespace kestrany
