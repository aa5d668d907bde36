#pragma once

// One side of the rendered comparison: the page view under an overview strip
// 8 px wide on its right edge. The strip's thumb shows where the viewport
// lies in the document; a press or a drag on the strip scrolls there. The
// column follows every change of its controller. UI thread only.

#include <QPointer>
#include <QWidget>
#include <optional>

namespace kestrany {

class PdfPageView;
class PdfViewportController;

class PdfOverviewStrip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 8;
    static constexpr double kMinThumb = 24;

    explicit PdfOverviewStrip(QWidget* parent = nullptr);
    void setController(PdfViewportController* controller);
    // (top, height) in the strip's pixels; none without a thumb.
    std::optional<std::pair<double, double>> thumb() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void scrollToFraction(double y);

    QPointer<PdfViewportController> controller_;
    bool dragging_ = false;
    double dragStartY_ = 0;
    double dragStartContentY_ = 0;
};

class PdfPageColumn : public QWidget {
    Q_OBJECT
  public:
    PdfPageColumn(PdfPageView* view, PdfViewportController* controller, QWidget* parent = nullptr);
    PdfPageView* view() const { return view_; }
    PdfOverviewStrip* strip() const { return strip_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    PdfPageView* view_;
    PdfOverviewStrip* strip_;
};

} // namespace kestrany
