#pragma once

// The threads the semantic diff builds, matches and drops trees on. Every one
// has kSemanticStackBytes of stack: the parsers bound their nesting for that
// stack, and building or dropping a deep tree recurses as deep as it is.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

class QThreadPool;

namespace kestrany {

// The stack the parsers get for their nesting bound. Input nested to the
// bound needs just under 1 MiB in a plain build (measured on x86-64) and a few
// times that under the sanitizers.
inline constexpr std::size_t kSemanticStackBytes = std::size_t(16) << 20;

// The shared pool of large-stack workers. They stay alive between calls: a
// fresh thread per call costs more than a small diff (a new allocator arena
// faults in all its memory again).
QThreadPool& semanticWorkers();

// True on a thread of semanticWorkers() (or one that said so below), where
// deep work may run in place.
bool onSemanticWorker();
void markSemanticWorker();

// Calls work(i) for every i in [0, count), on this thread and on as many free
// semantic workers as the count is worth; returns when all calls are done.
// Never waits for a worker to become free. The first exception thrown by any
// call is rethrown here, after all calls have ended. Must run on a semantic
// worker (the calls it keeps run in place, on this thread's stack).
void forEachOnWorkers(int count, const std::function<void(int)>& work);

namespace detail {
void dropOnDropper(std::shared_ptr<void> garbage);
}

// Destroys `value` on a background thread of its own, off the caller's path:
// dropping a large tree costs as much as a good part of building it.
template <typename T> void dropLater(T&& value) {
    detail::dropOnDropper(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
}

} // namespace kestrany
