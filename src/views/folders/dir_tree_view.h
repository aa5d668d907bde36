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
// collapses it. UI thread only.

#include "folders/dir_entry.h"
#include "folders/tree_rows.h"
#include "views/folders/dir_tree_cells.h"
#include "views/folders/dir_tree_columns.h"

#include <QAbstractScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace kestrany {

class DirTreeHeader;
class DirTreeList;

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
        std::function<void(const DirTreeRow&, bool toRight)> onCopyRequested;
    };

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

    // What a line shows, for the painter and for tests.
    DirCellLook cellLook(std::size_t index, DirSide side) const;
    DirGutterLook gutterLook(std::size_t index) const;

  private:
    friend class DirTreeList;
    void relayoutColumns();
    void dragHandle(int handle, double dx);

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
    DirTreeHeader* header_;
    DirTreeList* list_;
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
