#include "engine/semantic_branch.h"

namespace kestrany::detail {

std::optional<DiffRows> semanticFileDiff(const QStringList&, const QStringList&,
                                         const DiffOptions&) {
    return std::nullopt;
}

std::optional<DiffRows> semanticSegmentDiff(const QStringList&, const QStringList&,
                                            const DiffOptions&, int, int, int, int) {
    return std::nullopt;
}

} // namespace kestrany::detail
