// The blocking wait answers through the event loop and leaves nothing of the
// work behind: objects the work scheduled for deletion are gone when it
// returns, on the main thread and on a thread of a pool.

#include "base/answer_wait.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

struct Outcome {
    int answer = 0;
    bool workGone = false;
};

// Work that answers on a later turn of the loop and schedules its own
// deletion as it answers, as a network exchange does.
Outcome waitForWork(bool answerAtOnce) {
    Outcome outcome;
    auto* work = new QObject;
    QPointer<QObject> watch(work);
    AnswerWait wait;
    const auto answer = [&, work] {
        outcome.answer = 42;
        work->deleteLater();
        wait.answered();
    };
    if (answerAtOnce)
        answer();
    else
        QTimer::singleShot(0, work, answer);
    wait.wait();
    outcome.workGone = watch.isNull();
    return outcome;
}

TEST(AnswerWait, ReturnsTheAnswerWithTheWorkDeleted) {
    for (const bool atOnce : {false, true}) {
        const Outcome onMain = waitForWork(atOnce);
        EXPECT_EQ(onMain.answer, 42) << atOnce;
        EXPECT_TRUE(onMain.workGone) << atOnce;

        Outcome onThread;
        std::unique_ptr<QThread> thread(QThread::create([&] { onThread = waitForWork(atOnce); }));
        thread->start();
        ASSERT_TRUE(thread->wait(10000));
        EXPECT_EQ(onThread.answer, 42) << atOnce;
        EXPECT_TRUE(onThread.workGone) << atOnce;
    }
}

} // namespace
} // namespace kestrany
