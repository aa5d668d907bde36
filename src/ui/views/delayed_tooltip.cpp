/*
 * Runs a callback a fixed delay after the pointer enters a widget, unless the wait is stopped
 * first.
 */
#include "ui/views/delayed_tooltip.h"

#include "base/timers.h"
#include "ui/views/hover_flag.h"

#include <QEvent>

namespace kestrany {

// The timer source is taken once, here, so a later change of hoverTiming does not affect this
// tooltip.
DelayedTooltip::DelayedTooltip(std::chrono::milliseconds delay, std::function<void()> show)
    : timer_(hoverTiming().timers->oneShot(delay, std::move(show))) {}

DelayedTooltip::~DelayedTooltip() = default;

bool DelayedTooltip::handle(const QEvent& event) {
    switch (event.type()) {
    case QEvent::ToolTip:
        return true;
    case QEvent::Enter:
        timer_->start();
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        timer_->stop();
        break;
    default:
        break;
    }
    return false;
}

void DelayedTooltip::stop() {
    timer_->stop();
}

} // namespace kestrany
