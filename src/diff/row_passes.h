#pragma once

// Engine-internal: the passes over result rows in place, so that the driver
// does not copy a few hundred thousand rows per pass. The public functions are
// these on a copy.

#include "diff/diff_types.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrany::detail {

void pairAdjacentChangesInPlace(DiffRows& rows);
void detectMovedBlocksInPlace(DiffRows& rows, const DiffOptions& options);

// The Levenshtein distance of x and y over code units when it is at most
// `limit`, else nullopt. Only the band of cells within `limit` of the diagonal
// is computed, and the walk stops once a whole row exceeds `limit`.
std::optional<int> levenshteinWithin(QStringView x, QStringView y, int limit);

// A removed or an added block of the moved-block search: a maximal run of
// removed (or added) rows and the text its lines give, normalised and joined
// with LF.
struct MoveBlock {
    int first = 0;        // the first row (or run) of the block
    int end = 0;          // one past the last
    qsizetype length = 0; // the text's length in code units
    // The text; a caller may leave it empty for a block longer than the
    // similarity pass compares (hasSimilarityLength false).
    QString text;
    bool used = false;
    std::vector<uint64_t> grams; // sorted 3-grams of text, built on first use
    bool gramsBuilt = false;
};

// Whether the similarity pass compares blocks at all for this many of each.
bool similarityPassRuns(std::size_t removedBlocks, std::size_t addedBlocks);
// Whether a block of this length takes part in the similarity pass.
bool hasSimilarityLength(qsizetype length);

// The similarity pass after the exact one: for each added block in order that
// is not used, the unused removed block of the best score above the threshold
// (the first of equal scores). Each pair found is marked used and handed to
// markPair, in order; the pass stops early where its limits say so.
// `helpers`: how many threads beside this one may look at candidates ahead on
// a large pass (the pairs are the same for any number); the default when
// absent.
void pairSimilarBlocks(std::vector<MoveBlock>& removed, std::vector<MoveBlock>& added,
                       const std::function<void(MoveBlock&, MoveBlock&)>& markPair,
                       std::optional<unsigned> helpers = std::nullopt);

} // namespace kestrany::detail
