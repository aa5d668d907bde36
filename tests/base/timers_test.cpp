/*
 * Tests one-shot timers from two sources behind one interface: ManualTimers, whose clock moves
 * only through advance, and systemTimers, which relies on the Qt event loop. A timer is created
 * stopped, start sets its deadline anew, and it fires once per start. The manual tests step to
 * exact milliseconds without waiting, while the system test has to let the loop run.
 */
#include "base/timers.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kestrany;
using namespace std::chrono_literals;

namespace {

TEST(ManualTimersTest, FiresOnceAtTheDeadlineOfTheLastStart) {
    ManualTimers clock;
    int fired = 0;
    const std::unique_ptr<OneShotTimer> timer = clock.oneShot(500ms, [&] { ++fired; });
    EXPECT_FALSE(timer->isActive());
    clock.advance(1000ms);
    EXPECT_EQ(fired, 0) << "created stopped";

    timer->start();
    clock.advance(300ms);
    timer->start(); // restarts: the deadline moves to 800 ms from here
    EXPECT_EQ(timer->remaining(), 500ms);
    // By now 799 ms have passed since the first start, so a deadline left over from it would
    // already have fired.
    clock.advance(499ms);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(timer->remaining(), 1ms);
    clock.advance(1ms);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->remaining(), 0ms);
    clock.advance(10s);
    EXPECT_EQ(fired, 1) << "one-shot";

    // A timer that has fired can be started again, and stop cancels that new run too.
    timer->start();
    timer->stop();
    clock.advance(10s);
    EXPECT_EQ(fired, 1) << "stopped";
    EXPECT_EQ(clock.activeCount(), 0);
}

TEST(ManualTimersTest, FiresInDeadlineOrderWithinOneAdvance) {
    ManualTimers clock;
    std::vector<std::string> order;
    std::vector<std::chrono::milliseconds> at;
    std::unique_ptr<OneShotTimer> late = clock.oneShot(300ms, [&] {
        order.push_back("late");
        at.push_back(clock.now());
    });
    // Declared ahead of the callback that captures it by reference and filled in afterwards. It
    // must hold a timer before advance runs.
    std::unique_ptr<OneShotTimer> chained;
    std::unique_ptr<OneShotTimer> early = clock.oneShot(100ms, [&] {
        order.push_back("early");
        // Inside a callback the clock shows the deadline being served, not the end of the advance,
        // hence 100, 150 and 300 ms instead of 1 s.
        at.push_back(clock.now());
        chained->start(); // due at 150 ms, still inside this advance
    });
    chained = clock.oneShot(50ms, [&] {
        order.push_back("chained");
        at.push_back(clock.now());
    });
    std::unique_ptr<OneShotTimer> tie = clock.oneShot(300ms, [&] { order.push_back("tie"); });
    // Of the two timers due at 300 ms, late was created and started before tie, and fires first.
    late->start();
    early->start();
    tie->start();
    clock.advance(1s);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "chained", "late", "tie"}));
    EXPECT_EQ(at, (std::vector<std::chrono::milliseconds>{100ms, 150ms, 300ms}));
    EXPECT_EQ(clock.now(), 1s);
}

TEST(ManualTimersTest, ACallbackMayEndItsOwnTimerAndTimersMayOutliveTheClock) {
    std::unique_ptr<OneShotTimer> survivor;
    {
        ManualTimers clock;
        std::unique_ptr<OneShotTimer> self;
        std::unique_ptr<OneShotTimer> other = clock.oneShot(10ms, [] { ADD_FAILURE(); });
        self = clock.oneShot(5ms, [&] {
            // This destroys the timer whose callback is running. The callback itself must stay
            // alive until it returns, because the next line still reads a captured reference.
            self.reset();
            other.reset(); // due in the same advance, but gone
        });
        self->start();
        other->start();
        clock.advance(20ms);
        EXPECT_EQ(self, nullptr);
        survivor = clock.oneShot(1ms, [] {});
        survivor->start();
    }
    // The clock is already destroyed here, so the timer must answer from its own state.
    EXPECT_TRUE(survivor->isActive());
    survivor.reset(); // no clock left to leave
}

TEST(SystemTimersTest, RunsOnTheEventLoop) {
    bool fired = false;
    const std::unique_ptr<OneShotTimer> timer = systemTimers().oneShot(1ms, [&] { fired = true; });
    EXPECT_EQ(timer->interval(), 1ms);
    timer->start();
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(fired) << "not before the loop runs";
    // The macro runs the event loop while it waits; without that the timeout would not be
    // delivered.
    QTRY_VERIFY(fired);
    EXPECT_FALSE(timer->isActive());

    // Destroying a running timer cancels it.
    bool late = false;
    auto doomed = systemTimers().oneShot(1ms, [&] { late = true; });
    doomed->start();
    doomed.reset();
    // A later timer has fired, so the cancelled one would have.
    bool marker = false;
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, [&] { marker = true; });
    later.start(20);
    QTRY_VERIFY(marker);
    EXPECT_FALSE(late);
}

} // namespace
