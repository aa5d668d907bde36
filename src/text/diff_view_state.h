#pragma once

// The state of the side-by-side view, without its widgets: the view model of
// the current rows (blocks, folds, view rows), the scroll offsets of both
// panes, the current change, each side's edited lines, the caret and the
// selection, typing bursts, the per-side search, the picked row, the pending
// anchor line and the bookmarked lines.
//
// The widgets own one DiffViewState, turn pointer and key events into its
// calls and paint what it holds; pixel geometry, fonts and timers stay with
// them. Everything here is a value rule over the rows, so it can be tested
// without a display.
//
// Rows are kept by identity: setRows with a new list rebuilds the model. A
// rebuild that follows an edit of the view (an edit is pending) keeps the
// caret, the selection, the search, the folds, the current change and the
// scroll position; any other rebuild starts the view afresh.
//
// UI thread only.

#include "diff/diff_types.h"
#include "text/side.h"
#include "text/text_editing.h"
#include "text/text_view_model.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany {

// The caret: a row, a side and a UTF-16 column.
struct CaretPosition {
    int row = 0;
    Side side = Side::left;
    int column = 0;
    friend bool operator==(const CaretPosition&, const CaretPosition&) = default;
};

// The caret moves of the arrow, Home and End keys.
enum class CaretMove { left, right, wordLeft, wordRight, up, down, home, end };

// The last committed edit, consumed by the rebuild that carries it.
struct PendingEdit {
    int index = 0; // 0-based line on the side
    Side side = Side::left;
    friend bool operator==(const PendingEdit&, const PendingEdit&) = default;
};

// One side's search: its query, its hits in row order and the current hit.
struct SideSearch {
    QString query;
    std::vector<SearchMatch> matches;
    int current = -1; // index into matches, -1 without hits
};

// A bookmark to toggle: the side's 1-based line and the label it gets.
struct BookmarkToggle {
    int line = 0;
    Side side = Side::left;
    QString label;
    friend bool operator==(const BookmarkToggle&, const BookmarkToggle&) = default;
};

// What a tap on a pane row asks of the host, beyond the state it changed.
struct RowTapResult {
    std::optional<BookmarkToggle> toggleBookmark;
    std::optional<LineAnchor> addAnchor;
};

class DiffViewState {
  public:
    using Rows = std::shared_ptr<const DiffRows>;
    static constexpr int kTypingBurstMs = 500;

    DiffViewState();

    // --- Rows, model and folds -------------------------------------------

    // Another row list (by identity). Returns whether the view state was kept,
    // that is whether an edit was pending.
    bool setRows(Rows rows, double fontSize);
    const DiffRows& rows() const;
    const Rows& sharedRows() const { return rows_; }
    const TextViewModel& viewModel() const { return model_; }
    void setFontSize(double fontSize);
    // Long lines wrap at `columns` columns (0: off); the row at the top of
    // each pane stays there.
    void setWrapColumns(int columns);
    int wrapColumns() const { return model_.wrapColumns(); }

    void toggleAllFolds();
    // False for a run index out of range.
    bool expandRun(int runIndex);
    bool collapseRun(int runIndex);
    // Expands the collapsed run whose hidden middle holds row; false when none does.
    bool expandRunHiding(int row);

    // --- Scrolling ---------------------------------------------------------

    // The panes' height; the offsets stay within the content below it.
    void setViewportHeight(double height);
    double viewportHeight() const { return viewportHeight_; }
    double maxOffset() const;
    double offset(Side side) const { return offsets_[side]; }
    // Clamped; while scrolling is synchronised the other side follows.
    void scrollTo(Side side, double offset);
    bool syncScroll() const { return syncScroll_; }
    void toggleSyncScroll() { syncScroll_ = !syncScroll_; }
    // Offsets that put a row a quarter below the top (change steps) or in the
    // middle (reveals); none for a row hidden in a fold.
    std::optional<double> blockTarget(int row) const;
    std::optional<double> revealTarget(int row) const;
    double horizontalOffset(Side side) const { return hOffsets_[side]; }
    void setHorizontalOffset(Side side, double offset) { hOffsets_[side] = offset; }

    // --- Change navigation -------------------------------------------------

    std::optional<int> currentChange() const { return currentChange_; }
    // Step to the next or previous block, wrapping; the first row of the new
    // current block, none without blocks.
    std::optional<int> nextChange();
    std::optional<int> previousChange();
    // The current block, none when the index is past the blocks.
    std::optional<ChangeBlock> currentBlock() const;

    // --- Side lines ----------------------------------------------------------

    void setEditable(Side side, bool editable) { editable_[side] = editable; }
    bool editable(Side side) const { return editable_[side]; }
    // The side's current lines: the view's own copy when it holds one, else
    // the lines the rows carry.
    QStringList sideLines(Side side) const;
    bool holdsOwnLines() const { return ownLines_; }
    // The own copy of a side's lines, made from the rows when there is none.
    QStringList& ownLines(Side side);
    // The current text of the row's line on a side; empty without one.
    QString lineText(int row, Side side) const;
    // The side's line count when the model was last built.
    int lineCountAtBuild(Side side) const { return lineCounts_[side]; }
    // Forgets the own lines, the pending edit and the burst.
    void dropOwnLines();

    // --- Caret and selection -------------------------------------------------

    const std::optional<CaretPosition>& caret() const { return caret_; }
    const std::optional<TextPosition>& selectionAnchor() const { return anchor_; }
    bool hasSelection() const { return caret_ && anchor_; }
    std::optional<SelectionRange> selectionRange() const;
    // Places the caret; extend keeps or starts a selection, which never spans
    // the two sides. Makes the own lines.
    void placeCaret(int row, Side side, int column, bool extend);
    void clearSelection() { anchor_.reset(); }
    // The whole of a side, from its first line to the end of its last; false
    // (nothing changed) when the side has no line.
    bool selectAllSide(Side side);
    QString selectionText() const;
    // The 0-based line of the caret, none when the caret row has no line on
    // its side within the side's lines.
    std::optional<int> caretLineIndex() const;
    // Where a movement key takes the caret; none without a caret.
    std::optional<CaretPosition> caretMoveTarget(CaretMove move) const;
    // The diff row under a pointer dy pixels below the top of startRow.
    int rowAtDragOffset(int startRow, double dy) const;
    // The first selected row on screen (from the left pane's offset).
    std::optional<int> firstVisibleSelectedRow() const;

    // --- Edits ----------------------------------------------------------------

    // Removes the selection from the caret side's own lines; the caret goes to
    // the selection's start and the selection ends. None, and nothing changed,
    // when there is no selection or an end has no line on the side.
    std::optional<LineEdit> deleteSelection();
    // Commits an edit of a side: its lines, the caret at the edit's line and
    // column, and the pending edit. False, and nothing changed, for a side that
    // is not editable.
    bool commitEdit(Side side, const LineEdit& edit);
    const std::optional<PendingEdit>& pendingEdit() const { return pending_; }

    // Typing bursts: quick typing on one side is one undo step. The clock is
    // in milliseconds.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    // A typed key on a side; true when it starts a burst, so the lines before
    // it are the undo snapshot.
    bool beginTypingBurst(Side side);
    void endTypingBurst() { burstSide_.reset(); }
    const std::optional<Side>& burstSide() const { return burstSide_; }

    // --- Search ---------------------------------------------------------------

    bool searchVisible() const { return searchVisible_; }
    void openSearch() { searchVisible_ = true; }
    // Hides the search and empties both queries and their hits.
    void closeSearch();
    const SideSearch& search(Side side) const { return search_[side]; }
    // False when the query is the side's query already; else searches the rows.
    bool setSearchQuery(Side side, const QString& query);
    // Steps the side's current hit by step, wrapping both ways; the hit's row,
    // none without hits.
    std::optional<int> stepSearchMatch(Side side, int step);

    // --- Picked row, anchors and bookmarks -------------------------------------

    std::optional<int> selectedRow() const { return selectedRow_; }
    Side selectedRowSide() const { return selectedRowSide_; }
    // A tap on a pane row: in the gutter a bookmark toggle, with Control an
    // anchor pairing, else picking or unpicking the row.
    RowTapResult tapRow(int row, Side side, bool inGutter, bool controlHeld);
    // Ctrl+Click: a left line waits; a right line with one waiting makes an anchor.
    std::optional<LineAnchor> pairAnchor(Side side, int row);
    std::optional<int> pendingAnchorLine() const { return pendingAnchorLine_; }
    void clearPendingAnchor() { pendingAnchorLine_.reset(); }
    void setAnchors(QList<LineAnchor> anchors) { anchors_ = std::move(anchors); }
    // The anchor that pairs the row's two lines, if any.
    std::optional<LineAnchor> anchorOfRow(int row) const;
    // Ctrl+B: the caret's row and side, else the left pane row under the pointer.
    std::optional<BookmarkToggle> bookmarkKeyTarget(std::optional<int> hoveredLeftRow) const;
    void setBookmarkedLines(Side side, QSet<int> lines);
    bool isBookmarked(Side side, int line) const { return bookmarks_[side]->contains(line); }
    const std::shared_ptr<const QSet<int>>& bookmarkedLines(Side side) const {
        return bookmarks_[side];
    }

  private:
    void resetViewState();
    // Runs relayout, then puts the row at the top of each pane back there.
    void keepTopRows(const std::function<void()>& relayout);
    // While wrapping: row heights from the texts the panes show, the view's
    // own edited lines included.
    void rewrapShownLines();
    void editedLinesChanged();
    void rerunSearches();

    Rows rows_;
    TextViewModel model_;
    double fontSize_ = 13;

    double viewportHeight_ = 0;
    PerSide<double> offsets_;
    PerSide<double> hOffsets_;
    bool syncScroll_ = true;
    std::optional<int> currentChange_;

    PerSide<bool> editable_;
    bool ownLines_ = false;
    PerSide<QStringList> lines_;
    PerSide<int> lineCounts_;
    std::optional<CaretPosition> caret_;
    std::optional<TextPosition> anchor_;
    std::optional<PendingEdit> pending_;
    std::function<qint64()> clock_;
    std::optional<Side> burstSide_;
    qint64 burstLastKeyMs_ = 0;

    bool searchVisible_ = false;
    PerSide<SideSearch> search_;

    std::optional<int> selectedRow_;
    Side selectedRowSide_ = Side::left;
    std::optional<int> pendingAnchorLine_;
    QList<LineAnchor> anchors_;
    PerSide<std::shared_ptr<const QSet<int>>> bookmarks_;
};

} // namespace kestrany
