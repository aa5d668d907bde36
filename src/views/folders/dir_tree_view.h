#pragma once

// The merged tree of a folder page: the header, then one 26 px line per
// visible row, each with the left entry, the copy-arrow gutter and the right
// entry. The view reads the page's two entry lists (it holds pointers to them,
// never copies) and builds its rows from them on every rebuild: buildTreeRows
// in the page's sort order, then visibleRows with the page's status filter.
// Only the lines in view are painted, however many rows there are.
//
// The view changes nothing of the model itself: sorting and expanding are
// asked of the page through the callbacks, and the page hands the new state
// back and rebuilds. A press on a directory's stripe, arrow or icon expands or
// collapses it.
//
// The view keeps its own interaction state: the selected rows (by their paths
// and depth, so a selection outlives a rebuild over new entries), the anchor
// of a Shift range, the side last clicked and one file marked for a cross
// comparison. It runs the file operations of its rows: rename in place,
// copy to the other side (after an overwrite question when targets exist)
// and delete (after a question), and tells the page afterwards, which patches
// or rescans its model. UI thread only.

#include "folders/dir_entry.h"
#include "folders/ops/copy_plan.h"
#include "folders/tree_rows.h"
#include "views/folders/dir_tree_cells.h"
#include "views/folders/dir_tree_columns.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QLineEdit;
class QTimer;

namespace kestrany {

class DirTreeHeader;
class DirTreeList;

// One entry of a cell's context menu.
struct DirMenuEntry {
    enum class Action { copy, remove, rename, openExternally, unmark, compareWithMarked, mark };
    Action action = Action::copy;
    QString label;
    bool destructive = false; // drawn in the error colour
    bool startsGroup = false; // a divider before it
};

// The two questions the view asks before it changes files.
enum class DirConfirmation { overwrite, remove };

class DirTreeView : public QWidget {
    Q_OBJECT
  public:
    struct Callbacks {
        // The page stores both and rebuilds.
        std::function<void(DirSortColumn, DirSortDirection)> onSortChanged;
        // The page collapses the directory row or lists and compares its level.
        std::function<void(const DirTreeRow&)> onToggleExpand;
        // A copy arrow was pressed: the entry of one side to the other. The
        // copy itself is the page's to run.
        // When set, it replaces the view's own copy (a host that copies itself).
        std::function<void(const DirTreeRow&, bool toRight)> onCopyRequested;
        // Two clicks on a file within the double-click time.
        std::function<void(const DirTreeRow&)> onOpenPair;
        // The marked file against another one (left path, right path).
        std::function<void(const QString&, const QString&)> onComparePaths;
        // After a copy finished without a failure: the rows it handled.
        std::function<void(std::vector<CopiedRow>)> onCopied;
        // After a rename or a delete: the page compares again.
        std::function<void()> onRefresh;
        std::function<void(const QString& path)> onOpenExternally;
        // The source path of the file being copied now; nothing once done.
        std::function<void(const std::optional<QString>&)> onCopyProgress;
    };

    // The double-click time of a file cell, and the window after it in which
    // a second click on the only selected row opens the rename field.
    static constexpr qint64 kOpenPairMs = 300;
    static constexpr qint64 kRenameClickMs = 1500;
    static constexpr int kSnackMs = 3000;

    // Shows the menu at a global position; the chosen entry, or none.
    using MenuRunner = std::function<std::optional<std::size_t>(const std::vector<DirMenuEntry>&,
                                                                const QPoint& globalPosition)>;
    // Asks one of the questions about count entries; true when confirmed.
    using Confirmer = std::function<bool(DirConfirmation, int count)>;

    explicit DirTreeView(Callbacks callbacks, QWidget* parent = nullptr);
    ~DirTreeView() override;

    // The page's top-level lists; not owned, they must outlive the view.
    void setEntries(DirEntryList* left, DirEntryList* right);
    void setRoots(const QString& leftRoot, const QString& rightRoot);
    void setStatusFilter(const DiffStatusSet& filter);
    void setSort(DirSortColumn column, DirSortDirection direction);
    // A copy is running: the header shows its spinner and the arrows are off.
    void setBusyMessage(const std::optional<QString>& message);
    // Builds the rows from the entries again and repaints.
    void rebuild();

    const std::vector<DirTreeRow>& rows() const { return rows_; }
    const QString& leftRoot() const { return leftRoot_; }
    const QString& rightRoot() const { return rightRoot_; }
    const DiffStatusSet& statusFilter() const { return filter_; }
    DirSortColumn sortColumn() const { return sortColumn_; }
    DirSortDirection sortDirection() const { return sortDirection_; }
    bool isBusy() const { return busyMessage_.has_value(); }

    // The widths the user set, and how they are shown in the width there is.
    const DirColumnWidths& columnWidths() const { return widths_; }
    DirColumnLayout columnLayout() const;

    DirTreeHeader* header() const { return header_; }
    DirTreeList* list() const { return list_; }

    // Selection and marking.
    const std::vector<DirTreeRow>& selection() const { return selection_; }
    bool isSelected(const DirTreeRow& row) const;
    bool isOnlySelected(const DirTreeRow& row) const;
    bool isSelectedAmongSeveral(const DirTreeRow& row) const;
    const std::optional<DirTreeRow>& anchorRow() const { return anchorRow_; }
    bool activeSideIsLeft() const { return activeSideIsLeft_; }
    const DirEntryPtr& markedEntry() const { return markedEntry_; }
    // The selection effect of a click with these modifiers held.
    void clickRow(const DirTreeRow& row, DirSide side, Qt::KeyboardModifiers modifiers);
    // A completed click on a cell, xInCell pixels from its left edge.
    void tapCell(std::size_t index, DirSide side, int xInCell, Qt::KeyboardModifiers modifiers);
    void clearSelection();
    void toggleMark(const DirEntryPtr& entry);
    void compareWithMarked(const DirEntryPtr& entry);
    // F2, Escape and Control+A; false for every other event.
    bool handleTreeKey(QKeyEvent* event);

    // The context menu of a cell with an entry.
    std::vector<DirMenuEntry> rowMenuEntries(const DirTreeRow& row, DirSide side) const;
    void showRowMenu(const DirTreeRow& row, DirSide side, const QPoint& globalPosition);
    void setMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
    void setConfirmer(Confirmer confirmer) { confirmer_ = std::move(confirmer); }
    // Milliseconds of a steady clock, for the click timing; tests step it.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

    // File operations on the rows a command takes: the clicked row alone, or
    // the whole selection when it holds that row (hidden rows included).
    std::vector<DirTreeRow> rowsTakenBy(const DirTreeRow& row) const;
    // The row's very entries are still in the tree (not replaced by a later
    // run since the row was taken).
    bool holdsEntriesOf(const DirTreeRow& row) const;
    void startRename(const DirTreeRow& row, DirSide side);
    void commitRename();
    void cancelRename();
    const std::optional<DirTreeRow>& renamingRow() const { return renamingRow_; }
    bool renameOnLeft() const { return renameOnLeft_; }
    QLineEdit* renameField() const { return renameField_; }
    void copyRows(const DirTreeRow& row, bool toRight);
    void deleteRows(const DirTreeRow& row, DirSide side);
    const std::optional<QString>& busyMessage() const { return busyMessage_; }

    // What a line shows, for the painter and for tests.
    DirCellLook cellLook(std::size_t index, DirSide side) const;
    DirGutterLook gutterLook(std::size_t index) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class DirTreeList;
    void relayoutColumns();
    void dragHandle(int handle, double dx);
    void runMenuAction(DirMenuEntry::Action action, const DirTreeRow& row, DirSide side);
    void toggleRowSelection(const DirTreeRow& row);
    void selectRange(const DirTreeRow& row);
    void selectionChanged();
    void placeRenameField();
    bool confirm(DirConfirmation question, int count);
    void setCopyProgress(const std::optional<QString>& message);

    Callbacks callbacks_;
    DirEntryList* left_ = nullptr;
    DirEntryList* right_ = nullptr;
    QString leftRoot_;
    QString rightRoot_;
    DiffStatusSet filter_ = DiffStatusSet::folderDefault();
    DirSortColumn sortColumn_ = DirSortColumn::name;
    DirSortDirection sortDirection_ = DirSortDirection::ascending;
    std::optional<QString> busyMessage_;
    DirColumnWidths widths_;
    std::vector<DirTreeRow> rows_;
    std::vector<DirTreeRow> allRows_; // before the filter
    DirTreeHeader* header_;
    DirTreeList* list_;

    std::vector<DirTreeRow> selection_;
    std::optional<DirTreeRow> anchorRow_;
    bool activeSideIsLeft_ = true;
    DirEntryPtr markedEntry_;
    // Each cell's previous click, by side and row.
    QHash<QString, qint64> lastTaps_;
    std::optional<DirTreeRow> renamingRow_;
    bool renameOnLeft_ = true;
    QLineEdit* renameField_;
    MenuRunner menuRunner_;
    Confirmer confirmer_;
    std::function<qint64()> clock_;
};

// The scrolling lines under the header.
class DirTreeList : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit DirTreeList(DirTreeView& view);

    // The row under a point of the viewport; none below the last row.
    std::optional<std::size_t> rowAt(const QPoint& position) const;
    // A line's parts in viewport coordinates.
    QRect lineRect(std::size_t index) const;
    QRect cellRect(std::size_t index, DirSide side) const;
    QRect gutterRect(std::size_t index) const;
    // The copy arrows of a line: toRight false is the left-pointing one.
    QRect arrowRect(std::size_t index, bool toRight) const;
    std::optional<std::size_t> hoveredRow() const { return hoveredRow_; }

    // Keeps the scroll range and the header in step with the rows.
    void rowsChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    struct Press {
        std::size_t row = 0;
        std::optional<DirSide> side;
        std::optional<bool> arrowToRight;
        int xInCell = 0;
    };
    std::optional<Press> pressAt(const QPoint& position) const;
    void paintLine(QPainter& painter, std::size_t index) const;
    void paintCell(QPainter& painter, const QRect& box, const DirCellLook& look, int depth) const;
    void paintGutter(QPainter& painter, const QRect& box, std::size_t index) const;
    void setHovered(std::optional<std::size_t> row, std::optional<bool> arrow);
    void updateSpinner();

    DirTreeView& view_;
    std::optional<std::size_t> hoveredRow_;
    std::optional<bool> hoveredArrow_; // which arrow of the hovered row
    std::optional<Press> press_;
    QTimer* spin_;
};

} // namespace kestrany
