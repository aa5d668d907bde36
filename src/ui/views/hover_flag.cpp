#include "ui/views/hover_flag.h"

#include <QEvent>
#include <QWidget>

namespace kestrany {

HoverFlag::HoverFlag(QWidget* target) : QObject(target), target_(target) {
    target->installEventFilter(this);
}

void HoverFlag::set(bool hovered) {
    if (hovered == hovered_)
        return;
    hovered_ = hovered;
    target_->update();
    Q_EMIT changed(hovered);
}

bool HoverFlag::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        if (event->type() == QEvent::Enter)
            set(true);
        else if (event->type() == QEvent::Leave)
            set(false);
    }
    return false;
}

} // namespace kestrany
