#pragma once

// PDF files compared by their text: every text run of a page becomes one line
// with its position (y down from the top of the page); the lines of a page
// are grouped into blocks in reading order (two columns detected, running
// headers and footers dropped on request); each block is one line of a line
// diff, whose rows map back to the text lines as hunks.

#include "diff/diff_types.h"
#include "pdf/content/pdf_display_list.h"

#include <QString>
#include <optional>
#include <vector>

namespace kestrany {

// y measured downward from the top of the page.
struct PdfTextRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const PdfTextRect&, const PdfTextRect&) = default;
};

struct PdfTextLine {
    int pageIndex = 0;
    PdfTextRect bounds;
    QString text;                       // trimmed, never empty
    std::vector<PdfTextRect> charRects; // one per UTF-16 code unit of text
    friend bool operator==(const PdfTextLine&, const PdfTextLine&) = default;
};

struct PdfPageSize {
    double width = 0, height = 0;
    friend bool operator==(const PdfPageSize&, const PdfPageSize&) = default;
};

struct PdfTextBlock {
    int pageIndex = 0;
    std::vector<PdfTextLine> lines;
    QString text; // the lines' texts joined with one space
};

enum class PdfExtractionStatus { ok, garbledText };
// "PdfExtractionStatus.ok", "PdfExtractionStatus.garbledText"
QString toString(PdfExtractionStatus status);

// None for a run whose text is blank.
std::optional<PdfTextLine> textLineFromRun(const PdfTextRun& run, int pageIndex, double pageHeight);
// The share of control and private-use characters among the first 400
// characters that are not tab, LF, CR or space.
double garbledRatio(const std::vector<std::vector<PdfTextLine>>& pages);
inline constexpr double kGarbledThreshold = 0.05;

// Pages beyond the size list count as 595 × 842.
std::vector<PdfTextBlock> groupLinesIntoBlocks(const std::vector<std::vector<PdfTextLine>>& pages,
                                               const std::vector<PdfPageSize>& pageSizes,
                                               bool filterHeadersFooters);

struct PdfDiffHunk {
    DiffStatus kind = DiffStatus::modified; // modified, removed or added
    std::vector<PdfTextLine> leftLines;
    std::vector<PdfTextLine> rightLines;
    std::vector<bool> leftChanged; // false: unchanged inside a modified hunk
    std::vector<bool> rightChanged;
};

// rows are over block texts (1-based block numbers).
std::vector<PdfDiffHunk> buildDiffHunks(const DiffRows& rows,
                                        const std::vector<PdfTextBlock>& leftBlocks,
                                        const std::vector<PdfTextBlock>& rightBlocks);
void markUnchangedLines(const std::vector<PdfTextLine>& leftLines,
                        const std::vector<PdfTextLine>& rightLines, std::vector<bool>& leftChanged,
                        std::vector<bool>& rightChanged);

} // namespace kestrany
