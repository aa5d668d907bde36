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

namespace detail {

// histogramDiff (or patienceDiff) of the whole of a and b, which are the part
// that differs of two longer inputs of `workLines` lines in all: the bound on
// the anchor work is that of the longer inputs, so the script is the one the
// public entries give for those inputs over this part, shifted to 0.
EditScript anchoredMiddleDiff(std::span<const uint32_t> a, std::span<const uint32_t> b,
                              bool histogram, long long workLines);

} // namespace detail

EditScript fallbackSliceDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, int aLo,
                             int aHi, int bLo, int bHi);

} // namespace kestrany
