/*
 * Reduces the hunks of a text comparison to the page pairs worth stepping through, in one pass
 * over the hunks followed by a sort.
 */
#include "views/pdf/pdf_differing_pages.h"

#include <algorithm>

namespace kestrany {

std::vector<PdfPagePair> collectDifferingPages(const std::vector<PdfDiffHunk>& hunks) {
    std::vector<PdfPagePair> pairs;
    for (const PdfDiffHunk& hunk : hunks) {
        const PdfTextLine* firstLeft = hunk.leftLines.empty() ? nullptr : &hunk.leftLines.front();
        const PdfTextLine* firstRight =
            hunk.rightLines.empty() ? nullptr : &hunk.rightLines.front();
        if (!firstLeft && !firstRight)
            continue;
        // A one-sided hunk lends its page to both sides: with right lines only, the first on page
        // index 4, the pair is 4 and 4.
        const int left = (firstLeft ? firstLeft : firstRight)->pageIndex;
        const int right = (firstRight ? firstRight : firstLeft)->pageIndex;
        const PdfPagePair pair{std::clamp(left, 0, kMaxPairPage),
                               std::clamp(right, 0, kMaxPairPage)};
        // Compared after clamping and against the whole list, since equal pairs need not come from
        // neighbouring hunks.
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
            pairs.push_back(pair);
    }
    // Only the left page is compared, so (3,1), (2,5), (2,4) become (2,5), (2,4), (3,1).
    std::stable_sort(pairs.begin(), pairs.end(), [](const PdfPagePair& a, const PdfPagePair& b) {
        return a.leftPage < b.leftPage;
    });
    return pairs;
}

} // namespace kestrany
