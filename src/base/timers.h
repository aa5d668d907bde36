#pragma once

// One-shot timers behind an interface. Code that waits (the autosave delay,
// the geometry save after a move, a banner's time on screen, an idle
// connection) takes a TimerSource, so that its owner decides which clock it
// waits on: Qt's event loop in the program, a clock that only moves when told
// in tests.

#include <chrono>
#include <functional>
#include <memory>

namespace kestrany {

// A restartable one-shot timer. Destroying it cancels it.
class OneShotTimer {
  public:
    virtual ~OneShotTimer() = default;
    // Starts, or restarts when running: the callback runs once, the interval
    // after the last start.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual std::chrono::milliseconds interval() const = 0;
    // Time left before it fires; zero when not active.
    virtual std::chrono::milliseconds remaining() const = 0;
};

class TimerSource {
  public:
    virtual ~TimerSource() = default;
    // A stopped timer. The callback runs on the thread that created it.
    virtual std::unique_ptr<OneShotTimer> oneShot(std::chrono::milliseconds interval,
                                                  std::function<void()> onTimeout) = 0;
};

// Qt's timers on the calling thread's event loop; lives for the whole process.
TimerSource& systemTimers();

// A clock that moves only when advanced. Timers it made fire inside advance,
// in the order of their deadlines (ties in the order they were started); a
// timer started by a callback fires within the same advance when its deadline
// falls inside it. Timers may outlive the source.
class ManualTimers final : public TimerSource {
  public:
    ManualTimers();
    ~ManualTimers() override;
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;

    std::unique_ptr<OneShotTimer> oneShot(std::chrono::milliseconds interval,
                                          std::function<void()> onTimeout) override;
    void advance(std::chrono::milliseconds by);
    // Time advanced since construction.
    std::chrono::milliseconds now() const;
    // Timers that are running.
    int activeCount() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace kestrany
