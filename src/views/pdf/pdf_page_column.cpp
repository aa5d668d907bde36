/*
 * Lays a page view under a narrow strip that works as its scroll bar. The strip keeps no scroll
 * position of its own: thumb derives the geometry from the controller at each paint, and presses
 * and drags only ask the controller to scroll. Its changed signal then brings the repaint, so the
 * thumb also follows scrolling that started elsewhere.
 */
#include "views/pdf/pdf_page_column.h"

#include "ui/views/palette.h"
#include "views/pdf/pdf_page_view.h"
#include "views/pdf/pdf_viewport_controller.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace kestrany {

PdfOverviewStrip::PdfOverviewStrip(QWidget* parent) : QWidget(parent) {
    setFixedWidth(kWidth);
}

void PdfOverviewStrip::setController(PdfViewportController* controller) {
    // Drops the former controller's connections, so that it no longer triggers repaints and
    // setting the same one twice does not connect it twice.
    if (controller_)
        disconnect(controller_, nullptr, this, nullptr);
    controller_ = controller;
    if (controller_)
        connect(controller_, &PdfViewportController::changed, this, qOverload<>(&QWidget::update));
    update();
}

std::optional<std::pair<double, double>> PdfOverviewStrip::thumb() const {
    // The height check also protects the clamp below, whose lower bound of 24 must not exceed h.
    const double h = height();
    if (!controller_ || !controller_->ready() || controller_->contentHeight <= 0 || h < kMinThumb)
        return std::nullopt;
    const double content = controller_->contentHeight;
    // Dividing by the zoom turns the viewport height into content units. With a viewport of 800 at
    // zoom 2, content of 4000 and a strip of 600, the thumb is 400 / 4000 * 600 = 60 high.
    const double thumbHeight =
        std::clamp(controller_->viewportHeight() / controller_->zoom() / content * h, kMinThumb, h);
    // The second clamp keeps the whole thumb on the strip: offset 2000 of 4000 gives 300, while an
    // offset near the end stops at 600 - 60 = 540.
    const double top = std::clamp(std::clamp(controller_->contentOffsetY() / content, 0.0, 1.0) * h,
                                  0.0, h - thumbHeight);
    return std::make_pair(top, thumbHeight);
}

void PdfOverviewStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppPalette& palette = paletteOf(this);
    painter.fillRect(rect(), palette.surface);
    if (const auto t = thumb()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.textMuted);
        painter.drawRoundedRect(QRectF(width() - 2 - 4, t->first, 4, t->second), 2, 2);
    }
}

// Takes a y in strip pixels and scales it to the content: 150 on a strip of 600 over content of
// 4000 scrolls to 1000.
void PdfOverviewStrip::scrollToFraction(double y) {
    const double h = height();
    if (h <= 0 || !controller_ || !controller_->ready())
        return;
    const double content = controller_->contentHeight;
    controller_->scrollToContentY(std::clamp(y / h * content, 0.0, std::max(0.0, content)));
}

void PdfOverviewStrip::mousePressEvent(QMouseEvent* event) {
    const double y = event->position().y();
    scrollToFraction(y);
    dragging_ = true;
    dragStartY_ = y;
    // Read back after the jump, so the drag continues from where the controller now stands.
    if (controller_ && controller_->ready())
        dragStartContentY_ = controller_->contentOffsetY();
    event->accept();
}

void PdfOverviewStrip::mouseMoveEvent(QMouseEvent* event) {
    const double h = height();
    if (!dragging_ || h <= 0 || !controller_ || !controller_->ready())
        return;
    const double content = controller_->contentHeight;
    // Measured from the press rather than from the previous move, so clamping at an end does not
    // add up and returning to the pressed point restores the offset. Moving 30 px on a strip of
    // 600 over content of 4000 scrolls by 200.
    const double y = dragStartContentY_ + (event->position().y() - dragStartY_) / h * content;
    controller_->scrollToContentY(std::clamp(y, 0.0, std::max(0.0, content)));
    event->accept();
}

void PdfOverviewStrip::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    event->accept();
}

PdfPageColumn::PdfPageColumn(PdfPageView* view, PdfViewportController* controller, QWidget* parent)
    : QWidget(parent), view_(view), strip_(new PdfOverviewStrip(this)) {
    view_->setParent(this);
    strip_->setController(controller);
    // The strip overlaps the view, so it must be above it to be seen and to receive the mouse.
    strip_->raise();
}

void PdfPageColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The view gets the full width, including the 8 px the strip covers.
    view_->setGeometry(rect());
    strip_->setGeometry(width() - PdfOverviewStrip::kWidth, 0, PdfOverviewStrip::kWidth, height());
}

} // namespace kestrany
