/*
 * Creates the shared large-stack pool on first use and keeps a per-thread flag by which code can
 * tell that it already runs on such a thread.
 */
#include "engine/usir/usir_workers.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace kestrany {

namespace {

thread_local bool onWorker = false;

QThreadPool* largeStackPool(int threads) {
    auto* pool = new QThreadPool; // never destroyed: callers may run until exit
    pool->setStackSize(static_cast<uint>(kSemanticStackBytes));
    pool->setMaxThreadCount(threads);
    return pool;
}

} // namespace

QThreadPool& semanticWorkers() {
    static QThreadPool* pool = largeStackPool(std::max(2, QThread::idealThreadCount()));
    return *pool;
}

bool onSemanticWorker() {
    return onWorker;
}

void markSemanticWorker() {
    // Marks the calling thread alone; nothing here clears it again.
    onWorker = true;
}

} // namespace kestrany
