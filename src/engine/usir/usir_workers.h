#pragma once

// The threads the semantic diff builds, matches and drops trees on. Every one
// has kSemanticStackBytes of stack: the parsers bound their nesting for that
// stack, and building or dropping a deep tree recurses as deep as it is.

#include <cstddef>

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

} // namespace kestrany
