/*
 * Declares the line-diff calls, most of which take both sides as lists of lines with the options
 * and return rows; the request struct bundles those same inputs into one value.
 */
#pragma once

// Entry points of the engine for two lists of lines.

#include "engine/diff_types.h"

#include <QStringList>

namespace kestrany {

DiffRows computeLineDiff(const QStringList& left, const QStringList& right,
                         const DiffOptions& options = DiffOptions::defaults());
DiffRows computeLineDiffWithDefaults(const QStringList& left, const QStringList& right,
                                     const DiffOptions& options = DiffOptions::defaults());

DiffRows dispatchLineDiff(const QStringList& left, const QStringList& right,
                          const DiffOptions& options);
DiffRows diffSegment(const QStringList& left, const QStringList& right, const DiffOptions& options,
                     int leftStart, int leftEnd, int rightStart, int rightEnd);
// Gets only the two line counts, so anchors are checked without sight of the lines' text.
QList<LineAnchor> validAnchors(const QList<LineAnchor>& anchors, int leftCount, int rightCount);
DiffRows positionalDiff(const QStringList& left, const QStringList& right,
                        const DiffOptions& options);
DiffRows pairAdjacentChanges(const DiffRows& rows);

// The message the text page sends to a background line diff.
struct LineDiffRequest {
    // Held by value, so a request does not depend on the sender's own lists staying alive.
    QStringList leftLines;
    QStringList rightLines;
    DiffOptions options;
};

DiffRows runLineDiffRequest(const LineDiffRequest& request);

} // namespace kestrany
