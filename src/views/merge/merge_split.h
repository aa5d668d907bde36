#pragma once

// The merge page's body: the rows list above the output pane, divided by a
// 6 px handle that the user drags vertically. The rows list keeps between 20 %
// and 80 % of the height; it starts with 55 %.

#include <QSplitter>
#include <QSplitterHandle>

namespace kestrany {

// The handle: the palette's border colour, the accent at 30 % while dragged,
// with a small grip in the middle; the row-resize cursor over it.
class MergeSplitHandle : public QSplitterHandle {
    Q_OBJECT
  public:
    static constexpr int kHeight = 6;
    static constexpr double kDragTint = 0.3;

    explicit MergeSplitHandle(QSplitter* parent);
    bool isDragging() const { return dragging_; }
    QColor fillColour() const;
    // The grip, in the handle's coordinates.
    QRectF gripRect() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool dragging_ = false;
};

class MergeSplit : public QSplitter {
    Q_OBJECT
  public:
    static constexpr double kInitialFraction = 0.55;
    static constexpr double kMinFraction = 0.2;
    static constexpr double kMaxFraction = 0.8;

    explicit MergeSplit(QWidget* parent = nullptr);
    // The rows list's share of the height the two panes divide.
    double splitFraction() const;
    MergeSplitHandle* mergeHandle() const;

  protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void applyFraction();
    void clampToLimits();
    double fraction_ = kInitialFraction;
};

} // namespace kestrany
