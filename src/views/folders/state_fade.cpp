/*
 * Fades between two states by working out the position from the clock at each reading; the
 * one-shot timer just triggers repaints until the duration has passed.
 */
#include "views/folders/state_fade.h"

#include <QWidget>
#include <algorithm>

namespace kestrany {

namespace {

// One repaint per frame of a 60 Hz display while the fade runs.
constexpr std::chrono::milliseconds kFrame(16);

} // namespace

StateFade::StateFade(QWidget* target, std::chrono::milliseconds duration, bool on)
    : QObject(target), target_(target), duration_(duration), timing_(hoverTiming()), on_(on),
      from_(on ? 1 : 0) {
    frame_ = timing_.timers->oneShot(kFrame, [this] { onFrame(); });
}

StateFade::~StateFade() = default;

qreal StateFade::progress() const {
    const qreal goal = on_ ? 1 : 0;
    if (duration_.count() <= 0)
        return goal;
    const auto elapsed = timing_.now() - changedAt_;
    const qreal share = std::clamp<qreal>(qreal(elapsed.count()) / qreal(duration_.count()), 0, 1);
    return from_ + (goal - from_) * share;
}

void StateFade::set(bool on) {
    if (on == on_)
        return;
    // Read before changedAt_ and on_ change, as progress() uses both. Switching off at 0.25
    // therefore fades from 0.25 to 0 without a jump.
    from_ = progress();
    changedAt_ = timing_.now();
    on_ = on;
    frame_->start();
    target_->update();
}

void StateFade::onFrame() {
    // Repainting before the check lets the last frame show the settled state.
    target_->update();
    if (timing_.now() - changedAt_ < duration_)
        frame_->start();
}

} // namespace kestrany
