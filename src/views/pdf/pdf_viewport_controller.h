#pragma once

// Pan and zoom of one column of rendered pages. Content positions are page
// units (points, y down from the top of the column); the offset is where the
// content's top-left corner lies in the viewport, in pixels, 0 or negative
// once scrolled. The zoom is pixels per page unit, limited to 0.1 .. 8.
//
// The page view lays the column out (page tops, content size) and reports its
// viewport size; from then on the controller is ready. Every change of the
// offset or the zoom emits changed(); layout and size reports do not.
// UI thread only.

#include <QObject>
#include <QPointF>
#include <vector>

namespace kestrany {

class PdfViewportController : public QObject {
    Q_OBJECT
  public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 8.0;
    static constexpr double kZoomStep = 1.2;
    // Above the first page and between pages, page units.
    static constexpr double kPageGap = 8;

    explicit PdfViewportController(QObject* parent = nullptr) : QObject(parent) {}

    // Layout (no notification).
    std::vector<double> pageTops;
    double contentHeight = 0;
    double contentWidth = 0;

    double viewportWidth() const { return viewportWidth_; }
    double viewportHeight() const { return viewportHeight_; }
    bool ready() const { return ready_; }
    double zoom() const { return zoom_; }
    double fitZoom() const { return fitZoom_; }
    bool fitWidth() const { return fitWidth_; }
    QPointF offset() const { return offset_; }

    // Stores the size and makes the controller ready (no notification).
    void setViewport(double width, double height);
    // When in fit-width mode the zoom follows.
    void setFitZoom(double zoom);
    void reclamp() { setOffset(offset_); }
    void setOffset(QPointF offset);
    // Per axis: limited to (viewport − scaled content) .. 0 when the content
    // is larger than the viewport, else centred.
    QPointF clampOffset(QPointF offset) const;
    QPointF toContent(QPointF point) const;
    // The content point under focal stays under it.
    void setZoom(QPointF focal, double zoom);
    // Leaves fit-width mode. Without a focal point, the viewport's centre.
    void zoomAround(double zoom);
    void zoomAround(double zoom, QPointF focal);
    void zoomIn() { zoomAround(zoom_ * kZoomStep); }
    void zoomOut() { zoomAround(zoom_ / kZoomStep); }
    void fitToWidth();
    void panBy(QPointF delta) { setOffset(offset_ + delta); }
    // The content y at the top of the viewport, and scrolling to one.
    double contentOffsetY() const;
    void scrollToContentY(double y);
    // The top of page i (0-based) just below the viewport's top edge.
    void jumpToPage(int index);

  Q_SIGNALS:
    void changed();

  private:
    double viewportWidth_ = 0;
    double viewportHeight_ = 0;
    bool ready_ = false;
    double zoom_ = 1.0;
    double fitZoom_ = 1.0;
    bool fitWidth_ = true;
    QPointF offset_;
};

} // namespace kestrany
