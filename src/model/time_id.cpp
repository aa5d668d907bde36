/*
 * Issues ids from the wall clock, with one atomic shared by all threads holding the last id handed
 * out.
 */
#include "model/time_id.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace kestrany {

namespace {
std::atomic<int64_t> lastId{0};
}

int64_t nextTimeIdMicros() {
    const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    int64_t previous = lastId.load(std::memory_order_relaxed);
    int64_t next = 0;
    do {
        // A failed exchange reloads previous, hence the recomputation: with now and previous both
        // 100 the id is 101.
        next = std::max(now, previous + 1);
    } while (!lastId.compare_exchange_weak(previous, next, std::memory_order_relaxed));
    return next;
}

QString nextTimeId() {
    return QString::number(nextTimeIdMicros());
}

} // namespace kestrany
