#pragma once

// The three-way merge: two changed versions (left and right) aligned against
// their common base, one MergeLine per aligned line. The computation is a pure
// function of the three line lists and runs in a background worker on a copied
// MergeRequest; it does not diff by itself but walks the engine's two line
// diffs, base against left and base against right, side by side by base line.

#include "diff/diff_types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kestrany {

// What happened at one aligned row. The order is the index.
enum class ThreeWayStatus {
    unchanged = 0,    // neither version changed this base line
    leftChanged = 1,  // only the left version changed, deleted or inserted here
    rightChanged = 2, // only the right version did
    bothSame = 3,     // both changed and their texts are equal (two absent texts are equal)
    conflict = 4,     // both changed and their texts differ
};

// How a change group is resolved. The order is the index.
enum class AcceptMode {
    left = 0,           // the left text of each row
    right = 1,          // the right text of each row
    bothLeftFirst = 2,  // the left text, then the right text
    bothRightFirst = 3, // the right text, then the left text
};

// "ThreeWayStatus.conflict", "AcceptMode.bothLeftFirst".
QString toString(ThreeWayStatus status);
QString toString(AcceptMode mode);
// The values the resolution menus carry: "left", "right", "bothLR", "bothRL".
QString menuValue(AcceptMode mode);
std::optional<AcceptMode> acceptModeFromMenuValue(const QString& value);

// One aligned row. Line numbers are 1-based; a line number is set exactly when
// the text of that version is. A row that only inserts lines has no base line.
struct MergeLine {
    std::optional<int> baseLine;
    std::optional<int> leftLine;
    std::optional<int> rightLine;
    std::optional<QString> baseText;
    std::optional<QString> leftText;  // absent when the left version deleted or never had the line
    std::optional<QString> rightText; // likewise
    ThreeWayStatus status = ThreeWayStatus::unchanged;
    // The lines the merged output takes for this row; absent means unresolved.
    std::optional<QStringList> resolvedLines;
    std::optional<AcceptMode> acceptMode;
    // Counted from 0 over the maximal runs of change rows; absent on unchanged rows.
    std::optional<int> changeGroup;

    bool isChange() const { return status != ThreeWayStatus::unchanged; }
    bool isResolved() const { return resolvedLines.has_value(); }

    // The same row with resolvedLines replaced (absent unresolves it) and, when a
    // mode is given, acceptMode replaced.
    MergeLine withResolution(std::optional<QStringList> lines,
                             std::optional<AcceptMode> mode = std::nullopt) const;

    friend bool operator==(const MergeLine&, const MergeLine&) = default;
};

using MergeRows = QList<MergeLine>;

// The message sent to the worker; copied, it shares nothing with the UI thread.
struct MergeRequest {
    QStringList base;
    QStringList left;
    QStringList right;
    DiffOptions options; // always the defaults; detectMoves is turned off inside
};

// The message returned: the rows in walk order.
struct MergeResult {
    MergeRows rows;
};

// Diffs base against left and base against right (histogram, detectMoves off)
// and walks both into rows. Pure; holds no state.
MergeResult computeThreeWayMerge(const MergeRequest& request);

// The walk. In both diffs the left side is the base: leftLine and leftContent
// refer to the base, rightLine and rightContent to the changed version. Relies
// on every base line occurring once in each diff (same, modified or removed)
// and insertions being added rows without a base line.
MergeRows mergeDiffRows(const DiffRows& leftDiff, const DiffRows& rightDiff);

} // namespace kestrany
