/*
 * Lays out a vertical column of pages in page units and relates the two columns of a comparison to
 * each other. Page tops and content heights come from adding up page heights and gaps, with
 * default sizes standing in where the size list is short or empty. computeScrollAnchors pairs
 * those tops for hunks that have lines on both sides, and the two mapping functions interpolate
 * between the pairs. The functions keep no state: results depend on the arguments alone, so they
 * can be recomputed whenever sizes or hunks change.
 */
#include "views/pdf/pdf_page_geometry.h"

#include "pdf/text/pdf_text_compare.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kestrany {

namespace {

constexpr double kGap = 8;

QRectF rectOf(const PdfTextRect& r) {
    return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
}

void addLines(PdfPageBoxes& boxes, const std::vector<PdfTextLine>& lines,
              const std::vector<bool>& changed) {
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k < changed.size() && !changed[k])
            continue;
        // The hash creates a page's list with its first changed line, so a page without changes
        // has no entry.
        boxes[lines[k].pageIndex].push_back(rectOf(lines[k].bounds));
    }
}

// key and value pick leftY or rightY.
template <typename Key, typename Value>
double interpolate(const std::vector<ScrollAnchor>& anchors, Key key, Value value, double y) {
    // Two anchors are the least that form a segment; this also keeps size() - 2 below from
    // wrapping round.
    if (anchors.size() < 2)
        return y;
    if (y <= key(anchors.front()))
        return value(anchors.front());
    if (y >= key(anchors.back()))
        return value(anchors.back());
    // Finds the first segment whose upper key lies above y; the anchors must be sorted by key.
    // With keys 0, 8, 858, 1708 and y = 900, mid is 1, 900 is not below 858, so lo becomes 2: the
    // segment 858 to 1708.
    size_t lo = 0, hi = anchors.size() - 2;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (y < key(anchors[mid + 1]))
            hi = mid;
        else
            lo = mid + 1;
    }
    const ScrollAnchor& a = anchors[lo];
    const ScrollAnchor& b = anchors[lo + 1];
    // Guards the division below against a segment of zero length.
    if (key(a) == key(b))
        return value(a);
    // Between (8, 8) and (858, 1708), y = 433 is halfway and gives 8 + 0.5 * 1700 = 858.
    return value(a) + (y - key(a)) / (key(b) - key(a)) * (value(b) - value(a));
}

} // namespace

PdfChangeBoxes buildHighlightBoxes(const std::vector<PdfDiffHunk>& hunks) {
    PdfChangeBoxes boxes;
    for (const PdfDiffHunk& hunk : hunks) {
        addLines(boxes.left, hunk.leftLines, hunk.leftChanged);
        addLines(boxes.right, hunk.rightLines, hunk.rightChanged);
    }
    return boxes;
}

PdfPageSize pageSizeAt(const std::vector<PdfPageSize>& sizes, int index) {
    return index >= 0 && index < int(sizes.size()) ? sizes[size_t(index)] : kDefaultPageSize;
}

std::vector<double> pageTopsOf(const std::vector<PdfPageSize>& sizes, int pageCount) {
    std::vector<double> tops;
    tops.reserve(size_t(std::max(0, pageCount)));
    double y = kGap;
    // Three pages 842 high start at 8, 858 and 1708.
    for (int i = 0; i < pageCount; ++i) {
        tops.push_back(y);
        y += pageSizeAt(sizes, i).height + kGap;
    }
    return tops;
}

double contentHeightOf(const std::vector<PdfPageSize>& sizes, int pageCount) {
    // Three unsized pages give 850 * 3 + 8 = 2558, the same as three pages of the default height
    // with their gaps.
    if (sizes.empty())
        return kUnsizedPageSpan * std::max(0, pageCount) + kGap;
    double y = kGap;
    for (int i = 0; i < pageCount; ++i)
        y += pageSizeAt(sizes, i).height + kGap;
    return y;
}

double widestPageWidth(const std::vector<PdfPageSize>& sizes, int pageCount) {
    double widest = 0;
    for (int i = 0; i < pageCount; ++i)
        widest = std::max(widest, pageSizeAt(sizes, i).width);
    return widest > 0 ? widest : kDefaultPageSize.width;
}

namespace {

// Page tops of one side as the anchors see them: without sizes every page
// spans 850.
std::vector<double> anchorTops(const std::vector<PdfPageSize>& sizes, int pageCount) {
    if (!sizes.empty())
        return pageTopsOf(sizes, pageCount);
    std::vector<double> tops;
    for (int i = 0; i < pageCount; ++i)
        tops.push_back(i * kUnsizedPageSpan + kGap);
    return tops;
}

// Limits a page outside the list to the nearest existing one, so a hunk's page index can't read
// past the tops; a side without pages gives 0.
double topOf(const std::vector<double>& tops, int page) {
    if (tops.empty())
        return 0;
    return tops[size_t(std::clamp(page, 0, int(tops.size()) - 1))];
}

} // namespace

std::vector<ScrollAnchor> computeScrollAnchors(const PdfCompareResult& result) {
    const std::vector<double> leftTops = anchorTops(result.leftPageSizes, result.leftPageCount);
    const std::vector<double> rightTops = anchorTops(result.rightPageSizes, result.rightPageCount);
    std::vector<ScrollAnchor> anchors;
    std::set<std::pair<int, int>> seen;
    for (const PdfDiffHunk& hunk : result.hunks) {
        // A pure insertion or deletion has no counterpart on the other side to pair with.
        if (hunk.leftLines.empty() || hunk.rightLines.empty())
            continue;
        const int left = hunk.leftLines.front().pageIndex;
        const int right = hunk.rightLines.front().pageIndex;
        if (!seen.insert({left, right}).second)
            continue;
        anchors.push_back({topOf(leftTops, left), topOf(rightTops, right)});
    }
    // Makes front() and back() below valid when no hunk gave a pair.
    if (anchors.empty())
        anchors.push_back({0, 0});
    // Interpolation needs ascending left positions; the stable sort leaves anchors with equal ones
    // in hunk order.
    std::stable_sort(
        anchors.begin(), anchors.end(),
        [](const ScrollAnchor& a, const ScrollAnchor& b) { return a.leftY < b.leftY; });
    if (anchors.front().leftY > 0 || anchors.front().rightY > 0)
        anchors.insert(anchors.begin(), ScrollAnchor{0, 0});
    const double leftEnd = contentHeightOf(result.leftPageSizes, result.leftPageCount);
    const double rightEnd = contentHeightOf(result.rightPageSizes, result.rightPageCount);
    // Added after the sort, which holds because the content end lies below the page tops.
    if (anchors.back().leftY < leftEnd || anchors.back().rightY < rightEnd)
        anchors.push_back({leftEnd, rightEnd});
    return anchors;
}

double mapLeftOffsetToRight(const std::vector<ScrollAnchor>& anchors, double y) {
    return interpolate(
        anchors, [](const ScrollAnchor& a) { return a.leftY; },
        [](const ScrollAnchor& a) { return a.rightY; }, y);
}

double mapRightOffsetToLeft(const std::vector<ScrollAnchor>& anchors, double y) {
    // Where the right positions of successive anchors go down, a search over
    // the list in its left order would land in an arbitrary segment.
    std::vector<ScrollAnchor> byRight = anchors;
    std::stable_sort(
        byRight.begin(), byRight.end(),
        [](const ScrollAnchor& a, const ScrollAnchor& b) { return a.rightY < b.rightY; });
    return interpolate(
        byRight, [](const ScrollAnchor& a) { return a.rightY; },
        [](const ScrollAnchor& a) { return a.leftY; }, y);
}

int pageNumberAtOffset(const std::vector<PdfPageSize>& sizes, int pageCount, double y) {
    const int last = std::max(1, pageCount);
    // At y = 852 the quotient is just over 1, so the page is 2; negative positions are raised to
    // page 1.
    if (sizes.empty()) {
        const double page = std::floor(y / kUnsizedPageSpan) + 1;
        return int(std::clamp(page, 1.0, double(last)));
    }
    double top = kGap;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Only the bottom edge is tested. With pages 842 high, the first ends at 850, so y = 851
        // fails here and then falls under page 2, whose top is 858.
        if (y < top + sizes[i].height)
            return std::clamp(int(i) + 1, 1, last);
        top += sizes[i].height + kGap;
    }
    return std::clamp(int(sizes.size()), 1, last);
}

} // namespace kestrany
