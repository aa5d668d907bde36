#pragma once

// Positional byte comparison in fixed rows: no search for inserted bytes.

#include "diff/diff_types.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace kestrany {

inline constexpr int kDefaultBytesPerRow = 8;

struct ByteDiffRow {
    std::optional<qint64> leftOffset;
    std::optional<qint64> rightOffset;
    std::optional<QByteArray> leftBytes;
    std::optional<QByteArray> rightBytes;
    DiffStatus status = DiffStatus::same;
    std::optional<std::vector<bool>> diffMask; // modified rows only; length of the longer row
    friend bool operator==(const ByteDiffRow&, const ByteDiffRow&) = default;
};

struct ByteDiffRun {
    int start = 0;
    int end = 0;
    friend bool operator==(const ByteDiffRun&, const ByteDiffRun&) = default;
};

std::vector<ByteDiffRow> diffBytes(const QByteArray& left, const QByteArray& right,
                                   int bytesPerRow = kDefaultBytesPerRow);
std::vector<ByteDiffRun> diffRuns(const std::vector<ByteDiffRow>& rows);
bool byteListsEqual(const QByteArray& left, const QByteArray& right);

} // namespace kestrany
