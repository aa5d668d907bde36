/*
 * Wraps a child widget so that files and folders can be dropped on it, and paints the highlight
 * shown during a drag. Drag events switch the overlay on and off through setDragging; a drop is
 * sorted by its number of paths and goes to the single handler, the pair handler or showError. The
 * error banner goes away by a one-shot timer that calls clearError. Overlay and banner are not in
 * the layout, so placeOverlays has to set their geometry and stacking whenever the zone's size or
 * the banner's message changes.
 */
#include "shell/window/start_drop_zone.h"

#include "shell/window/file_drag_forwarder.h"

#include "shell/window/drop_zone.h"
#include "ui/views/material_icon.h"
#include "ui/views/palette.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrany {

namespace {

constexpr int kOverlayIconSize = 32;
constexpr int kOverlayIconGap = 10;
constexpr int kOverlayTitleGap = 4;

QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(float(opacity));
    return colour;
}

QFont titleFont() {
    QFont font;
    font.setPointSizeF(12);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return font;
}

QFont detailFont() {
    QFont font;
    font.setPointSizeF(11);
    return font;
}

} // namespace

QString dropToCompareTitle() {
    return QStringLiteral("DROP TO COMPARE");
}

QString dropToCompareDetail() {
    return QStringLiteral("Drop 1 item to open as left side \u00B7 Drop 2 to compare directly");
}

// Draws into any rectangle of any painter, whose state is saved and restored around it. The frame
// comes first, then icon, title and detail as one column centred in the zone.
void paintDropOverlay(QPainter& painter, const QRectF& zone, const AppPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame =
        zone.adjusted(kDropOverlayInset, kDropOverlayInset, -kDropOverlayInset, -kDropOverlayInset);
    // A zone no larger than twice the inset leaves no room for the frame; the icon and the texts
    // are drawn all the same.
    if (frame.width() > 0 && frame.height() > 0) {
        QPainterPath path;
        // The 2 px border lies inside the frame.
        path.addRoundedRect(frame.adjusted(1, 1, -1, -1), 8, 8);
        painter.fillPath(path, withOpacity(palette.accent, 0.06));
        painter.setPen(QPen(withOpacity(palette.accent, 0.5), 2));
        painter.drawPath(path);
    }
    // Measured with the same fonts that draw the texts below, so that the column's height matches
    // what is painted.
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF detailMetrics(detailFont());
    const qreal columnHeight = kOverlayIconSize + kOverlayIconGap + titleMetrics.height() +
                               kOverlayTitleGap + detailMetrics.height();
    qreal y = zone.center().y() - columnHeight / 2;
    const qreal cx = zone.center().x();
    paintMaterialIcon(painter,
                      QRectF(cx - kOverlayIconSize / 2.0, y, kOverlayIconSize, kOverlayIconSize),
                      QStringLiteral("file_download_outlined"), palette.accent, kOverlayIconSize);
    y += kOverlayIconSize + kOverlayIconGap;
    painter.setFont(titleFont());
    painter.setPen(palette.accent);
    painter.drawText(QRectF(zone.left(), y, zone.width(), titleMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter, dropToCompareTitle());
    y += titleMetrics.height() + kOverlayTitleGap;
    painter.setFont(detailFont());
    painter.setPen(palette.textSecondary);
    painter.drawText(QRectF(zone.left(), y, zone.width(), detailMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter, dropToCompareDetail());
    painter.restore();
}

DropOverlay::DropOverlay(QWidget* parent) : QWidget(parent) {
    // The overlay covers the whole zone, so mouse events have to pass through it to the widgets
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDropOverlay(painter, QRectF(rect()), paletteOf(this));
}

StartDropZone::StartDropZone(QWidget* child, SingleDrop onSingleDrop, PairDrop onPairDrop,
                             QWidget* parent)
    : QWidget(parent), child_(child), onSingleDrop_(std::move(onSingleDrop)),
      onPairDrop_(std::move(onPairDrop)), overlay_(new DropOverlay(this)),
      banner_(new DropErrorBanner(this)), errorTimer_(new QTimer(this)) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_ != nullptr) {
        layout->addWidget(child_);
    }
    // The callback lets the forwarder take the highlight down without going through the zone's own
    // drag events.
    new FileDragForwarder(*this, child_, [this] { setDragging(false); });
    overlay_->hide();
    banner_->hide();
    // The timer is the zone's child: once the zone is gone it can no longer fire.
    errorTimer_->setObjectName(QStringLiteral("dropErrorTimer"));
    // showError starts the timer without an argument, so it runs for the interval set here and
    // fires once for each start.
    errorTimer_->setSingleShot(true);
    errorTimer_->setInterval(kDropErrorDuration);
    connect(errorTimer_, &QTimer::timeout, this, &StartDropZone::clearError);
}

void StartDropZone::setDragging(bool dragging) {
    dragging_ = dragging;
    overlay_->setVisible(dragging);
    if (dragging)
        placeOverlays();
}

void StartDropZone::dragEnterEvent(QDragEnterEvent* event) {
    // A drag without URLs, such as selected text, is refused before the highlight appears. The
    // move and drop handlers repeat the test for their own events.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDragging(true);
}

void StartDropZone::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void StartDropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    setDragging(false);
}

void StartDropZone::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight is taken down here, before any of
    // the returns below and before a handler runs.
    setDragging(false);
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QStringList paths = droppedPaths(event->mimeData());
    // URLs from which no path results end the drop without a message.
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        if (onSingleDrop_)
            onSingleDrop_(paths.first(), isDroppedFolder(paths.first()));
        return;
    }
    if (paths.size() == 2) {
        const bool firstIsFolder = isDroppedFolder(paths[0]);
        // Both items must be of one kind: two files or two folders reach the pair handler, a file
        // with a folder only brings up the message. After this test firstIsFolder holds for both.
        if (firstIsFolder != isDroppedFolder(paths[1])) {
            showError(dropMixedPairMessage());
            return;
        }
        if (onPairDrop_)
            onPairDrop_(paths[0], paths[1], firstIsFolder);
        return;
    }
    showError(dropTooManyMessage());
}

void StartDropZone::showError(const QString& message) {
    // A second error while the first is still shown gets the full time again, not the rest of the
    // first one's.
    errorTimer_->stop();
    errorMessage_ = message;
    // Set before placeOverlays, which sizes and centres the banner by its size hint.
    banner_->setMessage(message);
    placeOverlays();
    banner_->show();
    banner_->raise();
    errorTimer_->start();
}

void StartDropZone::clearError() {
    // Message and banner go together: showError sets both and this clears both, so no message is
    // held once the banner is hidden.
    errorMessage_.reset();
    banner_->hide();
}

void StartDropZone::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void StartDropZone::placeOverlays() {
    overlay_->setGeometry(rect());
    // The child joins the zone after the overlay and the banner were created and would lie above
    // them. Raising the overlay first and the banner last keeps an error readable even during a
    // new drag.
    overlay_->raise();
    const QSize bannerSize = banner_->sizeHint();
    // A banner of 200 × 40 in a zone of 400 × 300 is placed at (100, 130). One wider than the zone
    // gets a negative x and is cut off on both sides.
    banner_->setGeometry(
        QRect(QPoint((width() - bannerSize.width()) / 2, (height() - bannerSize.height()) / 2),
              bannerSize));
    banner_->raise();
}

} // namespace kestrany
