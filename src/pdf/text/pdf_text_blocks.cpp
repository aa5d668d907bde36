#include "pdf/text/pdf_text_blocks.h"

#include "diff/line_diff.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrany {

namespace {

bool isTrimmedSpace(QChar c) {
    return c.isSpace() || c.unicode() == 0xFEFF;
}

constexpr double kDefaultPageWidth = 595;
constexpr double kDefaultPageHeight = 842;
constexpr double kBlockLineGap = 10;
constexpr double kBlockSideGap = 25;
constexpr double kMinColumnGap = 15;
constexpr int kMinColumnBlocks = 3;
constexpr double kHeaderFooterMargin = 0.07;
constexpr int kGarbledSample = 400;
// A word space is about a quarter of an em (the line box is one em high);
// kerning moves pieces by a few hundredths.
constexpr double kWordJoinGap = 0.1;

// Geometry from hostile content can hold NaN (0 × an infinite operand); as 0
// it keeps the text and gives the sorts below a consistent order.
double ordered(double value) {
    return std::isnan(value) ? 0.0 : value;
}

// Two rectangles on one baseline that stand further apart than a word space
// would need: the producer made the gap by positioning (character or word
// spacing, a separate showing operation) instead of showing a space.
bool sameRow(const PdfTextRect& a, const PdfTextRect& b) {
    const double height = b.bottom - b.top;
    return height > 0 && std::abs(a.top - b.top) <= 0.05 * height &&
           std::abs(a.bottom - b.bottom) <= 0.05 * height;
}

bool wordGapBetween(const PdfTextRect& a, const PdfTextRect& b) {
    return sameRow(a, b) && b.left - a.right > kWordJoinGap * (b.bottom - b.top);
}

// Two rectangles on one row: they overlap vertically by at least half the
// smaller height (a raised footnote mark shares the row of its word).
bool sharesRow(const PdfTextRect& a, const PdfTextRect& b) {
    const double overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const double smaller = std::min(a.bottom - a.top, b.bottom - b.top);
    return smaller > 0 && overlap >= smaller / 2;
}

// Producers that kern set a word in pieces, each its own showing operation
// and so its own line ("The quick bro", "wn fox"). A piece that starts on the
// same row where the previous one ends, closer than a word space, goes on
// the same word in the block text: joined with a space, the text of every
// kerned word would differ from what the page reads.
bool continuesWord(const PdfTextLine& previous, const PdfTextLine& next) {
    if (!sharesRow(previous.bounds, next.bounds))
        return false;
    const double height = next.bounds.bottom - next.bounds.top;
    const double gap = next.bounds.left - previous.bounds.right;
    return gap >= -0.3 * height && gap <= kWordJoinGap * height;
}

// A line's text as the block reads it: with a space where its glyphs stand a
// word space apart without showing one (character spacing used as word
// spacing). The line itself keeps its text and one rectangle per code unit.
QString blockTextOf(const PdfTextLine& line) {
    if (line.charRects.size() != size_t(line.text.size()))
        return line.text;
    QString text;
    text.reserve(line.text.size() + 8);
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        if (i > 0 && !line.text[i - 1].isSpace() && !line.text[i].isSpace() &&
            wordGapBetween(line.charRects[size_t(i - 1)], line.charRects[size_t(i)]))
            text += QLatin1Char(' ');
        text += line.text[i];
    }
    return text;
}

// The way a page's text advances as the page is shown: to the right on an
// upright page, down or up on a page turned by a quarter, to the left on one
// turned upside down.
enum class TextDirection { right, down, left, up };

// By the majority of the lines of more than one character (the first and the
// last character's centres); upright unless another way clearly wins.
TextDirection textDirectionOf(const std::vector<PdfTextLine>& lines) {
    std::array<int, 4> votes{};
    for (const PdfTextLine& line : lines) {
        if (line.charRects.size() < 2)
            continue;
        const PdfTextRect& first = line.charRects.front();
        const PdfTextRect& last = line.charRects.back();
        const double dx = ordered((last.left + last.right - first.left - first.right) / 2);
        const double dy = ordered((last.top + last.bottom - first.top - first.bottom) / 2);
        if (dx == 0 && dy == 0)
            continue;
        if (std::abs(dx) >= std::abs(dy))
            ++votes[size_t(dx > 0 ? TextDirection::right : TextDirection::left)];
        else
            ++votes[size_t(dy > 0 ? TextDirection::down : TextDirection::up)];
    }
    size_t best = size_t(TextDirection::right);
    for (size_t direction = 0; direction < votes.size(); ++direction)
        if (votes[direction] > votes[best])
            best = direction;
    return TextDirection(best);
}

// Page coordinates turned so that the text reads left to right and its lines
// follow downward. A page turned a quarter clockwise shows the text's up to
// the right and its next line to the left: so x becomes the distance from the
// right edge. The turned page's width is the shown page's height.
class TextFrame {
  public:
    TextFrame(TextDirection direction, PdfPageSize shown) : direction_(direction), shown_(shown) {}

    PdfPageSize size() const {
        const bool quarter = direction_ == TextDirection::down || direction_ == TextDirection::up;
        return quarter ? PdfPageSize{shown_.height, shown_.width} : shown_;
    }

    PdfTextRect upright(const PdfTextRect& r) const {
        const double w = shown_.width;
        const double h = shown_.height;
        switch (direction_) {
        case TextDirection::right:
            return r;
        case TextDirection::down:
            return {r.top, w - r.right, r.bottom, w - r.left};
        case TextDirection::up:
            return {h - r.bottom, r.left, h - r.top, r.right};
        case TextDirection::left:
            return {w - r.right, h - r.bottom, w - r.left, h - r.top};
        }
        return r;
    }

    PdfTextLine upright(const PdfTextLine& line) const {
        if (direction_ == TextDirection::right)
            return line;
        PdfTextLine turned = line;
        turned.bounds = upright(line.bounds);
        for (PdfTextRect& rect : turned.charRects)
            rect = upright(rect);
        return turned;
    }

  private:
    TextDirection direction_;
    PdfPageSize shown_;
};

// A line of the page turned upright, and the line as shown.
struct FramedLine {
    PdfTextLine upright;
    const PdfTextLine* shown;
};

// Lines sorted by top, with the lines that share a row put in the order of
// their left edges. A raised piece (a footnote mark, a superscript) has the
// smaller top but stands after the text it follows; so does a neighbouring
// column's line whose baseline lies a little higher. Lines share a row when
// they overlap vertically by at least half the smaller height.
void orderRowsByLeft(std::vector<FramedLine>& lines) {
    size_t begin = 0;
    while (begin < lines.size()) {
        double top = lines[begin].upright.bounds.top;
        double bottom = lines[begin].upright.bounds.bottom;
        size_t end = begin + 1;
        for (; end < lines.size(); ++end) {
            const PdfTextRect& next = lines[end].upright.bounds;
            if (!sharesRow({0, top, 0, bottom}, next))
                break;
            bottom = std::max(bottom, next.bottom);
        }
        std::stable_sort(lines.begin() + std::ptrdiff_t(begin), lines.begin() + std::ptrdiff_t(end),
                         [](const FramedLine& a, const FramedLine& b) {
                             return a.upright.bounds.left < b.upright.bounds.left;
                         });
        begin = end;
    }
}

// A block being grouped, with the upright geometry the grouping reads.
struct FramedBlock {
    PdfTextBlock block;
    PdfTextRect first; // of the first line
    PdfTextLine last;  // the last line added
    double left = 0;   // the smallest left of its lines
    double right = 0;  // the largest right of its lines
    double bottom = 0; // the largest bottom
};

} // namespace

QString toString(PdfExtractionStatus status) {
    return status == PdfExtractionStatus::garbledText
               ? QStringLiteral("PdfExtractionStatus.garbledText")
               : QStringLiteral("PdfExtractionStatus.ok");
}

std::optional<PdfTextLine> textLineFromRun(const PdfTextRun& run, int pageIndex,
                                           double pageHeight) {
    QString text;
    std::vector<PdfTextRect> rects;
    for (const ShownGlyph& glyph : run.glyphs) {
        if (glyph.text.isEmpty())
            continue;
        const PdfTextRect rect{ordered(glyph.box.x0), ordered(pageHeight - glyph.box.y1),
                               ordered(glyph.box.x1), ordered(pageHeight - glyph.box.y0)};
        for (qsizetype i = 0; i < glyph.text.size(); ++i)
            rects.push_back(rect);
        text += glyph.text;
    }
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text[begin]))
        ++begin;
    while (end > begin && isTrimmedSpace(text[end - 1]))
        --end;
    if (begin == end)
        return std::nullopt;
    PdfTextLine line;
    line.pageIndex = pageIndex;
    line.text = text.mid(begin, end - begin);
    line.charRects.assign(rects.begin() + begin, rects.begin() + end);
    line.bounds = line.charRects.front();
    for (const PdfTextRect& rect : line.charRects) {
        line.bounds.left = std::min(line.bounds.left, rect.left);
        line.bounds.top = std::min(line.bounds.top, rect.top);
        line.bounds.right = std::max(line.bounds.right, rect.right);
        line.bounds.bottom = std::max(line.bounds.bottom, rect.bottom);
    }
    return line;
}

double garbledRatio(const std::vector<std::vector<PdfTextLine>>& pages) {
    int examined = 0;
    int garbled = 0;
    for (const auto& page : pages) {
        for (const PdfTextLine& line : page) {
            for (QChar c : line.text) {
                const char16_t u = c.unicode();
                if (u == 9 || u == 10 || u == 13 || u == 32)
                    continue;
                ++examined;
                if (u < 32 || (u >= 0xE000 && u <= 0xF8FF))
                    ++garbled;
                if (examined >= kGarbledSample)
                    return double(garbled) / examined;
            }
        }
    }
    return examined == 0 ? 0.0 : double(garbled) / examined;
}

std::vector<PdfTextBlock> groupLinesIntoBlocks(const std::vector<std::vector<PdfTextLine>>& pages,
                                               const std::vector<PdfPageSize>& pageSizes,
                                               bool filterHeadersFooters) {
    std::vector<PdfTextBlock> all;
    for (size_t pageIndex = 0; pageIndex < pages.size(); ++pageIndex) {
        if (pages[pageIndex].empty())
            continue;
        const PdfPageSize size{
            pageIndex < pageSizes.size() ? pageSizes[pageIndex].width : kDefaultPageWidth,
            pageIndex < pageSizes.size() ? pageSizes[pageIndex].height : kDefaultPageHeight};
        // Grouping reads the page as its text reads: on a turned page the
        // lines are first turned upright (the blocks keep the lines as shown).
        const TextFrame frame(textDirectionOf(pages[pageIndex]), size);
        std::vector<FramedLine> lines;
        lines.reserve(pages[pageIndex].size());
        for (const PdfTextLine& line : pages[pageIndex]) {
            PdfTextLine upright = frame.upright(line);
            upright.bounds = {ordered(upright.bounds.left), ordered(upright.bounds.top),
                              ordered(upright.bounds.right), ordered(upright.bounds.bottom)};
            lines.push_back({std::move(upright), &line});
        }
        std::stable_sort(lines.begin(), lines.end(), [](const FramedLine& a, const FramedLine& b) {
            if (a.upright.bounds.top != b.upright.bounds.top)
                return a.upright.bounds.top < b.upright.bounds.top;
            return a.upright.bounds.left < b.upright.bounds.left;
        });
        orderRowsByLeft(lines);
        std::vector<FramedBlock> blocks;
        for (const FramedLine& line : lines) {
            FramedBlock* current = blocks.empty() ? nullptr : &blocks.back();
            // A line far to the left of the block is as much another column
            // as one far to its right: where the right column's baseline lies
            // a little above the left one's, its line comes first in the sort.
            if (!current || line.upright.bounds.top > current->first.top + kBlockLineGap ||
                line.upright.bounds.left > current->right + kBlockSideGap ||
                line.upright.bounds.right < current->left - kBlockSideGap) {
                FramedBlock block;
                block.block.pageIndex = line.shown->pageIndex;
                block.block.text = blockTextOf(line.upright);
                block.block.lines.push_back(*line.shown);
                block.first = line.upright.bounds;
                block.last = line.upright;
                block.left = line.upright.bounds.left;
                block.right = line.upright.bounds.right;
                block.bottom = line.upright.bounds.bottom;
                blocks.push_back(std::move(block));
            } else {
                if (!continuesWord(current->last, line.upright))
                    current->block.text += QLatin1Char(' ');
                current->block.text += blockTextOf(line.upright);
                current->block.lines.push_back(*line.shown);
                current->last = line.upright;
                current->left = std::min(current->left, line.upright.bounds.left);
                current->right = std::max(current->right, line.upright.bounds.right);
                current->bottom = std::max(current->bottom, line.upright.bounds.bottom);
            }
        }

        std::vector<double> lefts;
        for (const FramedBlock& block : blocks)
            lefts.push_back(block.first.left);
        std::sort(lefts.begin(), lefts.end());
        const double pageWidth = frame.size().width;
        double largestGap = 0;
        double split = 0;
        for (size_t i = 1; i < lefts.size(); ++i) {
            const double gap = lefts[i] - lefts[i - 1];
            if (gap > largestGap && lefts[i] > 0.3 * pageWidth && lefts[i] < 0.75 * pageWidth) {
                largestGap = gap;
                split = (lefts[i - 1] + lefts[i]) / 2;
            }
        }
        std::vector<FramedBlock> ordered;
        if (split > 0 && largestGap >= kMinColumnGap) {
            std::vector<FramedBlock> left, right;
            for (const FramedBlock& block : blocks)
                (block.first.left < split ? left : right).push_back(block);
            const auto byTop = [](const FramedBlock& a, const FramedBlock& b) {
                return a.first.top < b.first.top;
            };
            std::stable_sort(left.begin(), left.end(), byTop);
            std::stable_sort(right.begin(), right.end(), byTop);
            if (int(left.size()) >= kMinColumnBlocks && int(right.size()) >= kMinColumnBlocks) {
                ordered = std::move(left);
                for (FramedBlock& block : right)
                    ordered.push_back(std::move(block));
            }
        }
        if (ordered.empty())
            ordered = std::move(blocks);
        // Running headers and footers lie at the top and the bottom of the
        // page as its text reads.
        const double pageHeight = frame.size().height;
        for (FramedBlock& block : ordered) {
            if (filterHeadersFooters && (block.first.top < kHeaderFooterMargin * pageHeight ||
                                         block.bottom > (1 - kHeaderFooterMargin) * pageHeight))
                continue;
            all.push_back(std::move(block.block));
        }
    }
    return all;
}

void markUnchangedLines(const std::vector<PdfTextLine>& leftLines,
                        const std::vector<PdfTextLine>& rightLines, std::vector<bool>& leftChanged,
                        std::vector<bool>& rightChanged) {
    QStringList left, right;
    for (const PdfTextLine& line : leftLines)
        left.append(line.text.trimmed());
    for (const PdfTextLine& line : rightLines)
        right.append(line.text.trimmed());
    for (const DiffLine& row : computeLineDiffWithDefaults(left, right)) {
        if (row.status != DiffStatus::same)
            continue;
        if (row.leftLine && *row.leftLine >= 1 && *row.leftLine <= int(leftChanged.size()))
            leftChanged[size_t(*row.leftLine - 1)] = false;
        if (row.rightLine && *row.rightLine >= 1 && *row.rightLine <= int(rightChanged.size()))
            rightChanged[size_t(*row.rightLine - 1)] = false;
    }
}

std::vector<PdfDiffHunk> buildDiffHunks(const DiffRows& rows,
                                        const std::vector<PdfTextBlock>& leftBlocks,
                                        const std::vector<PdfTextBlock>& rightBlocks) {
    std::vector<PdfDiffHunk> hunks;
    size_t i = 0;
    while (i < rows.size()) {
        if (rows[i].status == DiffStatus::same) {
            ++i;
            continue;
        }
        PdfDiffHunk hunk;
        for (; i < rows.size() && rows[i].status != DiffStatus::same; ++i) {
            const DiffLine& row = rows[i];
            if (row.leftLine && *row.leftLine >= 1 && *row.leftLine <= int(leftBlocks.size())) {
                const auto& lines = leftBlocks[size_t(*row.leftLine - 1)].lines;
                hunk.leftLines.insert(hunk.leftLines.end(), lines.begin(), lines.end());
            }
            if (row.rightLine && *row.rightLine >= 1 && *row.rightLine <= int(rightBlocks.size())) {
                const auto& lines = rightBlocks[size_t(*row.rightLine - 1)].lines;
                hunk.rightLines.insert(hunk.rightLines.end(), lines.begin(), lines.end());
            }
        }
        hunk.kind = !hunk.leftLines.empty() && !hunk.rightLines.empty() ? DiffStatus::modified
                    : !hunk.leftLines.empty()                           ? DiffStatus::removed
                                                                        : DiffStatus::added;
        hunk.leftChanged.assign(hunk.leftLines.size(), true);
        hunk.rightChanged.assign(hunk.rightLines.size(), true);
        if (hunk.kind == DiffStatus::modified)
            markUnchangedLines(hunk.leftLines, hunk.rightLines, hunk.leftChanged,
                               hunk.rightChanged);
        hunks.push_back(std::move(hunk));
    }
    return hunks;
}

} // namespace kestrany
