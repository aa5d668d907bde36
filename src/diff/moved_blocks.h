#pragma once

#include "diff/diff_types.h"

#include <QString>

namespace kestrany {

// Rewrites pairs of removed and added runs that hold the same (or very similar)
// text as `moved` rows sharing a movedBlockId. Same length as the input.
DiffRows detectMovedBlocks(const DiffRows& rows, const DiffOptions& options);

// 1 - Levenshtein distance / longer length, over UTF-16 code units.
double blockSimilarity(const QString& x, const QString& y);

} // namespace kestrany
