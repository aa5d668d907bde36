#pragma once

// Engine-internal: the two forms of the Myers diff and their limits, exposed so
// that tests can drive the linear-space form on small inputs.

#include "diff/diff_types.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace kestrany::detail {

// The trace-and-backtrack form keeps, for every edit step d, the d + 1 frontier
// entries that step wrote: about D²/2 ints for an edit distance D. 64 MiB allows
// D up to about 5,800, which covers ordinary edits of large files (200,000
// lines with 2,000 scattered edits: about 0.15 s in all); beyond it the
// linear-space form takes over.
inline constexpr std::size_t kMyersTraceBudgetBytes = std::size_t{64} << 20;

// Lower bound of the search cost after which one split of the linear-space form
// stops looking for the middle snake and takes the furthest-reaching diagonal.
// The bound grows with the square root of the input size; together they keep
// pathological inputs (large, shared but scrambled lines) near O(N·sqrt(N)).
inline constexpr int kMinSplitCost = 256;

struct MyersLimits {
    std::size_t traceBudgetBytes = kMyersTraceBudgetBytes;
    bool capCost = true; // false: always find the true middle snake (tests)
};

// Trace form exactly as the public myersDiff documents; nullopt when the trace
// would exceed the budget.
std::optional<EditScript> myersTraceDiff(std::span<const uint32_t> a, std::span<const uint32_t> b,
                                         std::size_t budgetBytes);

// Linear-space divide and conquer (middle snake), after setting aside lines that
// occur on one side only. Minimal unless the cost cap cuts a split short.
// `maxThreads`: how many threads a large input may be solved on (the script is
// the same for any number); 0 for the default.
EditScript myersLinearDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, bool capCost,
                           unsigned maxThreads = 0);

EditScript myersDiff(std::span<const uint32_t> a, std::span<const uint32_t> b,
                     const MyersLimits& limits);

// Turns per-line change flags into a script: between two unchanged lines the
// deletions come before the insertions. Unchanged lines pair up in order.
EditScript scriptFromChanges(std::span<const uint32_t> a, std::span<const uint32_t> b,
                             const std::vector<char>& changedA, const std::vector<char>& changedB);

} // namespace kestrany::detail
