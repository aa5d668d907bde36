#pragma once

// Engine-internal: the passes over result rows in place, so that the driver
// does not copy a few hundred thousand rows per pass. The public functions are
// these on a copy.

#include "diff/diff_types.h"

#include <QStringView>
#include <optional>

namespace kestrany::detail {

void pairAdjacentChangesInPlace(DiffRows& rows);
void detectMovedBlocksInPlace(DiffRows& rows, const DiffOptions& options);

// The Levenshtein distance of x and y over code units when it is at most
// `limit`, else nullopt. Only the band of cells within `limit` of the diagonal
// is computed, and the walk stops once a whole row exceeds `limit`.
std::optional<int> levenshteinWithin(QStringView x, QStringView y, int limit);

} // namespace kestrany::detail
