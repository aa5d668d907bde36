#pragma once

// What the side-by-side view derives from a list of diff rows: change blocks,
// counters by status, content widths, foldable runs of unchanged rows, the list
// of view rows the panes show, and the vertical layout of those view rows.
//
// Pure values and functions, QtCore only; the widgets own one TextViewModel and
// rebuild it on the UI thread whenever they are given another row list.
//
// Layout invariant: the y of view row k is the sum of the heights of the view
// rows before it (kFoldRowHeight per FoldRow, rowHeight times the row's wrapped
// line count per LineRow). The model
// keeps these sums as a prefix array, so the widgets find the visible range, the
// y of a row and the view row under a point in O(log n), never by walking all rows.

#include "diff/diff_types.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace kestrany {

// A fold row is this high whatever the font size.
inline constexpr double kFoldRowHeight = 24.0;
// What a line row draws before its text: 2 px stripe, 50 px gutter, 14 px marker column.
inline constexpr double kLineTextInset = 66.0;
// Advance of one character of the monospace font, in units of the font size.
inline constexpr double kCharWidthFactor = 0.6;
// A run of unchanged rows folds only from this many rows; its first and last
// kFoldContextRows rows stay visible around the fold row.
inline constexpr int kMinFoldableRunRows = 7;
inline constexpr int kFoldContextRows = 3;

// Line-row height for a font size: fontSize + 7, rounded half away from zero
// (20 at the default size 13).
double rowHeight(double fontSize);

// A maximal run of consecutive non-header rows whose status is not same.
struct ChangeBlock {
    int start = 0; // index in rows of the block's first row
    int end = 0;   // one past its last row
    friend bool operator==(const ChangeBlock&, const ChangeBlock&) = default;
};

// A maximal run of at least kMinFoldableRunRows consecutive non-header same rows.
// Its hidden middle is [start + 3, end - 3).
struct FoldableRun {
    int start = 0;
    int end = 0;
    bool collapsed = false;
    friend bool operator==(const FoldableRun&, const FoldableRun&) = default;
};

// end - start - 6: the rows a collapsed run hides (at least 1 for a foldable run).
int hiddenCount(const FoldableRun& run);

// One shown line: the index of its DiffLine in rows. rowHeight high, or a
// multiple of it while long lines wrap.
struct LineRow {
    int row = 0;
    friend bool operator==(const LineRow&, const LineRow&) = default;
};

// The hidden middle of a collapsed run: the run's index in the model's runs.
// kFoldRowHeight high.
struct FoldRow {
    int run = 0;
    friend bool operator==(const FoldRow&, const FoldRow&) = default;
};

using ViewRow = std::variant<LineRow, FoldRow>;

// Rows per status; header rows excluded, both halves of a moved block counted.
struct StatusCounts {
    int added = 0;
    int removed = 0;
    int modified = 0;
    int moved = 0;
    int same = 0;
    friend bool operator==(const StatusCounts&, const StatusCounts&) = default;
};

// Each side's full text, line by line, as the rows hold it.
struct SideLines {
    QStringList left;
    QStringList right;
    friend bool operator==(const SideLines&, const SideLines&) = default;
};

// One pinned declaration header of a semantic result.
struct StickyHeaderItem {
    int headerRow = 0; // index in rows of the group's header row
    int firstRow = 0;  // index in rows of the group's first shown text row
    double y = 0;      // y of that text row's view row
    friend bool operator==(const StickyHeaderItem&, const StickyHeaderItem&) = default;
};

// Pieces of the model, each pure and usable alone.
std::vector<ChangeBlock> findChangeBlocks(const DiffRows& rows);
StatusCounts countStatuses(const DiffRows& rows);
// All runs start expanded.
std::vector<FoldableRun> findFoldableRuns(const DiffRows& rows);
// A collapsed run shows its first 3 rows, one FoldRow, its last 3 rows; header
// rows never appear.
std::vector<ViewRow> buildViewRows(const DiffRows& rows, const std::vector<FoldableRun>& runs);
// Per row: the index of the run whose hidden middle holds it (collapsed or not), else -1.
std::vector<int> indexHiddenRows(const std::vector<FoldableRun>& runs, int rowCount);
// Each new run takes the collapsed flag of the first old run whose start is at
// most 5 rows away; one without such a run stays expanded.
void carryFoldStates(const std::vector<FoldableRun>& oldRuns, std::vector<FoldableRun>& newRuns);
// A row adds its text to a side only when it has a line on that side, so rows
// without one (semantic headers, the other half of a moved block, a gap) never
// invent blank lines. Header rows are passed.
SideLines buildSideLines(const DiffRows& rows);
// The sizes of buildSideLines' two lists, without building them.
struct SideLineCounts {
    int left = 0;
    int right = 0;
    friend bool operator==(const SideLineCounts&, const SideLineCounts&) = default;
};
SideLineCounts countSideLines(const DiffRows& rows);
// The first row whose line number on that side is line (1-based), or -1.
int rowOfLine(const DiffRows& rows, bool isLeft, int line);
// Each semantic group once, at the first of its text rows that is shown, in view order.
std::vector<StickyHeaderItem> layoutStickyHeaders(const std::vector<ViewRow>& viewRows,
                                                  const DiffRows& rows, double lineRowHeight);
// How many screen lines a line of `length` code units takes when it wraps
// every `columns` columns: at least 1; 1 whatever the length while columns is
// 0 (no wrapping).
int wrappedLineCount(int length, int columns);
// The shown length of a side's text: without the CR that a CR LF line keeps.
int shownLength(const QString& text);

// Everything the view derives from one row list. The model does not keep the
// rows: every function that needs them takes the same list the model was built from.
class TextViewModel {
  public:
    TextViewModel() = default;

    // Fresh result: every run expanded. wrapColumns > 0 wraps long lines at
    // that many columns (see setWrapColumns).
    static TextViewModel build(const DiffRows& rows, double fontSize, int wrapColumns = 0);
    // Edit-driven rebuild: like build, then the fold states and the wrap
    // width of `previous` carried over.
    static TextViewModel rebuildKeepingFolds(const DiffRows& rows, double fontSize,
                                             const TextViewModel& previous);

    int rowCount() const { return int(blockOfRow_.size()); }
    double lineRowHeight() const { return rowHeight_; }

    // Change blocks in row order; blockStarts ascending.
    const std::vector<ChangeBlock>& blocks() const { return blocks_; }
    const std::vector<int>& blockStarts() const { return blockStarts_; }
    // Index into blocks() of the block holding row, or -1 (same rows, headers, out of range).
    int blockOfRow(int row) const;
    // The block whose first row is row, or none.
    std::optional<ChangeBlock> blockStartingAt(int row) const;

    const StatusCounts& counts() const { return counts_; }
    double leftContentWidth() const { return leftContentWidth_; }
    double rightContentWidth() const { return rightContentWidth_; }
    bool hasHeaders() const { return hasHeaders_; }

    const std::vector<FoldableRun>& runs() const { return runs_; }
    bool allCollapsed() const { return allCollapsed_; }
    // Index of the run whose hidden middle holds row (collapsed or not), or -1.
    int hiddenRowRun(int row) const;

    // Fold controls; each rebuilds the view rows, allCollapsed and the layout.
    void setAllCollapsed(const DiffRows& rows, bool collapsed);
    void setRunCollapsed(const DiffRows& rows, int runIndex, bool collapsed);

    // Another font size: new row height, content widths and layout; folds kept.
    void setFontSize(const DiffRows& rows, double fontSize);

    // Wrapping: a line longer than `columns` takes as many screen lines as it
    // needs, and its view row is that many line rows high; both sides of a
    // row take the taller. 0 turns wrapping off. Folds kept.
    void setWrapColumns(const DiffRows& rows, int columns);
    int wrapColumns() const { return wrapColumns_; }
    // The shown length of a row's text on one side (isLeft), or -1 when the
    // row has no text there.
    using ShownLengths = std::function<int(int row, bool isLeft)>;
    // Wraps by the texts the panes show when they differ from the rows' (an
    // edit the rows do not carry yet), so a line that grew is not cut off
    // until the next result. Nothing changes while wrapping is off; folds kept.
    void rewrapShown(const DiffRows& rows, const ShownLengths& lengths);
    // The screen lines of row (1 without wrapping, for headers and out of range).
    int wrappedLines(int row) const;

    const std::vector<ViewRow>& viewRows() const { return viewRows_; }
    int viewRowCount() const { return int(viewRows_.size()); }
    double viewRowHeight(int viewRow) const;
    // y of the top of a view row; viewRowTop(viewRowCount()) is the content height.
    double viewRowTop(int viewRow) const;
    double contentHeight() const;
    // The view row that covers y (clamped to the first and last), or -1 when empty.
    int viewRowAt(double y) const;
    // The view row that shows row as a LineRow, or -1 (hidden in a fold, or a header).
    int viewRowOfRow(int row) const;
    // The row a view row shows, or -1 for a FoldRow.
    int rowOfViewRow(int viewRow) const;

  private:
    void computeWidths();
    void computeWrappedLines(const DiffRows& rows, const ShownLengths& lengths = {});
    void rebuildViewRows(const DiffRows& rows);

    double fontSize_ = 13;
    double rowHeight_ = 20;
    std::vector<ChangeBlock> blocks_;
    std::vector<int> blockStarts_;
    std::vector<int> blockOfRow_; // per row: index into blocks_, or -1
    StatusCounts counts_;
    double leftContentWidth_ = 0;
    double rightContentWidth_ = 0;
    bool hasHeaders_ = false;
    std::vector<FoldableRun> runs_;
    bool allCollapsed_ = true;
    std::vector<int> hiddenRowRun_; // per row: run index, or -1
    std::vector<ViewRow> viewRows_;
    std::vector<double> viewRowTops_; // viewRowCount() + 1 prefix sums of heights
    std::vector<int> viewRowOfRow_;   // per row: view row index, or -1
    int longestLeft_ = 0;
    int longestRight_ = 0;
    int wrapColumns_ = 0;
    std::vector<int> wrappedLines_; // per row while wrapping, else empty
};

} // namespace kestrany
