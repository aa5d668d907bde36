#include "pdf/text/pdf_text_blocks.h"

#include "diff/line_diff.h"

#include <algorithm>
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

// Producers that kern set a word in pieces, each its own showing operation
// and so its own line ("The quick bro", "wn fox"). A piece that starts on the
// same baseline where the previous one ends, closer than a word space, goes on
// the same word in the block text: joined with a space, the text of every
// kerned word would differ from what the page reads.
bool continuesWord(const PdfTextLine& previous, const PdfTextLine& next) {
    if (!sameRow(previous.bounds, next.bounds))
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

double blockRight(const PdfTextBlock& block) {
    double right = block.lines.front().bounds.right;
    for (const PdfTextLine& line : block.lines)
        right = std::max(right, line.bounds.right);
    return right;
}

double blockBottom(const PdfTextBlock& block) {
    double bottom = block.lines.front().bounds.bottom;
    for (const PdfTextLine& line : block.lines)
        bottom = std::max(bottom, line.bounds.bottom);
    return bottom;
}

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
        const double pageWidth =
            pageIndex < pageSizes.size() ? pageSizes[pageIndex].width : kDefaultPageWidth;
        std::vector<PdfTextLine> lines = pages[pageIndex];
        for (PdfTextLine& line : lines) {
            line.bounds = {ordered(line.bounds.left), ordered(line.bounds.top),
                           ordered(line.bounds.right), ordered(line.bounds.bottom)};
        }
        std::stable_sort(lines.begin(), lines.end(),
                         [](const PdfTextLine& a, const PdfTextLine& b) {
                             if (a.bounds.top != b.bounds.top)
                                 return a.bounds.top < b.bounds.top;
                             return a.bounds.left < b.bounds.left;
                         });
        std::vector<PdfTextBlock> blocks;
        for (PdfTextLine& line : lines) {
            PdfTextBlock* current = blocks.empty() ? nullptr : &blocks.back();
            if (!current || line.bounds.top > current->lines.front().bounds.top + kBlockLineGap ||
                line.bounds.left > blockRight(*current) + kBlockSideGap) {
                PdfTextBlock block;
                block.pageIndex = line.pageIndex;
                block.text = blockTextOf(line);
                block.lines.push_back(std::move(line));
                blocks.push_back(std::move(block));
            } else {
                if (!continuesWord(current->lines.back(), line))
                    current->text += QLatin1Char(' ');
                current->text += blockTextOf(line);
                current->lines.push_back(std::move(line));
            }
        }

        std::vector<double> lefts;
        for (const PdfTextBlock& block : blocks)
            lefts.push_back(block.lines.front().bounds.left);
        std::sort(lefts.begin(), lefts.end());
        double largestGap = 0;
        double split = 0;
        for (size_t i = 1; i < lefts.size(); ++i) {
            const double gap = lefts[i] - lefts[i - 1];
            if (gap > largestGap && lefts[i] > 0.3 * pageWidth && lefts[i] < 0.75 * pageWidth) {
                largestGap = gap;
                split = (lefts[i - 1] + lefts[i]) / 2;
            }
        }
        bool columns = false;
        if (split > 0 && largestGap >= kMinColumnGap) {
            std::vector<PdfTextBlock> left, right;
            for (const PdfTextBlock& block : blocks)
                (block.lines.front().bounds.left < split ? left : right).push_back(block);
            const auto byTop = [](const PdfTextBlock& a, const PdfTextBlock& b) {
                return a.lines.front().bounds.top < b.lines.front().bounds.top;
            };
            std::stable_sort(left.begin(), left.end(), byTop);
            std::stable_sort(right.begin(), right.end(), byTop);
            if (int(left.size()) >= kMinColumnBlocks && int(right.size()) >= kMinColumnBlocks) {
                columns = true;
                for (PdfTextBlock& block : left)
                    all.push_back(std::move(block));
                for (PdfTextBlock& block : right)
                    all.push_back(std::move(block));
            }
        }
        if (!columns) {
            for (PdfTextBlock& block : blocks)
                all.push_back(std::move(block));
        }
    }
    if (!filterHeadersFooters)
        return all;
    std::vector<PdfTextBlock> body;
    for (PdfTextBlock& block : all) {
        const size_t page = size_t(block.pageIndex);
        const double height = page < pageSizes.size() ? pageSizes[page].height : kDefaultPageHeight;
        if (block.lines.front().bounds.top >= kHeaderFooterMargin * height &&
            blockBottom(block) <= (1 - kHeaderFooterMargin) * height)
            body.push_back(std::move(block));
    }
    return body;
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
