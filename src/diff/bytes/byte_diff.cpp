/*
 * Compares two byte arrays position by position: both are cut at the same offsets, so one inserted
 * byte shifts all that follow and marks those rows modified unless the shifted bytes happen to
 * match. The resulting rows, in offset order, feed the grouping of changes into runs, which reads
 * nothing but their status. No state is kept between calls.
 */
#include "diff/bytes/byte_diff.h"

#include <algorithm>

namespace kestrany {

namespace {

// Rounds up, so a partial last row counts: 17 bytes at 8 per row give 24 / 8 = 3, and 0 bytes give
// 0.
qsizetype rowCount(qsizetype size, int bytesPerRow) {
    return (size + bytesPerRow - 1) / bytesPerRow;
}

} // namespace

std::vector<ByteDiffRow> diffBytes(const QByteArray& left, const QByteArray& right,
                                   int bytesPerRow) {
    std::vector<ByteDiffRow> rows;
    // A row width below one cannot cut anything into rows (and would never end).
    if (bytesPerRow < 1)
        return rows;
    const qsizetype leftRows = rowCount(left.size(), bytesPerRow);
    const qsizetype rightRows = rowCount(right.size(), bytesPerRow);
    const qsizetype total = std::max(leftRows, rightRows);
    rows.reserve(static_cast<size_t>(total));
    for (qsizetype i = 0; i < total; ++i) {
        const qint64 offset = static_cast<qint64>(i) * bytesPerRow;
        ByteDiffRow row;
        if (i < leftRows) {
            row.leftOffset = offset;
            // mid() stops at the end of the array, so the last row may be shorter.
            row.leftBytes = left.mid(offset, bytesPerRow);
        }
        if (i < rightRows) {
            row.rightOffset = offset;
            row.rightBytes = right.mid(offset, bytesPerRow);
        }
        if (!row.leftBytes) {
            row.status = DiffStatus::added;
        } else if (!row.rightBytes) {
            row.status = DiffStatus::removed;
        } else if (*row.leftBytes == *row.rightBytes) {
            row.status = DiffStatus::same;
        } else {
            row.status = DiffStatus::modified;
            const QByteArray& l = *row.leftBytes;
            const QByteArray& r = *row.rightBytes;
            const qsizetype width = std::max(l.size(), r.size());
            std::vector<bool> mask(static_cast<size_t>(width));
            // Positions past the shorter row count as different: AB against ABC gives 0, 0, 1.
            for (qsizetype k = 0; k < width; ++k)
                mask[static_cast<size_t>(k)] = k >= l.size() || k >= r.size() || l[k] != r[k];
            row.diffMask = std::move(mask);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Runs are half-open row ranges that mix statuses: same, modified, added, same gives {1, 3}.
std::vector<ByteDiffRun> diffRuns(const std::vector<ByteDiffRow>& rows) {
    std::vector<ByteDiffRun> runs;
    const int count = static_cast<int>(rows.size());
    int i = 0;
    while (i < count) {
        if (rows[static_cast<size_t>(i)].status == DiffStatus::same) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < count && rows[static_cast<size_t>(i)].status != DiffStatus::same)
            ++i;
        runs.push_back({start, i});
    }
    return runs;
}

bool byteListsEqual(const QByteArray& left, const QByteArray& right) {
    // Sizes go first because std::equal reads as many right bytes as left has.
    return left.size() == right.size() &&
           std::equal(left.constBegin(), left.constEnd(), right.constBegin());
}

} // namespace kestrany
