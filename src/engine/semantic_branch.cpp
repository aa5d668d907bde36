/*
 * Runs the semantic diff only when a language is set and, for a segment, cuts out its lines and
 * moves the resulting row numbers back to file positions.
 */
#include "engine/semantic_branch.h"

#include "engine/semantic_diff.h"

namespace kestrany::detail {

std::optional<DiffRows> semanticFileDiff(const QStringList& left, const QStringList& right,
                                         const DiffOptions& options) {
    if (!options.language)
        return std::nullopt;
    return semanticDiff(left, right, *options.language, options);
}

std::optional<DiffRows> semanticSegmentDiff(const QStringList& left, const QStringList& right,
                                            const DiffOptions& options, int leftStart, int leftEnd,
                                            int rightStart, int rightEnd) {
    if (!options.language)
        return std::nullopt;
    // Ends are exclusive: leftStart 10 and leftEnd 15 pass the five lines at indexes 10 to 14.
    std::optional<DiffRows> rows =
        semanticDiff(left.mid(leftStart, leftEnd - leftStart),
                     right.mid(rightStart, rightEnd - rightStart), *options.language, options);
    if (!rows)
        return std::nullopt;
    // semanticDiff saw only the slices, so its numbers count from there until the segment's starts
    // are added.
    for (DiffLine& row : *rows)
        row = shiftLineNumbers(row, leftStart, rightStart);
    return rows;
}

} // namespace kestrany::detail
