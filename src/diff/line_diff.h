#pragma once

// Entry points of the engine for two lists of lines.

#include "diff/diff_types.h"

#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrany {

// Parsing and matching two syntax trees is not attempted above this many lines
// on both sides together: larger whole files go straight to the line
// algorithms. (Anchored segments have no such bound.)
inline constexpr int kSemanticLineLimit = 50000;

// How the driver reaches the semantic diff without linking it: the rows of two
// line lists in `language`, or nullopt when no semantic result can be made
// (the driver then runs Myers). The semantic library passes its own; a caller
// that passes none gets Myers for the semantic algorithm, and links no parser.
using SemanticBranch = std::optional<DiffRows> (*)(const QStringList& left,
                                                   const QStringList& right,
                                                   const QString& language,
                                                   const DiffOptions& options);

DiffRows computeLineDiff(const QStringList& left, const QStringList& right,
                         const DiffOptions& options = DiffOptions::defaults(),
                         SemanticBranch semantic = nullptr);
// Two lists' lines numbered as the line diff numbers them under the default
// options: from 0 in order of first appearance, the left lines first, equal
// ids exactly for equal texts. `count` is the number of distinct texts.
struct InternedLines {
    LineIds left;
    LineIds right;
    std::uint32_t count = 0;
};
InternedLines internWithDefaults(const QStringList& left, const QStringList& right);

// computeLineDiff(left, right) with the default options, for lines whose ids
// are given: numbered from 0 in order of first appearance, the left lines
// first, equal ids for equal texts, as the line diff would number them itself.
// A caller that has interned the lines already saves the interning.
DiffRows computeLineDiffOfIds(const QStringList& left, const QStringList& right,
                              std::span<const uint32_t> leftIds,
                              std::span<const uint32_t> rightIds);
DiffRows computeLineDiffWithDefaults(const QStringList& left, const QStringList& right,
                                     const DiffOptions& options = DiffOptions::defaults());

DiffRows dispatchLineDiff(const QStringList& left, const QStringList& right,
                          const DiffOptions& options, SemanticBranch semantic = nullptr);
DiffRows diffSegment(const QStringList& left, const QStringList& right, const DiffOptions& options,
                     int leftStart, int leftEnd, int rightStart, int rightEnd,
                     SemanticBranch semantic = nullptr);

// A copy of `row` with leftStart added to its left line numbers and rightStart
// to its right ones, where set.
DiffLine shiftLineNumbers(const DiffLine& row, int leftStart, int rightStart);
QList<LineAnchor> validAnchors(const QList<LineAnchor>& anchors, int leftCount, int rightCount);
DiffRows positionalDiff(const QStringList& left, const QStringList& right,
                        const DiffOptions& options);
DiffRows pairAdjacentChanges(const DiffRows& rows);

// The message the text page sends to a background line diff.
struct LineDiffRequest {
    QStringList leftLines;
    QStringList rightLines;
    DiffOptions options;
};

DiffRows runLineDiffRequest(const LineDiffRequest& request);

} // namespace kestrany
