/*
 * Checks that git work runs on a pool thread and that its answer reaches the caller's thread
 * through the event loop, or not at all once it is unwanted. Semaphores hold the work back so that
 * a cancel, the end of a context or a newer request surely comes before the result. After that,
 * settle drains the pool and the queued events, so that an answer which should have been dropped
 * would be seen. The last test runs real queries against a small repository.
 */
#include "git/git_async.h"

#include "git_repo_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

// Runs the event loop until pool is idle and the queued answers are handed out.
void settle(QThreadPool& pool) {
    // The pool must be idle first, since a running worker could still queue an answer after the
    // events were handled. ASSERT leaves only this function, not the calling test.
    ASSERT_TRUE(pool.waitForDone(20000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST(RunGitInBackground, AnswersOnTheCallersThreadAfterReturning) {
    QThreadPool pool;
    QObject context;
    QThread* workerThread = nullptr;
    QThread* answerThread = nullptr;
    std::optional<int> answer;
    runGitInBackground<int>(
        &context,
        [&](const GitCancel&) {
            workerThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            answerThread = QThread::currentThread();
            answer = value;
        },
        &pool);
    // The answer has to wait for the event loop even if the worker is already done. The next line
    // runs that loop until the value arrives.
    EXPECT_FALSE(answer.has_value()); // never answered inside the call
    QTRY_VERIFY(answer.has_value());
    EXPECT_EQ(*answer, 42);
    EXPECT_EQ(answerThread, QThread::currentThread());
    EXPECT_NE(workerThread, QThread::currentThread());
}

TEST(RunGitInBackground, NothingArrivesAfterACancelOrOnceTheContextIsGone) {
    QThreadPool pool;
    int answers = 0;
    // Keeps both jobs from finishing until their answers have become unwanted.
    QSemaphore gate;
    auto work = [&gate](const GitCancel&) {
        gate.acquire();
        return 1;
    };
    auto context = std::make_unique<QObject>();
    runGitInBackground<int>(
        context.get(), work, [&](int) { ++answers; }, &pool);
    QObject kept;
    const GitCancel cancel = runGitInBackground<int>(
        &kept, work, [&](int) { ++answers; }, &pool);
    // One job loses its context and the other is cancelled by its handle while its context lives
    // on, so both ways of dropping an answer are covered.
    context.reset();
    cancel.cancel();
    // Two permits, one for each job; with fewer, a job would block and settle would time out.
    gate.release(2);
    // The jobs borrow gate, which is destroyed before pool, so they have to be finished before the
    // scope ends.
    settle(pool);
    EXPECT_EQ(answers, 0);
}

TEST(RunGitInBackground, DestroyingTheContextCancelsTheWork) {
    QThreadPool pool;
    auto context = std::make_unique<QObject>();
    QSemaphore started;
    runGitInBackground<bool>(
        context.get(),
        [&started](const GitCancel& cancel) {
            started.release();
            QElapsedTimer clock;
            clock.start();
            // The 20 s bound lets the worker end even if the cancel never reaches it, so the test
            // fails instead of hanging.
            while (!cancel.isCancelled() && clock.elapsed() < 20000)
                QThread::msleep(5);
            return cancel.isCancelled();
        },
        [](bool) {}, &pool);
    // Waits until the work is really running; otherwise the context could go before the job had
    // started, and the loop would not be tested.
    started.acquire();
    QElapsedTimer clock;
    clock.start();
    context.reset();
    ASSERT_TRUE(pool.waitForDone(20000));
    // Less than 10 s means that the cancel ended the loop, not its 20 s bound.
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(RunGitInBackground, AFailingQueryAnswersItsFailureValue) {
    QThreadPool pool;
    QObject context;
    // The optional tells "no answer yet" from the empty list that stands for a failed query.
    std::optional<QList<GitCommit>> answer;
    runGitInBackground<QList<GitCommit>>(
        &context, [](const GitCancel&) -> QList<GitCommit> { throw std::runtime_error("broken"); },
        [&](QList<GitCommit> value) { answer = std::move(value); }, &pool);
    QTRY_VERIFY(answer.has_value());
    EXPECT_TRUE(answer->isEmpty());
}

TEST(GitLatest, OnlyTheNewestAnswerIsDelivered) {
    QThreadPool pool;
    QObject context;
    GitLatest latest;
    // Holds the older request in its worker until the newer answer has been delivered.
    QSemaphore firstGate;
    QStringList answers;
    const quint64 first = latest.start<QString>(
        &context,
        [&firstGate](const GitCancel&) {
            firstGate.acquire();
            return u"old"_qs;
        },
        [&](QString value) { answers.append(value); }, &pool);
    const quint64 second = latest.start<QString>(
        &context, [](const GitCancel&) { return u"new"_qs; },
        [&](QString value) { answers.append(value); }, &pool);
    // Generations count up from 1, and generation() gives the number of the latest start.
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(latest.generation(), 2u);
    QTRY_COMPARE(answers, QStringList{u"new"_qs});
    firstGate.release(); // the older one finishes late
    settle(pool);
    EXPECT_EQ(answers, QStringList{u"new"_qs});

    // Cancelling drops the one in flight.
    QSemaphore gate;
    latest.start<QString>(
        &context,
        [&gate](const GitCancel&) {
            gate.acquire();
            return u"dropped"_qs;
        },
        [&](QString value) { answers.append(value); }, &pool);
    // The cancel comes before the gate opens, so the job finishes with a result that nobody wants
    // any more.
    latest.cancel();
    gate.release();
    settle(pool);
    EXPECT_EQ(answers, QStringList{u"new"_qs});
}

TEST(GitQueriesAsync, AnswerFromARealRepository) {
    if (!testing::gitAvailable())
        GTEST_SKIP() << "git is not available";
    testing::GitRepo repo;
    repo.write(u"a.txt"_qs, "a\n");
    const QString hash = repo.commitAll(u"one"_qs);
    QObject context;
    // The outer optional says whether the callback has run, the inner one is the answer of the
    // query itself.
    std::optional<std::optional<QString>> top;
    std::optional<QList<GitCommit>> log;
    std::optional<QString> shown;
    gitTopLevelAsync(&context, repo.path(), [&](std::optional<QString> value) { top = value; });
    gitLogAsync(&context, repo.path(), u"HEAD"_qs,
                [&](QList<GitCommit> value) { log = std::move(value); });
    gitShowFileAsync(&context, repo.path(), hash, u"a.txt"_qs,
                     [&](QString value) { shown = std::move(value); });
    // The three queries run independently and may finish in any order, so the wait covers them
    // together.
    QTRY_VERIFY_WITH_TIMEOUT(top.has_value() && log.has_value() && shown.has_value(), 20000);
    ASSERT_TRUE(top->has_value());
    // Canonical paths are compared because a temporary directory may be reached through a symbolic
    // link, in which case git can report another spelling of it.
    EXPECT_EQ(QDir(**top).canonicalPath(), QDir(repo.path()).canonicalPath());
    ASSERT_EQ(log->size(), 1);
    EXPECT_EQ(log->first().hash, hash);
    EXPECT_EQ(*shown, u"a\n"_qs);
}

} // namespace
} // namespace kestrany
