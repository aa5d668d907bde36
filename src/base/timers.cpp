/*
 * Supplies two sources of one-shot timers: one wraps QTimer, the other keeps its own clock as a
 * number in a shared state. Each manual timer registers itself in that state when built and
 * removes itself when destroyed, and its start turns the current time into a deadline. Advancing
 * the clock searches the registered timers for the earliest one due, moves the time to its
 * deadline, runs its callback and searches again until none is due.
 */
#include "base/timers.h"

#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrany {

namespace {

class SystemTimer final : public OneShotTimer {
  public:
    SystemTimer(std::chrono::milliseconds interval, std::function<void()> onTimeout)
        : onTimeout_(std::move(onTimeout)) {
        timer_.setSingleShot(true);
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { onTimeout_(); });
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    std::chrono::milliseconds interval() const override { return timer_.intervalAsDuration(); }
    std::chrono::milliseconds remaining() const override {
        return timer_.isActive()
                   ? std::max(timer_.remainingTimeAsDuration(), std::chrono::milliseconds(0))
                   : std::chrono::milliseconds(0);
    }

  private:
    std::function<void()> onTimeout_;
    // Declared after onTimeout_ so that it is destroyed first: no timeout can reach the lambda
    // once the callback is gone.
    QTimer timer_;
};

class SystemTimers final : public TimerSource {
  public:
    std::unique_ptr<OneShotTimer> oneShot(std::chrono::milliseconds interval,
                                          std::function<void()> onTimeout) override {
        return std::make_unique<SystemTimer>(interval, std::move(onTimeout));
    }
};

class ManualTimer;

} // namespace

// Owned jointly by the source and its timers, so the last of them to go frees it. The pointers in
// timers own nothing and stay valid because each timer erases itself in its destructor.
struct ManualTimers::State {
    std::chrono::milliseconds now{0};
    std::uint64_t nextSequence = 0;
    std::vector<ManualTimer*> timers;
};

namespace {

class ManualTimer final : public OneShotTimer {
  public:
    ManualTimer(std::shared_ptr<ManualTimers::State> state, std::chrono::milliseconds interval,
                std::function<void()> onTimeout)
        : state_(std::move(state)), interval_(interval), onTimeout_(std::move(onTimeout)) {
        state_->timers.push_back(this);
    }
    ~ManualTimer() override { std::erase(state_->timers, this); }

    void start() override {
        active_ = true;
        deadline_ = state_->now + interval_;
        // A restart takes a new number, so the timer moves behind others already started with the
        // same deadline.
        sequence_ = state_->nextSequence++;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    std::chrono::milliseconds interval() const override { return interval_; }
    std::chrono::milliseconds remaining() const override {
        return active_ ? deadline_ - state_->now : std::chrono::milliseconds(0);
    }

    std::chrono::milliseconds deadline() const { return deadline_; }
    std::uint64_t sequence() const { return sequence_; }
    // Marks it stopped before the callback, which may restart or destroy it.
    void fire() {
        active_ = false;
        const std::function<void()> callback = onTimeout_; // survives the timer's end
        callback();
    }

  private:
    std::shared_ptr<ManualTimers::State> state_;
    std::chrono::milliseconds interval_;
    std::function<void()> onTimeout_;
    bool active_ = false;
    std::chrono::milliseconds deadline_{0};
    std::uint64_t sequence_ = 0;
};

} // namespace

TimerSource& systemTimers() {
    static SystemTimers timers;
    return timers;
}

ManualTimers::ManualTimers() : state_(std::make_shared<State>()) {}

ManualTimers::~ManualTimers() = default;

std::unique_ptr<OneShotTimer> ManualTimers::oneShot(std::chrono::milliseconds interval,
                                                    std::function<void()> onTimeout) {
    return std::make_unique<ManualTimer>(state_, interval, std::move(onTimeout));
}

void ManualTimers::advance(std::chrono::milliseconds by) {
    // A negative step counts as zero, which still fires timers due at the present moment.
    const std::chrono::milliseconds target =
        state_->now + std::max(by, std::chrono::milliseconds(0));
    for (;;) {
        // The search starts afresh after each callback, which may create, destroy or restart
        // timers and so change the vector.
        ManualTimer* due = nullptr;
        for (ManualTimer* timer : state_->timers) {
            if (!timer->isActive() || timer->deadline() > target)
                continue;
            if (!due || timer->deadline() < due->deadline() ||
                (timer->deadline() == due->deadline() && timer->sequence() < due->sequence()))
                due = timer;
        }
        if (!due)
            break;
        // With the clock at 0 and timers of 10 and 30 ms running, advance(25) sets it to 10 before
        // the first callback, so a restart there is due at 20 and fires too; the clock ends at 25
        // and the other timer has 5 ms left.
        state_->now = std::max(state_->now, due->deadline());
        due->fire();
    }
    state_->now = target;
}

std::chrono::milliseconds ManualTimers::now() const {
    return state_->now;
}

int ManualTimers::activeCount() const {
    return int(std::count_if(state_->timers.begin(), state_->timers.end(),
                             [](const ManualTimer* timer) { return timer->isActive(); }));
}

} // namespace kestrany
