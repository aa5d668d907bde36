#pragma once

// Patience and histogram diffs: anchor on lines rare on both sides, keep the
// longest run of anchors in the same order, recurse into the gaps, and hand
// slices without anchors to Myers. All emitted indices are absolute.

#include "diff/diff_types.h"

#include <span>
#include <utility>
#include <vector>

namespace kestrany {

EditScript patienceDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, int aLo, int aHi,
                        int bLo, int bHi);
EditScript histogramDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, int aLo, int aHi,
                         int bLo, int bHi);

// Longest subsequence of candidates whose right positions strictly increase.
std::vector<std::pair<int, int>> longestIncreasingPairs(const std::vector<int>& leftPositions,
                                                        const std::vector<int>& rightPositions);

EditScript fallbackSliceDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, int aLo,
                             int aHi, int bLo, int bHi);

} // namespace kestrany
