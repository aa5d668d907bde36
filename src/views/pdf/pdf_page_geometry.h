#pragma once

// What the rendered comparison derives from a PdfCompareResult once per
// result: the rectangles of changed lines per page, the scroll anchors that
// pair positions of the left column with positions of the right one, and the
// page geometry of a column (page units, y down, 8 above the first page and
// between pages).

#include "pdf/text/pdf_text_blocks.h"

#include <QHash>
#include <QRectF>
#include <vector>

namespace kestrany {

struct PdfCompareResult;

// Page index → rectangles in page units from the page's top-left corner.
using PdfPageBoxes = QHash<int, std::vector<QRectF>>;

struct PdfChangeBoxes {
    PdfPageBoxes left;
    PdfPageBoxes right;
};

// Every line of every hunk except those flagged unchanged (a line beyond its
// flag list counts as changed), under its page.
PdfChangeBoxes buildHighlightBoxes(const std::vector<PdfDiffHunk>& hunks);

// A page past the end of the size list.
inline constexpr PdfPageSize kDefaultPageSize{595, 842};
// Without any sizes every page counts this much, its gap included.
inline constexpr double kUnsizedPageSpan = 850;

PdfPageSize pageSizeAt(const std::vector<PdfPageSize>& sizes, int index);
// The tops of pageCount pages: 8, then top + height + 8 (pages past the size
// list 595 × 842).
std::vector<double> pageTopsOf(const std::vector<PdfPageSize>& sizes, int pageCount);
// 8 + Σ (height + 8); 850 × count + 8 without sizes.
double contentHeightOf(const std::vector<PdfPageSize>& sizes, int pageCount);
// The widest page, 595 when none is wider than 0.
double widestPageWidth(const std::vector<PdfPageSize>& sizes, int pageCount);

// A pair of content positions (page units) that show corresponding material.
struct ScrollAnchor {
    double leftY = 0;
    double rightY = 0;
    friend bool operator==(const ScrollAnchor&, const ScrollAnchor&) = default;
};

// (0, 0) first, the page tops of each hunk's first left and right lines (each
// page pair once), the two content ends last; sorted by the left positions.
std::vector<ScrollAnchor> computeScrollAnchors(const PdfCompareResult& result);
// Piecewise linear between consecutive anchors; before the first and after
// the last the end anchors' values; y itself with fewer than two anchors.
double mapLeftOffsetToRight(const std::vector<ScrollAnchor>& anchors, double y);
// The same from right to left, over the anchors sorted by their right
// positions (the list itself is sorted by the left ones).
double mapRightOffsetToLeft(const std::vector<ScrollAnchor>& anchors, double y);

// The 1-based page at content position y; a position in the gap below a page
// belongs to the next page.
int pageNumberAtOffset(const std::vector<PdfPageSize>& sizes, int pageCount, double y);

} // namespace kestrany
