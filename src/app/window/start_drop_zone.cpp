/*
 * Wraps a child widget so that files dropped anywhere on it reach one of two callbacks: one path
 * goes to the single-drop handler, two of the same kind go to the pair handler. A mixed pair or
 * more than two paths shows an error banner until a timer clears it. Drags over the child's
 * widgets are caught by an event filter, mapped to zone coordinates and passed to the zone's own
 * drag handlers, so both routes follow the same rules. The overlay follows the drag state, and
 * every placement puts the banner above it.
 */
#include "app/window/start_drop_zone.h"

#include "app/window/drop_zone.h"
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

// Replaces the alpha instead of scaling it, so a colour that was already translucent ends up at
// exactly the given opacity.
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

QString dropToCompareTitle() { return QStringLiteral("DROP TO COMPARE"); }

QString dropToCompareDetail() {
    return QStringLiteral("Drop 1 item to open as left side \u00B7 Drop 2 to compare directly");
}

void paintDropOverlay(QPainter& painter, const QRectF& zone, const AppPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = zone.adjusted(kDropOverlayInset, kDropOverlayInset, -kDropOverlayInset,
                                       -kDropOverlayInset);
    // A zone no larger than twice the inset leaves no room for the frame; the icon and the texts
    // are painted all the same.
    if (frame.width() > 0 && frame.height() > 0) {
        QPainterPath path;
        // The 2 px border lies inside the frame.
        path.addRoundedRect(frame.adjusted(1, 1, -1, -1), 8, 8);
        painter.fillPath(path, withOpacity(palette.accent, 0.06));
        painter.setPen(QPen(withOpacity(palette.accent, 0.5), 2));
        painter.drawPath(path);
    }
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
    // The overlay covers the whole zone while visible, and without this attribute it would take
    // the mouse events meant for the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDropOverlay(painter, QRectF(rect()), paletteOf(this));
}

// A null child is accepted and leaves an empty zone, and either callback may be empty. Overlay and
// banner stay outside the layout, so placeOverlays has to position them by hand.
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
        watchDescendants(child_);
    }
    overlay_->hide();
    banner_->hide();
    // The timer is the zone's child: once the zone is gone it can no longer fire.
    errorTimer_->setObjectName(QStringLiteral("dropErrorTimer"));
    errorTimer_->setSingleShot(true);
    errorTimer_->setInterval(kDropErrorDurationMs);
    connect(errorTimer_, &QTimer::timeout, this, &StartDropZone::clearError);
}

// Covers the subtree as it is now; the ChildAdded case of eventFilter calls this again for
// whatever is added later. Installing the filter twice on one object merely moves it to the front,
// so no event is handled twice.
void StartDropZone::watchDescendants(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watchDescendants(child);
}

bool StartDropZone::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        // The new child may still be under construction here, so it is used as a plain QObject.
        // Returning false lets the watched object see the event too.
        watchDescendants(static_cast<QChildEvent*>(event)->child());
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // The enter and move events derive from QDropEvent, so this one cast serves all three
        // cases.
        auto* drag = static_cast<QDropEvent*>(event);
        auto* target = qobject_cast<QWidget*>(watched);
        if (target == nullptr || !drag->mimeData()->hasUrls())
            return false;
        // The event carries coordinates of the target. For a target at (100, 40) in the zone, a
        // drag at (5, 6) becomes (105, 46).
        const QPointF position = target->mapTo(this, drag->position());
        if (event->type() == QEvent::DragEnter) {
            // The zone's handler needs an event with zone coordinates, so it gets a new one. Its
            // action and acceptance are then copied back, because Qt reads the answer from the
            // original event.
            QDragEnterEvent own(position.toPoint(), drag->possibleActions(), drag->mimeData(),
                                drag->buttons(), drag->modifiers());
            dragEnterEvent(&own);
            drag->setDropAction(own.dropAction());
            drag->setAccepted(own.isAccepted());
            interceptedTarget_ = target;
        } else if (event->type() == QEvent::DragMove) {
            QDragMoveEvent own(position.toPoint(), drag->possibleActions(), drag->mimeData(),
                               drag->buttons(), drag->modifiers());
            dragMoveEvent(&own);
            drag->setDropAction(own.dropAction());
            drag->setAccepted(own.isAccepted());
        } else {
            interceptedTarget_.clear();
            QDropEvent own(position, drag->possibleActions(), drag->mimeData(), drag->buttons(),
                           drag->modifiers());
            dropEvent(&own);
            drag->setDropAction(own.dropAction());
            drag->setAccepted(own.isAccepted());
        }
        // Ends delivery here; otherwise the target's own drag handling would answer the same event
        // again.
        return true;
    }
    case QEvent::DragLeave:
        // A leave counts when it comes from the widget that took the latest enter. If another
        // widget has taken an enter since, the leave of the earlier one passes through and the
        // overlay stays visible.
        if (watched != interceptedTarget_.data())
            return false;
        interceptedTarget_.clear();
        setDragging(false);
        return true;
    default:
        return false;
    }
}

void StartDropZone::setDragging(bool dragging) {
    dragging_ = dragging;
    overlay_->setVisible(dragging);
    if (dragging)
        placeOverlays();
}

void StartDropZone::dragEnterEvent(QDragEnterEvent* event) {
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

// Reached directly by drops on the zone and through eventFilter for drops on its descendants. The
// overlay is hidden first, so that no early return leaves it on screen. A drop with URLs is
// accepted before its paths are examined, so one that ends in an error message still counts as
// accepted; one that yields no paths does nothing.
void StartDropZone::dropEvent(QDropEvent* event) {
    setDragging(false);
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        if (onSingleDrop_)
            onSingleDrop_(paths.first(), isDroppedFolder(paths.first()));
        return;
    }
    if (paths.size() == 2) {
        // Two folders or two files go on to the handler, with the flag telling which; one of each
        // is refused with a message.
        const bool firstIsFolder = isDroppedFolder(paths[0]);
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

// A second error replaces the first and restarts the timer, so the new message gets its full
// display time. The text is set before placing, since the banner's geometry comes from its size
// hint.
void StartDropZone::showError(const QString& message) {
    errorTimer_->stop();
    errorMessage_ = message;
    banner_->setMessage(message);
    placeOverlays();
    banner_->show();
    banner_->raise();
    errorTimer_->start();
}

void StartDropZone::clearError() {
    errorMessage_.reset();
    banner_->hide();
}

void StartDropZone::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

// Raising the overlay first and the banner last keeps an error readable above everything else. A
// 300 wide banner in a 400 wide zone starts at x = 50; one wider than the zone gets a negative x
// and is cut on both sides.
void StartDropZone::placeOverlays() {
    overlay_->setGeometry(rect());
    overlay_->raise();
    const QSize bannerSize = banner_->sizeHint();
    banner_->setGeometry(
        QRect(QPoint((width() - bannerSize.width()) / 2, (height() - bannerSize.height()) / 2),
              bannerSize));
    banner_->raise();
}

} // namespace kestrany
