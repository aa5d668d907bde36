/*
 * Tracks whether the pointer is over a widget and turns each change into a linear fade. An event
 * filter on the target calls set, which notes the starting progress and time; progress then
 * computes the current value from the clock, and frame timers merely trigger repaints. Each flag
 * copies the shared timing when it is made, so replacing that affects later flags only.
 */
#include "ui/views/hover_flag.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace kestrany {

namespace {

// One repaint per frame of a 60 Hz display while a fade runs.
constexpr std::chrono::milliseconds kFrame(16);

// The clock starts at its first reading; only differences between readings are used.
HoverTiming& currentTiming() {
    static HoverTiming timing{&systemTimers(), [] {
                                  static QElapsedTimer clock = [] {
                                      QElapsedTimer started;
                                      started.start();
                                      return started;
                                  }();
                                  return std::chrono::milliseconds(clock.elapsed());
                              }};
    return timing;
}

} // namespace

const HoverTiming& hoverTiming() {
    return currentTiming();
}

// Flags made in this scope keep a reference to clock in their copy, so clock must outlive them.
ScopedHoverTiming::ScopedHoverTiming(ManualTimers& clock) : saved_(currentTiming()) {
    currentTiming() = HoverTiming{&clock, [&clock] { return clock.now(); }};
}

ScopedHoverTiming::~ScopedHoverTiming() {
    currentTiming() = saved_;
}

HoverFlag::HoverFlag(QWidget* target, std::chrono::milliseconds duration)
    : QObject(target), target_(target), duration_(duration), timing_(hoverTiming()) {
    target->installEventFilter(this);
    // Without a duration no timer exists, and progress takes that as its sign to jump, which also
    // avoids dividing by zero.
    if (duration_.count() > 0)
        frame_ = timing_.timers->oneShot(kFrame, [this] { onFrame(); });
}

HoverFlag::~HoverFlag() = default;

qreal HoverFlag::progress() const {
    const qreal goal = hovered_ ? 1 : 0;
    if (!frame_)
        return goal;
    const auto elapsed = timing_.now() - changedAt_;
    const qreal share = std::clamp<qreal>(qreal(elapsed.count()) / qreal(duration_.count()), 0, 1);
    // If a 100 ms fade-in is left at 40 ms, from_ is 0.4; 50 ms later the value is 0.4 - 0.4 * 0.5
    // = 0.2.
    return from_ + (goal - from_) * share;
}

void HoverFlag::set(bool hovered) {
    if (hovered == hovered_)
        return;
    // Has to be read before the time and the flag change, or the fade would restart from the wrong
    // point.
    from_ = progress();
    changedAt_ = timing_.now();
    hovered_ = hovered;
    if (frame_)
        frame_->start();
    target_->update();
    Q_EMIT changed(hovered);
}

// Repaints before testing the time, so the frame that finds the fade finished still paints its
// final state.
void HoverFlag::onFrame() {
    target_->update();
    if (timing_.now() - changedAt_ < duration_)
        frame_->start();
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

QColor hoverBlend(const QColor& idle, const QColor& hovered, qreal progress) {
    const qreal t = std::clamp<qreal>(progress, 0, 1);
    const QColor from = idle.toRgb();
    const QColor to = hovered.toRgb();
    const auto channel = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

// Starts from the same colour at zero alpha, so only the opacity moves and no darker tint appears
// midway.
QColor hoverFadeIn(const QColor& colour, qreal progress) {
    QColor transparent = colour.toRgb();
    transparent.setAlphaF(0);
    return hoverBlend(transparent, colour, progress);
}

} // namespace kestrany
