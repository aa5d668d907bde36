#pragma once

// A vertical list of painted rows of varying height inside a scroll area: the
// git page's branch, commit and changed-file lists. Only the rows inside the
// viewport are painted; no widget exists per row. Rows track the pointer
// (hover), show the click pointer and report clicks and double clicks.
//
// With a double-click action set, a single click is held back for the
// platform's double-click interval (or the one a test sets), so that a double
// click never also counts as a click. UI thread only.

#include <QAbstractScrollArea>
#include <QList>
#include <functional>
#include <optional>

class QTimer;

namespace kestrany {

class GitRowList : public QAbstractScrollArea {
    Q_OBJECT
  public:
    struct Hooks {
        // Paints one row into its rectangle (viewport coordinates).
        std::function<void(QPainter& painter, int row, const QRect& rect, bool hovered)> paint;
        // A click at a point of the row (relative to the row's rectangle).
        std::function<void(int row, const QPoint& at, const QRect& rect)> click;
        std::function<void(int row)> doubleClick;
    };

    explicit GitRowList(QWidget* parent = nullptr);

    void setHooks(Hooks hooks);
    // The rows' heights in pixels; keeps the scroll position where it can.
    void setRowHeights(QList<int> heights);
    // Repaints the rows without changing their number or heights.
    void refresh();
    int rowCount() const { return int(heights_.size()); }

    // The row's rectangle in viewport coordinates.
    QRect rowRect(int row) const;
    std::optional<int> rowAt(const QPoint& viewportPoint) const;
    std::optional<int> hoveredRow() const { return hovered_; }
    // How long a click waits for a second one (ms); the platform's by default.
    void setDoubleClickInterval(int ms);
    // A click is being held back, waiting for a possible second one.
    bool hasPendingClick() const { return bool(pendingClick_); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void updateScrollRange();
    void setHovered(std::optional<int> row);
    int contentHeight() const;

    Hooks hooks_;
    QList<int> heights_;
    QList<int> tops_; // prefix sums: the top of each row in content pixels
    std::optional<int> hovered_;
    QTimer* clickTimer_ = nullptr;
    std::function<void()> pendingClick_;
};

} // namespace kestrany
