#pragma once

// The 30 px header of the folder tree: per side the side label, the sort
// buttons of the name, size and time columns and the two column handles; in
// the middle the "⇄" mark, or a small spinner while the tree is busy copying.
// The header paints itself whole; sort taps and handle drags go to the
// callbacks, and the view hands the new state back. UI thread only.

#include "folders/tree_rows.h"
#include "views/folders/dir_tree_cells.h"
#include "views/folders/dir_tree_columns.h"

#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;

namespace kestrany {

inline constexpr int kDirHeaderHeight = 30;

class DirTreeHeader : public QWidget {
    Q_OBJECT
  public:
    enum class Handle { size, between };

    explicit DirTreeHeader(QWidget* parent = nullptr);

    // The width the rows are laid out for (the list's viewport; the header may
    // be wider by the scroll bar) and the displayed column widths.
    void setColumns(double rowWidth, const DirColumnLayout& layout);
    void setSort(DirSortColumn column, DirSortDirection direction);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    // A tap on the current column asks for the other direction, on another
    // column for that column ascending.
    std::function<void(DirSortColumn, DirSortDirection)> onSortChanged;
    // A handle dragged by dx pixels since the last report.
    std::function<void(Handle, double dx)> onHandleDragged;

    // Geometry, for the view and for tests.
    QRectF sidePart(DirSide side) const;
    QRectF sortButtonRect(DirSide side, DirSortColumn column) const;
    QRectF handleRect(DirSide side, Handle handle) const;
    // The sort button's title as shown, with its arrow for the current column.
    QString sortButtonText(DirSortColumn column) const;
    QString sideLabel(DirSide side) const;
    std::optional<Handle> hoveredHandle() const { return hoveredHandle_; }

    QSize sizeHint() const override { return {400, kDirHeaderHeight}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Hit {
        std::optional<DirSortColumn> sort;
        std::optional<Handle> handle;
    };
    Hit hitAt(const QPointF& position) const;
    void paintSide(QPainter& painter, DirSide side) const;
    QFont titleFont(bool current) const;
    double nameAreaWidth() const;

    double rowWidth_ = 0;
    DirColumnLayout layout_;
    DirSortColumn sortColumn_ = DirSortColumn::name;
    DirSortDirection sortDirection_ = DirSortDirection::ascending;
    bool busy_ = false;
    QTimer* spin_;
    std::optional<Handle> hoveredHandle_;
    std::optional<Handle> dragging_;
    double dragX_ = 0;
    std::optional<DirSortColumn> pressedSort_;
};

// An indeterminate circular progress mark: a three-quarter arc turning with
// the clock, drawn into box.
void paintSpinnerArc(QPainter& painter, const QRectF& box, qreal strokeWidth, const QColor& colour);

} // namespace kestrany
