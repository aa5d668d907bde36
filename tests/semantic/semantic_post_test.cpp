#include "semantic/semantic_post.h"
#include "semantic_test_support.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::rowText;
using testing::rowTexts;

DiffLine text(std::optional<int> left, std::optional<int> right, const QString& content,
              DiffStatus status, std::optional<int> group = std::nullopt) {
    DiffLine row;
    if (left) {
        row.leftLine = left;
        row.leftContent = content;
    }
    if (right) {
        row.rightLine = right;
        row.rightContent = content;
    }
    row.status = status;
    row.groupId = group;
    return row;
}

DiffLine header(const char* name, DiffStatus status, int group) {
    DiffLine row;
    row.isHeader = true;
    row.status = status;
    row.groupId = group;
    row.declarationName = QString::fromUtf8(name);
    row.entityKind = EntityKind::function;
    return row;
}

// A removed declaration whose three lines reappear inside an added one.
DiffRows cutAndPasted() {
    return {header("f", DiffStatus::removed, 1),
            text(1, std::nullopt, u"fn f() {"_s, DiffStatus::removed, 1),
            text(2, std::nullopt, u"  a();"_s, DiffStatus::removed, 1),
            text(3, std::nullopt, u"}"_s, DiffStatus::removed, 1),
            header("f", DiffStatus::added, 2),
            text(std::nullopt, 7, u"fn f() {"_s, DiffStatus::added, 2),
            text(std::nullopt, 8, u"  a();"_s, DiffStatus::added, 2),
            text(std::nullopt, 9, u"}"_s, DiffStatus::added, 2)};
}

TEST(SemanticPostProcessing, ACutAndPastedDeclarationMovesWithCounterparts) {
    EXPECT_EQ(rowTexts(postProcessSemanticLines(cutAndPasted(), DiffOptions())),
              QStringList({u"[moved f fn >7] #1"_s, u"moved 1/- #1 ^1"_s, u"moved 2/- #1 ^2"_s,
                           u"moved 3/- #1 ^3"_s, u"[moved f fn <1] #2"_s, u"moved -/7 #2 ^1"_s,
                           u"moved -/8 #2 ^2"_s, u"moved -/9 #2 ^3"_s}));
}

TEST(SemanticPostProcessing, WithoutMoveDetectionNothingChanges) {
    DiffOptions options;
    options.detectMoves = false;
    EXPECT_EQ(postProcessSemanticLines(cutAndPasted(), options), cutAndPasted());
}

TEST(SemanticPostProcessing, APartlyMovedDeclarationKeepsItsHeader) {
    DiffRows rows = cutAndPasted();
    rows[7].rightContent = u"} // changed"_s;
    const QStringList result = rowTexts(postProcessSemanticLines(rows, DiffOptions()));
    EXPECT_EQ(result[0], u"[removed f fn] #1"_s);
    EXPECT_EQ(result[1], u"moved 1/- #1 ^1"_s);
    EXPECT_EQ(result[3], u"removed 3/- #1"_s);
}

TEST(SemanticPostProcessing, EachAddedLinePairsWithTheEarliestUnpairedRemovedOne) {
    const DiffRows rows = {text(1, std::nullopt, u"x"_s, DiffStatus::removed),
                           text(2, std::nullopt, u"x"_s, DiffStatus::removed),
                           text(std::nullopt, 1, u"x"_s, DiffStatus::added),
                           text(std::nullopt, 2, u" x"_s, DiffStatus::added)};
    EXPECT_EQ(
        rowTexts(pairMovedLinesByHash(rows)),
        QStringList({u"moved 1/- ^1"_s, u"removed 2/-"_s, u"moved -/1 ^1"_s, u"added -/2"_s}));
    EXPECT_EQ(markMovedDeclarationHeaders(rows), rows); // no header: unchanged
}

TEST(SemanticPostProcessing, MovedIdsContinueAfterTheLargestPresent) {
    // A plain line diff (files without declarations) already numbers its moved
    // blocks; pairs found here must not reuse those numbers.
    DiffRows rows = {text(1, std::nullopt, u"a"_s, DiffStatus::moved),
                     text(2, std::nullopt, u"b"_s, DiffStatus::removed),
                     text(std::nullopt, 1, u"b"_s, DiffStatus::added),
                     text(std::nullopt, 2, u"a"_s, DiffStatus::moved)};
    rows[0].movedBlockId = 3;
    rows[3].movedBlockId = 3;
    const DiffRows result = pairMovedLinesByHash(rows);
    EXPECT_EQ(result[1].movedBlockId, 4);
    EXPECT_EQ(result[2].movedBlockId, 4);
    EXPECT_EQ(result[0].movedBlockId, 3);
}

TEST(SemanticPostProcessing, QueuesOfDifferentTextsPairIndependentlyInOrder) {
    struct Case {
        const char* name;
        DiffRows rows;
        QStringList expected;
    };
    const DiffLine removedX1 = text(1, std::nullopt, u"x"_s, DiffStatus::removed);
    const DiffLine removedY2 = text(2, std::nullopt, u"y"_s, DiffStatus::removed);
    const DiffLine removedX3 = text(3, std::nullopt, u"x"_s, DiffStatus::removed);
    const Case cases[] = {
        {"interleaved texts keep their own order",
         {removedX1, removedY2, removedX3, text(std::nullopt, 1, u"y"_s, DiffStatus::added),
          text(std::nullopt, 2, u"x"_s, DiffStatus::added),
          text(std::nullopt, 3, u"x"_s, DiffStatus::added),
          text(std::nullopt, 4, u"x"_s, DiffStatus::added)},
         {u"moved 1/- ^2"_s, u"moved 2/- ^1"_s, u"moved 3/- ^3"_s, u"moved -/1 ^1"_s,
          u"moved -/2 ^2"_s, u"moved -/3 ^3"_s, u"added -/4"_s}},
        {"an added row before the removed one pairs too",
         {text(std::nullopt, 1, u"x"_s, DiffStatus::added), removedX1},
         {u"moved -/1 ^1"_s, u"moved 1/- ^1"_s}},
        {"a drained queue takes no later removed row of another text",
         {removedX1, text(std::nullopt, 1, u"x"_s, DiffStatus::added),
          text(std::nullopt, 2, u"x"_s, DiffStatus::added), removedY2},
         {u"moved 1/- ^1"_s, u"moved -/1 ^1"_s, u"added -/2"_s, u"removed 2/-"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowTexts(pairMovedLinesByHash(c.rows)), c.expected) << c.name;
}

// Many texts, some alike but for one code unit or their length (an empty
// one too), so that the lookup must tell them apart by content: each added
// row pairs with the removed row of its own text only, and a text removed
// but never added stays removed.
TEST(SemanticPostProcessing, NearlyEqualTextsPairOnlyWithTheirOwn) {
    QStringList texts = {QString(), u"\0"_s,   u"x"_s,    u"x\0"_s,   u"xy"_s,
                         u"yx"_s,   u"abcd"_s, u"abce"_s, u"abcde"_s, u"abcdf"_s};
    for (int i = 0; i < 300; ++i)
        texts.append(u"    total += %1;"_s.arg(i));
    DiffRows rows;
    for (int i = 0; i < texts.size(); ++i)
        rows.push_back(text(i + 1, std::nullopt, texts[i], DiffStatus::removed));
    // Added in reverse order, all but the first text.
    for (qsizetype i = texts.size() - 1; i >= 1; --i)
        rows.push_back(text(std::nullopt, static_cast<int>(texts.size() - i),
                            texts[static_cast<int>(i)], DiffStatus::added));
    const DiffRows result = pairMovedLinesByHash(rows);
    const auto n = static_cast<std::size_t>(texts.size());
    EXPECT_EQ(result[0].status, DiffStatus::removed);
    for (std::size_t i = 1; i < n; ++i) {
        const DiffLine& removed = result[i];
        const DiffLine& added = result[n + (n - 1 - i)];
        ASSERT_EQ(removed.status, DiffStatus::moved) << i;
        ASSERT_EQ(added.status, DiffStatus::moved) << i;
        EXPECT_EQ(removed.movedBlockId, added.movedBlockId) << i;
        EXPECT_EQ(*removed.leftContent, *added.rightContent) << i;
    }
}

TEST(SemanticPostProcessing, HeaderDecisionsFollowTheGroupsMembers) {
    // Group 1: a row without content comes first, so the block counts as a
    // right-side one though its moved row is on the left; its header stands
    // after its rows. Group 2: one row with content is not moved. Group 0 is
    // no block number.
    DiffLine blank;
    blank.groupId = 1;
    DiffRows rows = {blank,
                     text(1, std::nullopt, u"a"_s, DiffStatus::moved, 1),
                     header("f", DiffStatus::removed, 1),
                     text(std::nullopt, 5, u"b"_s, DiffStatus::added, 2),
                     text(std::nullopt, 6, u"a"_s, DiffStatus::moved, 2),
                     header("g", DiffStatus::added, 2),
                     header("h", DiffStatus::added, 0),
                     text(std::nullopt, 7, u"a"_s, DiffStatus::moved, 0)};
    for (const int i : {1, 4, 7})
        rows[static_cast<std::size_t>(i)].movedBlockId = 1;
    const DiffRows result = markMovedDeclarationHeaders(rows);
    EXPECT_EQ(rowText(result[2]), u"[moved f fn <1] #1"_s);
    EXPECT_EQ(result[5], rows[5]);
    EXPECT_EQ(result[6], rows[6]);
}

// The header pass reads the rows as the pairing left them: a header row that
// paired as a moved line heads nothing, a counterpart is the first row in row
// order that holds the id (wherever the pair was found), and a row whose old
// id the pairing replaced no longer counts for that id.
TEST(SemanticPostProcessing, HeadersFollowTheRowsAsThePairingLeftThem) {
    struct Case {
        const char* name;
        DiffRows rows;
        QStringList expected;
    };
    DiffLine headerWithText = header("f", DiffStatus::removed, 1);
    headerWithText.leftLine = 1;
    headerWithText.leftContent = u"x"_s;
    DiffLine movedA = text(2, std::nullopt, u"a"_s, DiffStatus::moved, 1);
    movedA.movedBlockId = 3;
    DiffLine addedZ = text(std::nullopt, 6, u"z"_s, DiffStatus::added, 3);
    addedZ.movedBlockId = 3;
    DiffLine movedAgainA = text(std::nullopt, 8, u"a"_s, DiffStatus::moved, 4);
    movedAgainA.movedBlockId = 3;
    const Case cases[] = {
        {"a header that pairs is a moved line",
         {headerWithText, text(2, std::nullopt, u"y"_s, DiffStatus::removed, 1),
          header("g", DiffStatus::added, 2), text(std::nullopt, 1, u"x"_s, DiffStatus::added, 2),
          text(std::nullopt, 2, u"y"_s, DiffStatus::added, 2)},
         {u"moved 1/- #1 ^1"_s, u"moved 2/- #1 ^2"_s, u"[moved g fn <1] #2"_s, u"moved -/1 #2 ^1"_s,
          u"moved -/2 #2 ^2"_s}},
        {"the added row comes before its removed partner",
         {header("g", DiffStatus::added, 1), text(std::nullopt, 4, u"x"_s, DiffStatus::added, 1),
          header("f", DiffStatus::removed, 2),
          text(7, std::nullopt, u"x"_s, DiffStatus::removed, 2)},
         {u"[moved g fn <7] #1"_s, u"moved -/4 #1 ^1"_s, u"[moved f fn >4] #2"_s,
          u"moved 7/- #2 ^1"_s}},
        {"an id given anew no longer points at its old number",
         {header("f", DiffStatus::removed, 1), movedA,
          text(4, std::nullopt, u"z"_s, DiffStatus::removed, 2), addedZ, movedAgainA},
         {u"[moved f fn >8] #1"_s, u"moved 2/- #1 ^3"_s, u"moved 4/- #2 ^4"_s, u"moved -/6 #3 ^4"_s,
          u"moved -/8 #4 ^3"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowTexts(postProcessSemanticLines(c.rows, DiffOptions())), c.expected) << c.name;
}

std::vector<std::uint32_t> hashesOf(const QStringList& lines) {
    std::vector<std::uint32_t> hashes;
    for (const QString& line : lines)
        hashes.push_back(movedLineHash(line));
    return hashes;
}

// Lines hashed ahead stand for a row's own hashing only where the row holds
// that very line: the pairing is then as without them, and a row that holds
// another text than its line's pairs by its own.
TEST(SemanticPostProcessing, LinesHashedAheadPairAsTheRowsOwnTexts) {
    const QStringList leftLines{u"fn f() {"_s, u"  a();"_s, u"}"_s};
    QStringList rightLines(6, u"x();"_s);
    rightLines << leftLines;
    DiffRows rows = cutAndPasted();
    for (int i = 0; i < 3; ++i) {
        rows[static_cast<std::size_t>(1 + i)].leftContent = leftLines[i];
        rows[static_cast<std::size_t>(5 + i)].rightContent = rightLines[6 + i];
    }
    const QStringList plain = rowTexts(postProcessSemanticLines(rows, DiffOptions()));
    ASSERT_EQ(plain[1], u"moved 1/- #1 ^1"_s);
    const std::vector<std::uint32_t> leftHashes = hashesOf(leftLines);
    const std::vector<std::uint32_t> rightHashes = hashesOf(rightLines);
    EXPECT_EQ(rowTexts(postProcessSemanticLines(rows, DiffOptions(), {&leftLines, leftHashes},
                                                {&rightLines, rightHashes})),
              plain);
    // Lines other than the rows' texts, and hashes for fewer lines than
    // the rows name.
    const QStringList otherLeft{u"a"_s, u"b"_s, u"c"_s};
    const std::vector<std::uint32_t> otherHashes = hashesOf(otherLeft);
    EXPECT_EQ(rowTexts(postProcessSemanticLines(rows, DiffOptions(), {&otherLeft, otherHashes},
                                                {&rightLines, {rightHashes.data(), 7}})),
              plain);
}

} // namespace
} // namespace kestrany
