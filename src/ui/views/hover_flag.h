#pragma once

// The hover flag of hover-aware controls: pointer enter sets it, pointer exit
// clears it, and each change repaints the control. A control whose look fades
// between idle and hovered reads progress(), which follows the flag linearly
// over the control's duration, from wherever the previous change had got to.
//
// The fade reads a monotonic clock and repaints on frame timers taken from
// hoverTiming(): the system's clock and Qt's timers in the program, a clock
// that moves only when told in tests (ScopedHoverTiming).

#include "base/timers.h"

#include <QColor>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace kestrany {

struct HoverTiming {
    // Frame timers of a running fade.
    TimerSource* timers = nullptr;
    // Monotonic time.
    std::function<std::chrono::milliseconds()> now;
};

// The timing of every HoverFlag made from now on.
const HoverTiming& hoverTiming();

// Replaces the timing while it lives: hover flags made meanwhile fade on
// clock (ManualTimers::now) and its timers.
class ScopedHoverTiming {
  public:
    explicit ScopedHoverTiming(ManualTimers& clock);
    ~ScopedHoverTiming();
    ScopedHoverTiming(const ScopedHoverTiming&) = delete;
    ScopedHoverTiming& operator=(const ScopedHoverTiming&) = delete;

  private:
    HoverTiming saved_;
};

class HoverFlag : public QObject {
    Q_OBJECT
  public:
    // Watches target's enter and leave events; owned by target. With a zero
    // duration, progress() jumps with the flag.
    explicit HoverFlag(QWidget* target,
                       std::chrono::milliseconds duration = std::chrono::milliseconds(0));
    ~HoverFlag() override;
    bool value() const { return hovered_; }
    // Repaints the target and notifies only when the value changes.
    void set(bool hovered);
    // 0 idle … 1 hovered.
    qreal progress() const;
    std::chrono::milliseconds duration() const { return duration_; }

  Q_SIGNALS:
    void changed(bool hovered);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onFrame();

    QWidget* target_;
    std::chrono::milliseconds duration_;
    HoverTiming timing_;
    std::unique_ptr<OneShotTimer> frame_;
    bool hovered_ = false;
    qreal from_ = 0; // progress when the flag last changed
    std::chrono::milliseconds changedAt_{0};
};

// The colour at progress between the idle and the hovered colour, alpha
// included.
QColor hoverBlend(const QColor& idle, const QColor& hovered, qreal progress);
// colour faded in by progress: transparent at 0, itself at 1.
QColor hoverFadeIn(const QColor& colour, qreal progress);

} // namespace kestrany
