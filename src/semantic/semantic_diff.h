#pragma once

// The entries of the semantic diff: parse both sides with their language's
// front end and match the trees. Every entry returns nullopt when no semantic
// result can be made (a language without a front end, a side that does not
// parse); callers then fall back to a line diff. Nothing here throws.

#include "diff/diff_types.h"
#include "diff/usir/usir_node.h"

#include <QStringList>
#include <cstddef>
#include <optional>

namespace kestrany {

// The stack the parsers get for their nesting bound. Input nested to the
// bound needs just under 1 MiB in a plain build (measured on x86-64) and a few
// times that under the sanitizers. The entries below run the parse and the
// matching on threads of this stack size, whatever thread calls them.
inline constexpr std::size_t kSemanticStackBytes = std::size_t(16) << 20;

std::optional<UsirNode> parseSource(const QString& language, const QString& source);

std::optional<DiffRows> semanticDiff(const QStringList& left, const QStringList& right,
                                     const QString& language, const DiffOptions& options);

// The line diff with the semantic branch in place: what computeLineDiff gives,
// except that the semantic algorithm with a semantic language parses and
// matches declarations (the whole file, or each segment between anchors).
DiffRows computeDiff(const QStringList& left, const QStringList& right,
                     const DiffOptions& options = DiffOptions::defaults());

// The message the text page sends to a background semantic diff.
struct SemanticDiffRequest {
    QStringList leftLines;
    QStringList rightLines;
    QString leftLanguage;
    QString rightLanguage;
    DiffOptions options;
};

std::optional<DiffRows> runSemanticDiffRequest(const SemanticDiffRequest& request);

} // namespace kestrany
