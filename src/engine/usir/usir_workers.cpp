#include "engine/usir/usir_workers.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace kestrany {

namespace {

thread_local bool onWorker = false;

QThreadPool* largeStackPool(int threads) {
    auto* pool = new QThreadPool; // never destroyed: callers may run until exit
    pool->setStackSize(static_cast<uint>(kSemanticStackBytes));
    pool->setMaxThreadCount(threads);
    return pool;
}

// Calls per helper below which waking one costs more than it saves.
constexpr int kCallsPerHelper = 8;
constexpr int kMaxHelpers = 4;

} // namespace

QThreadPool& semanticWorkers() {
    static QThreadPool* pool = largeStackPool(std::max(2, QThread::idealThreadCount()));
    return *pool;
}

bool onSemanticWorker() {
    return onWorker;
}

void markSemanticWorker() {
    onWorker = true;
}

void forEachOnWorkers(int count, const std::function<void(int)>& work) {
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto drain = [&] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    QSemaphore helpersDone;
    int helpers = 0;
    const int wanted = std::min(kMaxHelpers, count / kCallsPerHelper);
    while (helpers < wanted && semanticWorkers().tryStart([&] {
        markSemanticWorker();
        drain();
        helpersDone.release();
    }))
        ++helpers;
    drain();
    helpersDone.acquire(helpers);
    if (failure)
        std::rethrow_exception(failure);
}

namespace detail {

void dropOnDropper(std::shared_ptr<void> garbage) {
    // One thread: dropping never takes a worker the next diff could parse on.
    static QThreadPool* dropper = largeStackPool(1);
    dropper->start([garbage = std::move(garbage)]() mutable { garbage.reset(); });
}

} // namespace detail

} // namespace kestrany
