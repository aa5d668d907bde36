#pragma once

// The line diff's answer as runs of rows over line indices, for callers that
// write a large result straight from the lines (the command line) rather than
// hold a DiffLine per row. The rows are exactly those dispatchLineDiff gives
// for the same lines and options (without a semantic branch); materialize()
// builds them.

#include "diff/diff_types.h"
#include "diff/line_texts.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestrany {

// `count` consecutive rows of one status. Indices are 0-based; a side the rows
// do not have is -1. same and modified rows have both sides and advance both;
// removed rows, and moved rows of a removed block, have the left side only;
// added rows, and moved rows of an added block, the right side only.
struct RowRun {
    DiffStatus status = DiffStatus::same;
    int left = -1;  // the first row's left index
    int right = -1; // the first row's right index
    int count = 0;
    int movedBlockId = 0; // moved runs only: the pair's id, from 1
    friend bool operator==(const RowRun&, const RowRun&) = default;

    bool hasLeft() const { return left >= 0; }
    bool hasRight() const { return right >= 0; }
};

struct CompactRows {
    // In row order; neighbours that could be one run are one run.
    std::vector<RowRun> runs;

    // Rows per status, indexed by DiffStatus.
    std::array<qint64, 5> counts() const;
    bool allSame() const;
    // The DiffLine rows, with contents from the two sides.
    DiffRows materialize(const LineTexts& left, const LineTexts& right) const;
};

// What dispatchLineDiff does on its whole-file path without a semantic branch
// (normalise, intern, trim the common head and tail, the chosen algorithm,
// pairing, moved blocks), over lines held as LineTexts. Anchors are not read:
// a caller with anchors uses computeLineDiff.
CompactRows compactLineDiff(const LineTexts& left, const LineTexts& right,
                            const DiffOptions& options);

} // namespace kestrany
