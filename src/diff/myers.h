#pragma once

#include "diff/diff_types.h"

#include <span>

namespace kestrany {

// Shortest edit script by Myers' greedy forward algorithm. While the trace of
// frontiers fits a small memory budget this is exactly the trace-and-backtrack
// form (deletions of a change before its insertions, step right winning ties);
// beyond it a linear-space divide-and-conquer search with a cost cap takes over,
// which still yields a valid (not always minimal) script.
EditScript myersDiff(std::span<const uint32_t> a, std::span<const uint32_t> b);

} // namespace kestrany
