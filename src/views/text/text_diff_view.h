#pragma once

// The side-by-side view of one two-way comparison: a 32 px toolbar (export and
// bookmarks buttons, sync-scroll lock, counters, fold-all toggle, previous and
// next change), the left minimap, the left pane, the 60 px centre strip, the
// right pane and the right minimap, the pinned declaration headers over the
// panes for a semantic result, and one horizontal scroll bar under each pane.
//
// Rows are laid out lazily: each pane is one widget that paints only the rows
// inside its viewport, finding them through the view model's prefix sums, so a
// paint or a scroll costs the rows on screen whatever the file's length. No
// widget exists per row.
//
// Both panes are editable text: a click places a caret, the keys move it, type,
// delete and split lines in the view's own copy of the side's lines. Every edit
// hands the side's lines to the host and then asks it to re-evaluate the one
// row (same line count) or to recompute. Quick typing is one undo snapshot per
// burst (500 ms without a key ends it). Text is selected with the mouse or
// Shift+movement, copied with Ctrl+C, searched per side with Ctrl+F, and a row,
// a selection or a change block is copied to the other side from the centre
// strip or the row menu. Ctrl+click on a left line and then on a right one
// pairs them as an anchor.
//
// The view's state (scroll offsets, folds, caret, selection, typing bursts,
// search, anchors, bookmarks) is one DiffViewState; the widgets here measure,
// paint and turn events into its calls.
//
// UI thread only. The host rebuilds the configuration and calls setConfig; a
// new row list (by identity) rebuilds the model.

#include "diff/diff_types.h"
#include "model/line_bookmark.h"
#include "text/diff_view_state.h"
#include "text/text_view_model.h"
#include "text/word_diff.h"
#include "views/text/connector_painter.h"
#include "views/text/side_colouring.h"
#include "views/text/text_editing.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QPainter;
class QScrollBar;
class QTimer;
class QVariantAnimation;
class QWheelEvent;

namespace kestrany {

class AppLocalizations;
struct AppPalette;
class BookmarksButton;
class BookmarksPanel;
class CentreStrip;
class DiffToolbar;
class ExportControl;
class GutterIconButton;
class Minimap;
class SearchField;
class StickyHeaderOverlay;
class TextPane;
struct LineTextRow;

using SharedRows = std::shared_ptr<const DiffRows>;

struct TextDiffViewConfig {
    SharedRows rows;
    QString leftPath;
    QString rightPath;
    bool leftEditable = false;
    bool rightEditable = false;
    // Ask the host for a silent recompute.
    std::function<void()> onRequestRecompute;
    // Store a side's edited lines (the text page's unsaved buffer of that side).
    std::function<void(bool isLeft, const QStringList& lines)> onSideEdited;
    // The side's lines just before an edit (an undo snapshot).
    std::function<void(bool isLeft, const QStringList& lines)> onBeforeEdit;
    double fontSize = 13;
    bool showWhitespace = false;
    // Long lines wrap within the pane instead of scrolling sideways.
    bool wrapLines = false;
    // Control+wheel asks for another size; the host clamps and stores it.
    std::function<void(double size)> onFontSizeChange;
    // A recompute is running: the toolbar shows its busy ring.
    bool busy = false;
    // The home screen's key of the active page, handed through unchanged; null
    // while the page's tab is not the active one.
    const QObject* activePageKey = nullptr;
    // Syntax pieces per line of each side; null while that side is not coloured.
    SharedHighlights leftHighlights;
    SharedHighlights rightHighlights;
    // The "showMinimap" preference.
    bool showMinimap = true;
    // Export as "html" or "patch"; the export button shows only when it is set.
    std::function<void(const QString& format)> onExport;
    // After an edit that kept the side's line count: re-evaluate the row of the
    // 0-based line in place. Absent: every edit asks for a recompute.
    std::function<void(bool isLeft, int lineIndex, const QStringList& lines)> onLineEdited;
    // Ctrl+Z, and Ctrl+Shift+Z or Ctrl+Y.
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    // Manual line pairings; a click on an anchored row's strip cell removes it.
    QList<LineAnchor> anchors;
    std::function<void(const LineAnchor& anchor)> onAddAnchor;
    std::function<void(const LineAnchor& anchor)> onRemoveAnchor;
    // Each side's bookmarks and their operations (side of clear: none for both).
    LineBookmarks leftBookmarks;
    LineBookmarks rightBookmarks;
    std::function<void(int line, bool isLeft, const QString& label)> onToggleBookmark;
    std::function<void(std::optional<bool> isLeft)> onClearBookmarks;
    std::function<void(int line, bool isLeft, const QString& label)> onRenameBookmark;
};

class TextDiffView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kToolbarHeight = 32;
    static constexpr int kStripWidth = 60;
    static constexpr int kHScrollHeight = 12;

    explicit TextDiffView(QWidget* parent = nullptr);
    ~TextDiffView() override;

    void setConfig(TextDiffViewConfig config);
    const TextDiffViewConfig& config() const { return config_; }

    const DiffRows& rows() const;
    const TextViewModel& model() const { return state_.viewModel(); }
    // Everything the view shows, as values.
    const DiffViewState& state() const { return state_; }

    // The pane widgets, for hosts and tests.
    QWidget* leftPane() const;
    QWidget* rightPane() const;
    QWidget* centreStrip() const;
    QScrollBar* verticalScrollBar() const { return rightVScroll_; }

    // Vertical offsets of the panes, in pixels from the top of the content.
    // The 0-based lines of a side that the rows on screen show ({0, 0} when
    // they show none of that side).
    LineSpan visibleLines(bool isLeft) const;
    double leftOffset() const { return state_.offset(Side::left); }
    double rightOffset() const { return state_.offset(Side::right); }
    void scrollTo(double offset); // the left pane; the right follows while synchronised
    double horizontalOffset(bool isLeft) const { return state_.horizontalOffset(sideOf(isLeft)); }

    bool syncScroll() const { return state_.syncScroll(); }
    void toggleSyncScroll();
    void toggleAllFolds();
    void expandRun(int runIndex);
    void collapseRun(int runIndex);
    void nextChange();
    void previousChange();
    std::optional<int> currentChange() const { return state_.currentChange(); }
    std::optional<int> hoveredRow() const { return hoveredRow_; }
    // The row whose moved-block link the connector draws: the hovered row,
    // else the picked one, which keeps its link after the pointer leaves.
    std::optional<int> connectorRow() const {
        return hoveredRow_ ? hoveredRow_ : state_.selectedRow();
    }
    std::optional<int> hoveredRun() const { return hoveredRun_; }

    // The line cell of a row for one side, as the panes paint it.
    struct LineCell;
    LineCell lineCell(int row, bool isLeft) const;

    // Ends a typing burst (Ctrl+S does so before saving): the next key starts
    // a new undo step.
    void commitPendingEdit();
    // Forgets the edited lines the view holds until the next result, so text the
    // host discarded is never shown again.
    void dropEditedLines();

    // The view's current lines of a side: its own edited copy when it holds
    // one, else the lines the rows carry.
    QStringList sideLines(bool isLeft) const;

    // The clock of typing bursts, in milliseconds; tests hand in their own.
    void setClock(std::function<qint64()> clock);
    static constexpr int kTypingBurstMs = DiffViewState::kTypingBurstMs;
    static constexpr int kCaretBlinkMs = 530;

    // The caret: a row, a side and a UTF-16 column.
    struct Caret {
        int row = 0;
        bool isLeft = true;
        int column = 0;
        friend bool operator==(const Caret&, const Caret&) = default;
    };
    std::optional<Caret> caret() const;
    const std::optional<TextPosition>& selectionAnchor() const { return state_.selectionAnchor(); }
    bool hasSelection() const { return state_.hasSelection(); }
    // Places the caret and drops any selection; extendSelection keeps or starts one.
    void moveCaret(int row, Side side, int column);
    void extendSelection(int row, Side side, int column);
    void moveCaret(int row, bool isLeft, int column) { moveCaret(row, sideOf(isLeft), column); }
    void extendSelection(int row, bool isLeft, int column) {
        extendSelection(row, sideOf(isLeft), column);
    }
    void clearSelection();
    void selectAllSide(bool isLeft);
    QString selectionText() const;
    void copySelection();
    void cutSelection(bool isLeft);

    // Copies to the other side; each is one edit of the receiving side.
    bool targetSideEditable(bool sourceIsLeft) const;
    void copySelectionToOtherSide(bool sourceIsLeft);
    void copyLineToOtherSide(int row, bool sourceIsLeft);
    void copyBlockToOtherSide(int blockFirstRow, bool sourceIsLeft);

    // A click on a pane row at x (row coordinates), as the panes report it.
    void handleRowTap(int row, bool isLeft, double x, bool controlHeld);
    std::optional<int> selectedRow() const { return state_.selectedRow(); }
    bool selectedRowIsLeft() const { return ::kestrany::isLeft(state_.selectedRowSide()); }
    std::optional<int> pendingAnchorLine() const { return state_.pendingAnchorLine(); }
    // The first selected row on screen: where the strip offers the selection copy.
    std::optional<int> firstVisibleSelectedRow() const;
    // The row menu of a pane row: the copies to the other side that apply.
    struct RowMenuItem {
        QString label;
        std::function<void()> action;
    };
    std::vector<RowMenuItem> rowMenuItems(int row, bool isLeft);

    // The search row (Ctrl+F) with one field per side.
    bool searchVisible() const { return state_.searchVisible(); }
    void openSearch();
    void closeSearch();
    SearchField* searchField(bool isLeft) const { return isLeft ? leftSearch_ : rightSearch_; }
    const std::vector<SearchMatch>& searchMatches(bool isLeft) const {
        return state_.search(sideOf(isLeft)).matches;
    }
    int searchMatchIndex(bool isLeft) const { return state_.search(sideOf(isLeft)).current; }
    void stepSearchMatch(Side side, int step);
    void stepSearchMatch(bool isLeft, int step) { stepSearchMatch(sideOf(isLeft), step); }
    // Unfolds a run that hides the row, then centres the row in the viewport.
    // Scrolls row into the middle of the panes; screenLine picks the line of a
    // wrapped row to centre.
    void revealLine(int row, int screenLine = 0);
    bool isScrollAnimating() const;

    // The toolbar texts, for tests: counters in order and the fold toggle's label.
    QStringList toolbarTexts() const;

    // The chrome around the panes; null while it is not placed (a minimap
    // while showMinimap is off, the overlay while the rows hold no semantic
    // headers, the panel while it is closed).
    Minimap* minimap(bool isLeft) const { return isLeft ? leftMinimap_ : rightMinimap_; }
    StickyHeaderOverlay* stickyHeaderOverlay() const { return stickyOverlay_; }
    ExportControl* exportControl() const;
    BookmarksButton* bookmarksButton() const;
    BookmarksPanel* bookmarksPanel() const;
    // What the bookmarks button does: opens the panel (or raises the open one).
    BookmarksPanel* showBookmarksPanel();

  Q_SIGNALS:
    // After every paint-relevant change of state (scroll, hover, folds).
    void viewChanged();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    // A change of theme recolours the toolbar's texts.
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Shown with the focus on its host (or nowhere), the view takes it, so its
    // keys work at once; the keys it leaves go on to the host.
    void showEvent(QShowEvent* event) override;
    // Ctrl+F from anywhere in the window while the view is shown.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class TextPane;
    friend class CentreStrip;

    const AppLocalizations& texts() const;
    void rebuildModel();
    void updateScrollRanges();
    // Scrolls a pane through the state and moves the scroll bars to match.
    void scrollSide(Side side, double offset);
    void syncScrollBars();
    void handleWheel(Side side, QWheelEvent* event);
    void setHoveredRow(std::optional<int> row);
    void setHoveredRun(std::optional<int> run);
    void setHoveredFoldRow(std::optional<int> viewRow);
    void foldsChanged();
    void scrollToRow(int row);
    void placeCollapseButton();
    void repaintAll();
    LineTextRow paneRow(int row, Side side) const;
    double viewportHeight() const;
    // The minimaps and the header overlay: placed or removed as the config and
    // the model ask, then handed their content; run after every rebuild, fold,
    // font or bookmark change. Scrolling only moves their frames.
    void refreshChrome();
    void updateChromeScroll();
    void placeStickyOverlay();

    // Editing (text_diff_view_editing.cpp).
    bool handleViewKey(QKeyEvent* event);
    bool handleMovementKey(QKeyEvent* event);
    void placeCaret(int row, Side side, int column, bool extend);
    void caretPlaced();
    void startBlink();
    void ensureCaretVisible(Side side, int column, const QString& text);
    // Scrolls the side horizontally so that the hit's columns show, its start
    // first when the hit is wider than the pane.
    void revealMatchHorizontally(Side side, const SearchMatch& match);
    void ensureCaretVisibleAfterFrame();
    void snapshotBeforeEdit(Side side);
    // The view's own lines changed: repaint, and relayout while wrapping.
    void editedLinesShown();
    void applyLineEdit(Side side, const std::optional<LineEdit>& edit);
    void commitLineEdit(Side side, const LineEdit& edit);
    void placeCaretFromRow(int row, Side side, int column, bool shift);
    // x in pane coordinates; the column comes from the row under the pointer.
    void dragCaretFromRow(int startRow, Side side, double x, double dy);
    void toggleBookmarkKey();
    void runSideSearch(Side side);
    void syncSearchFields();
    void showRowMenu(int row, Side side, const QPoint& globalPos);
    // The column under x on row's side; yInRow picks the screen line of a
    // wrapped row.
    int columnAtX(int row, Side side, double x, double yInRow = 0) const;
    // The columns a pane line holds while wrapping (0 when not wrapping).
    int wrapColumnsForPanes() const;
    // Hands the wrap width for the panes' current width to the state.
    void applyWrap();
    void runCopy(Side target, const QStringList& lines);
    // The centre strip cell's buttons: left, middle and right place.
    enum class StripButton { none, blockToLeft, blockToRight, selectionCopy, rowCopy };
    struct StripButtons {
        StripButton left = StripButton::none;
        StripButton middle = StripButton::none;
        StripButton right = StripButton::none;
    };
    StripButtons stripButtonsFor(int row) const;
    void paintStripCell(QPainter& painter, const QRectF& cell, int row,
                        const AppPalette& palette) const;
    void stripTap(int row, double x);

    TextDiffViewConfig config_;
    DiffViewState state_;
    ConnectorIndex connectorIndex_;
    mutable WordDiffCache wordDiffs_;

    std::optional<int> hoveredRow_;     // centre strip
    std::optional<int> hoveredLeftRow_; // left pane row under the pointer
    std::optional<int> hoveredRun_;     // run whose hidden middle is under the pointer
    std::optional<int> hoveredFoldRow_; // view row of the fold bar under the pointer

    DiffToolbar* toolbar_ = nullptr;
    TextPane* leftPane_ = nullptr;
    TextPane* rightPane_ = nullptr;
    CentreStrip* strip_ = nullptr;
    QScrollBar* leftVScroll_ = nullptr; // shown only while scrolling is not synchronised
    QScrollBar* rightVScroll_ = nullptr;
    QScrollBar* leftHScroll_ = nullptr;
    QScrollBar* rightHScroll_ = nullptr;
    GutterIconButton* collapseButton_ = nullptr;
    QVariantAnimation* scrollAnimation_ = nullptr;

    bool caretVisible_ = true;
    QTimer* blinkTimer_ = nullptr;
    bool dragging_ = false;
    bool copying_ = false;

    QHBoxLayout* body_ = nullptr;
    QWidget* leftHSpacer_ = nullptr; // beside the horizontal scroll bars while the minimaps show
    QWidget* rightHSpacer_ = nullptr;
    Minimap* leftMinimap_ = nullptr;
    Minimap* rightMinimap_ = nullptr;
    StickyHeaderOverlay* stickyOverlay_ = nullptr;
    // Deletes itself once closed; Qt clears the pointer then, also while this
    // view's own children are deleted.
    QPointer<BookmarksPanel> bookmarksPanel_;

    QWidget* searchBar_ = nullptr;
    SearchField* leftSearch_ = nullptr;
    SearchField* rightSearch_ = nullptr;
    QVariantAnimation* revealAnimation_ = nullptr;
};

struct TextDiffView::LineCell {
    std::optional<int> lineNumber;
    std::optional<QString> text;
    std::optional<QString> otherText;
    DiffStatus status = DiffStatus::same;
    bool sideEmpty = true;
};

} // namespace kestrany
