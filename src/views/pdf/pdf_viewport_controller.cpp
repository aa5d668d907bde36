/*
 * Keeps the pan offset and zoom of a page column within range. Scrolling, panning and page jumps
 * go through setOffset(), zooming and fitting through setZoom(); both clamp, then emit changed()
 * if the result differs. A new viewport or layout leaves the stored offset alone until reclamp()
 * or another such call.
 */
#include "views/pdf/pdf_viewport_controller.h"

#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

// With a viewport of 400, content of 1000 limits the offset to -600 .. 0, while content of 300 is
// centred at 50, whatever value was asked for.
double clampAxis(double value, double viewport, double scaledContent) {
    if (scaledContent > viewport)
        return std::clamp(value, viewport - scaledContent, 0.0);
    return (viewport - scaledContent) / 2;
}

} // namespace

void PdfViewportController::setViewport(double width, double height) {
    viewportWidth_ = width;
    viewportHeight_ = height;
    ready_ = true;
}

void PdfViewportController::setFitZoom(double zoom) {
    fitZoom_ = zoom;
    if (fitWidth_)
        setZoom(QPointF(0, 0), zoom);
}

void PdfViewportController::setOffset(QPointF offset) {
    const QPointF clamped = clampOffset(offset);
    if (clamped == offset_)
        return;
    offset_ = clamped;
    Q_EMIT changed();
}

QPointF PdfViewportController::clampOffset(QPointF offset) const {
    return QPointF(clampAxis(offset.x(), viewportWidth_, contentWidth * zoom_),
                   clampAxis(offset.y(), viewportHeight_, contentHeight * zoom_));
}

QPointF PdfViewportController::toContent(QPointF point) const {
    if (zoom_ > 0 || std::isnan(zoom_))
        return (point - offset_) / zoom_;
    return QPointF(0, 0);
}

void PdfViewportController::setZoom(QPointF focal, double zoom) {
    const double limited = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Taken while zoom_ still has the old value; clampOffset() below, in contrast, needs the new
    // one.
    const QPointF content = toContent(focal);
    const double old = zoom_;
    zoom_ = limited;
    const QPointF offset = clampOffset(focal - content * limited);
    if (limited == old && offset == offset_)
        return;
    offset_ = offset;
    Q_EMIT changed();
}

void PdfViewportController::zoomAround(double zoom) {
    zoomAround(zoom, QPointF(viewportWidth_ / 2, viewportHeight_ / 2));
}

void PdfViewportController::zoomAround(double zoom, QPointF focal) {
    // Cleared first, so that a later setFitZoom() stores its value without undoing the chosen
    // zoom.
    fitWidth_ = false;
    setZoom(focal, zoom);
}

void PdfViewportController::fitToWidth() {
    fitWidth_ = true;
    setZoom(QPointF(0, 0), fitZoom_);
}

double PdfViewportController::contentOffsetY() const {
    return zoom_ > 0 ? -offset_.y() / zoom_ : 0;
}

void PdfViewportController::scrollToContentY(double y) {
    setOffset(QPointF(offset_.x(), -y * zoom_));
}

void PdfViewportController::jumpToPage(int index) {
    // An index outside pageTops is ignored.
    if (index >= 0 && index < int(pageTops.size()))
        scrollToContentY(pageTops[size_t(index)] - kPageGap);
}

} // namespace kestrany
