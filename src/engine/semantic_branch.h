#pragma once

// Engine-internal: where the line-diff driver hands over to the semantic diff.
// Both return nullopt when no semantic result can be made (no front end for the
// language, a side that does not parse); the driver then runs Myers.

#include "engine/diff_types.h"

#include <QStringList>
#include <optional>

namespace kestrany::detail {

// The whole-file branch; a result is returned as it is (it has its own
// post-processing).
std::optional<DiffRows> semanticFileDiff(const QStringList& left, const QStringList& right,
                                         const DiffOptions& options);

// The branch of one anchored segment, parsed on its own; rows carry absolute
// line numbers.
std::optional<DiffRows> semanticSegmentDiff(const QStringList& left, const QStringList& right,
                                            const DiffOptions& options, int leftStart, int leftEnd,
                                            int rightStart, int rightEnd);

} // namespace kestrany::detail
