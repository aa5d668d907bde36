#pragma once

// The page pairs that hold changes, which the toolbar's arrows and F7 step
// through.

#include "pdf/text/pdf_text_blocks.h"

#include <vector>

namespace kestrany {

struct PdfPagePair {
    int leftPage = 0; // 0-based
    int rightPage = 0;
    friend bool operator==(const PdfPagePair&, const PdfPagePair&) = default;
};

inline constexpr int kMaxPairPage = 999999;

// For every hunk: the page of its first left line (of its first right line when
// it has none) and the page of its first right line (else of its first left
// line), both clamped to 0..999999; each pair once; sorted by the left page,
// pairs of one left page in the order of their hunks. Hunks without lines are
// skipped.
std::vector<PdfPagePair> collectDifferingPages(const std::vector<PdfDiffHunk>& hunks);

} // namespace kestrany
