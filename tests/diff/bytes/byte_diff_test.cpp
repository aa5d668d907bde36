/*
 * Checks that diffBytes compares two byte arrays position by position in rows of a fixed width,
 * without looking for shifted content. Several cases build their inputs with sequence, pass the
 * rows through expectWellFormed and then check what is special to that case. diffRuns and
 * byteListsEqual are tested beside it, and the row-width test ties the three together: there are
 * no differing runs exactly when the arrays are equal.
 */
#include "diff/bytes/byte_diff.h"

#include <gtest/gtest.h>

using namespace kestrany;

namespace {

// Byte i is (from + i) modulo 256, so neighbours differ and a shift by one shows at every
// position. sequence(0, 300) runs from 0 to 255 and then from 0 to 43.
QByteArray sequence(int from, int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((from + i) & 0xFF));
    return bytes;
}

// Invariants every row list must keep, whatever the inputs.
void expectWellFormed(const std::vector<ByteDiffRow>& rows, const QByteArray& left,
                      const QByteArray& right, int bytesPerRow) {
    // Rounds up: 9 bytes at width 8 take (9 + 7) / 8 = 2 rows, and an empty side takes none. The
    // width must be positive here, so zero and negative widths are tested without this helper.
    const qsizetype leftRows = (left.size() + bytesPerRow - 1) / bytesPerRow;
    const qsizetype rightRows = (right.size() + bytesPerRow - 1) / bytesPerRow;
    // A failed ASSERT leaves this helper but not the calling test, so callers that index the rows
    // assert the size again.
    ASSERT_EQ(static_cast<qsizetype>(rows.size()), std::max(leftRows, rightRows));
    QByteArray leftJoined;
    QByteArray rightJoined;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ByteDiffRow& row = rows[i];
        // One offset serves both sides because rows are never realigned: row 2 at width 8 starts
        // at byte 16 on whichever side is present.
        const qint64 offset = static_cast<qint64>(i) * bytesPerRow;
        EXPECT_EQ(row.leftOffset.has_value(), row.leftBytes.has_value());
        EXPECT_EQ(row.rightOffset.has_value(), row.rightBytes.has_value());
        if (row.leftOffset) {
            EXPECT_EQ(*row.leftOffset, offset);
        }
        if (row.rightOffset) {
            EXPECT_EQ(*row.rightOffset, offset);
        }
        if (row.leftBytes)
            leftJoined += *row.leftBytes;
        if (row.rightBytes)
            rightJoined += *row.rightBytes;
        EXPECT_EQ(row.diffMask.has_value(), row.status == DiffStatus::modified);
        EXPECT_NE(row.status, DiffStatus::moved);
    }
    // Joining the pieces in row order shows that no byte is lost, repeated or moved to another
    // row.
    EXPECT_EQ(leftJoined, left);
    EXPECT_EQ(rightJoined, right);
}

TEST(DiffBytesTest, TwoEmptyInputs) {
    EXPECT_TRUE(diffBytes({}, {}).empty());
    EXPECT_TRUE(diffRuns({}).empty());
    EXPECT_TRUE(byteListsEqual({}, {}));
}

TEST(DiffBytesTest, EmptyLeftGivesAddedRowsWithoutLeftOffsets) {
    const QByteArray right = sequence(0, 20);
    const std::vector<ByteDiffRow> rows = diffBytes({}, right);
    // The 8 must match the default width of diffBytes, since the call above passes none.
    expectWellFormed(rows, {}, right, 8);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].status, DiffStatus::added);
        EXPECT_EQ(rows[i].rightOffset, static_cast<qint64>(8 * i));
        EXPECT_FALSE(rows[i].leftOffset.has_value());
    }
    // 20 bytes split as 8 + 8 + 4, and the short last row is not padded.
    EXPECT_EQ(rows[2].rightBytes->size(), 4);
}

TEST(DiffBytesTest, EmptyRightGivesRemovedRows) {
    const QByteArray left = sequence(0, 9);
    const std::vector<ByteDiffRow> rows = diffBytes(left, {});
    expectWellFormed(rows, left, {}, 8);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, DiffStatus::removed);
    EXPECT_EQ(rows[1].status, DiffStatus::removed);
    EXPECT_EQ(rows[1].leftBytes, sequence(8, 1));
}

TEST(DiffBytesTest, ShorterLastRowIsModifiedWithMaskOverTheLongerRow) {
    const QByteArray left = sequence(0, 10);
    const QByteArray right = sequence(0, 12);
    const std::vector<ByteDiffRow> rows = diffBytes(left, right);
    expectWellFormed(rows, left, right, 8);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, DiffStatus::same);
    EXPECT_EQ(rows[1].status, DiffStatus::modified);
    EXPECT_EQ(rows[1].leftBytes->size(), 2);
    EXPECT_EQ(rows[1].rightBytes->size(), 4);
    // The mask is as long as the longer side: bytes 8 and 9 agree, while 10 and 11 exist only on
    // the right and count as different.
    EXPECT_EQ(rows[1].diffMask, (std::vector<bool>{false, false, true, true}));
    EXPECT_FALSE(byteListsEqual(left, right));
}

TEST(DiffBytesTest, OneDifferingByteMarksExactlyThatPosition) {
    const QByteArray left = sequence(0, 16);
    QByteArray right = left;
    // Index 11 is position 3 of row 1 (11 = 8 + 3), where 0xEE replaces 0x0B.
    right[11] = char(0xEE);
    const std::vector<ByteDiffRow> rows = diffBytes(left, right);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, DiffStatus::same);
    EXPECT_FALSE(rows[0].diffMask.has_value());
    ASSERT_EQ(rows[1].status, DiffStatus::modified);
    std::vector<bool> expected(8, false);
    expected[3] = true;
    EXPECT_EQ(rows[1].diffMask, expected);
    EXPECT_FALSE(byteListsEqual(left, right));
}

TEST(DiffBytesTest, AnInsertedByteIsNotRealigned) {
    const QByteArray left = sequence(0, 100);
    // Position 0 holds 0x7F against 0, and each later position i holds i - 1 against i, so no row
    // can be the same at any width.
    const QByteArray right = char(0x7F) + left;
    for (int width : {8, 16, 32}) {
        SCOPED_TRACE(width);
        const std::vector<ByteDiffRow> rows = diffBytes(left, right, width);
        expectWellFormed(rows, left, right, width);
        for (const ByteDiffRow& row : rows)
            EXPECT_NE(row.status, DiffStatus::same);
    }
    EXPECT_FALSE(byteListsEqual(left, right));
}

TEST(DiffBytesTest, RowWidthsAgreeOnIdentity) {
    const QByteArray same = sequence(3, 77);
    QByteArray changed = same;
    // The last byte was 3 + 76 = 79, so the change falls in the final row: the 77th at width 1,
    // the only one at width 1000.
    changed[76] = 0;
    for (const QByteArray& right : {same, changed}) {
        const bool identical = byteListsEqual(same, right);
        for (int width : {1, 8, 16, 32, 1000}) {
            SCOPED_TRACE(width);
            const std::vector<ByteDiffRow> rows = diffBytes(same, right, width);
            expectWellFormed(rows, same, right, width);
            EXPECT_EQ(diffRuns(rows).empty(), identical);
        }
    }
}

TEST(DiffBytesTest, ANonPositiveRowWidthGivesNoRows) {
    EXPECT_TRUE(diffBytes(sequence(0, 5), sequence(1, 5), 0).empty());
    EXPECT_TRUE(diffBytes(sequence(0, 5), sequence(1, 5), -8).empty());
}

// Runs are half-open row ranges: differing rows 1 and 2 give {1, 3}. A run that reaches the last
// row must still be closed, as {0, 2} shows.
TEST(DiffRunsTest, Table) {
    const struct {
        std::vector<DiffStatus> statuses;
        std::vector<ByteDiffRun> expected;
    } cases[] = {
        {{DiffStatus::same, DiffStatus::modified, DiffStatus::modified, DiffStatus::same,
          DiffStatus::added},
         {{1, 3}, {4, 5}}},
        {{DiffStatus::same, DiffStatus::same}, {}},
        {{DiffStatus::removed, DiffStatus::removed}, {{0, 2}}},
        {{DiffStatus::added, DiffStatus::same, DiffStatus::modified}, {{0, 1}, {2, 3}}},
    };
    for (const auto& c : cases) {
        std::vector<ByteDiffRow> rows;
        for (DiffStatus status : c.statuses) {
            // Only the status is filled in, so the runs have to come from it alone, without
            // offsets, bytes or masks.
            ByteDiffRow row;
            row.status = status;
            rows.push_back(row);
        }
        EXPECT_EQ(diffRuns(rows), c.expected);
    }
}

TEST(ByteListsEqualTest, LengthAndEveryByte) {
    EXPECT_TRUE(byteListsEqual(sequence(0, 300), sequence(0, 300)));
    EXPECT_FALSE(byteListsEqual(sequence(0, 300), sequence(0, 299)));
    // The explicit length keeps the bytes after the zero, which is where the two arrays differ; a
    // comparison that stopped at the zero would call them equal.
    EXPECT_FALSE(byteListsEqual(QByteArray("a\0b", 3), QByteArray("a\0c", 3)));
    EXPECT_FALSE(byteListsEqual(QByteArray(), QByteArray(1, '\0')));
}

} // namespace
