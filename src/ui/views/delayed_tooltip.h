#pragma once

// A tooltip that a widget shows itself a fixed time after the pointer came,
// instead of after the toolkit's own delay. The wait runs on the hover clock
// (hoverTiming), so tests move its time by hand.

#include <chrono>
#include <functional>
#include <memory>

class QEvent;

namespace kestrany {

class OneShotTimer;

class DelayedTooltip {
  public:
    DelayedTooltip(std::chrono::milliseconds delay, std::function<void()> show);
    ~DelayedTooltip();
    DelayedTooltip(const DelayedTooltip&) = delete;
    DelayedTooltip& operator=(const DelayedTooltip&) = delete;

    // For the owner's event(): starts the wait on Enter and stops it on Leave
    // and Hide. True for the toolkit's own tooltip event, which the owner then
    // swallows.
    bool handle(const QEvent& event);
    void stop();

  private:
    std::unique_ptr<OneShotTimer> timer_;
};

} // namespace kestrany
