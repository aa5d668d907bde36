/*
 * Catches URL-carrying drags over the widgets inside a drop zone and replays them to the zone in
 * the zone's own coordinates. The filter is installed over the whole content tree, and child-added
 * events extend it to later widgets. A drag-enter remembers the widget it was taken from, and the
 * leave callback runs when that same widget reports the leave.
 */
#include "shell/window/file_drag_forwarder.h"

#include <QChildEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace kestrany {

FileDragForwarder::FileDragForwarder(QWidget& zone, QWidget* content, std::function<void()> onLeave)
    : QObject(&zone), zone_(zone), onLeave_(std::move(onLeave)) {
    if (content != nullptr)
        watch(content);
}

void FileDragForwarder::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watch(child);
}

bool FileDragForwarder::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        // The child may still be under construction, so watch keeps to plain QObject calls.
        watch(static_cast<QChildEvent*>(event)->child());
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drag = static_cast<QDropEvent*>(event);
        auto* target = qobject_cast<QWidget*>(watched);
        if (target == nullptr || !drag->mimeData()->hasUrls())
            return false;
        const QPointF position = target->mapTo(&zone_, drag->position());
        const auto deliver = [&](QDropEvent& own) {
            // Straight to the zone's handlers: the application's drag routing
            // expects a real drag in progress, which a handed-on event is not.
            static_cast<QObject&>(zone_).event(&own);
            // The zone's answer is copied back, because the sender reads the original event.
            drag->setDropAction(own.dropAction());
            drag->setAccepted(own.isAccepted());
        };
        if (event->type() == QEvent::DragEnter) {
            QDragEnterEvent own(position.toPoint(), drag->possibleActions(), drag->mimeData(),
                                drag->buttons(), drag->modifiers());
            deliver(own);
            interceptedTarget_ = target;
        } else if (event->type() == QEvent::DragMove) {
            QDragMoveEvent own(position.toPoint(), drag->possibleActions(), drag->mimeData(),
                               drag->buttons(), drag->modifiers());
            deliver(own);
        } else {
            interceptedTarget_.clear();
            QDropEvent own(position, drag->possibleActions(), drag->mimeData(), drag->buttons(),
                           drag->modifiers());
            deliver(own);
        }
        // Consumed even if the zone refused it, so the control never sees a drag with URLs.
        return true;
    }
    case QEvent::DragLeave:
        // A leave event carries no MIME data, so the remembered widget tells whose drag ended.
        if (watched != interceptedTarget_.data())
            return false;
        interceptedTarget_.clear();
        if (onLeave_)
            onLeave_();
        return true;
    default:
        return false;
    }
}

} // namespace kestrany
