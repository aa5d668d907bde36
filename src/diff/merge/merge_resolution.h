#pragma once

// What the merged output holds: one-sided and identical changes resolved by
// themselves, conflicts by the user's choice per change group; the output as
// lines (markers where a conflict is still open), the count of open conflict
// groups, and the display lines of the output pane grouped into blocks.
// Pure functions over copies of the rows.

#include "diff/merge/three_way_merge.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace kestrany {

inline const QString kConflictStartMarker = QStringLiteral("<<<<<<< LEFT");
inline const QString kConflictMiddleMarker = QStringLiteral("=======");
inline const QString kConflictEndMarker = QStringLiteral(">>>>>>> RIGHT");

// Resolves bothSame rows to the left text (bothLeftFirst), leftChanged rows to
// the left text (left) and rightChanged rows to the right text (right); an
// absent text resolves to no line. Conflicts and unchanged rows stay as they are.
MergeRows autoResolve(const MergeRows& rows);
MergeResult autoResolve(const MergeResult& result);

// The lines the mode takes from the row, whatever its status.
QStringList resolutionLines(const MergeLine& row, AcceptMode mode);

// Every row of the group resolved with the mode (overriding automatic choices),
// or made unresolved again; other rows are untouched.
MergeRows resolveGroup(const MergeRows& rows, int changeGroup, AcceptMode mode);
MergeRows clearGroup(const MergeRows& rows, int changeGroup);
// The output line at lineInRow of the row replaced by text. A row not resolved
// yet (an unchanged row, or a change that fell back to its base text) takes the
// text as its one resolved line; an open conflict row cannot be edited and is
// returned as it was.
MergeRows editOutputLine(const MergeRows& rows, int rowIndex, int lineInRow, const QString& text);

// Distinct change groups among the conflict rows without resolved lines.
int countUnresolvedConflicts(const MergeRows& rows);

// The merged output, one string per line, without terminators. An open conflict
// row gives its own block "<<<<<<< LEFT", left text, "=======", right text,
// ">>>>>>> RIGHT" (absent texts give no line).
QStringList assembleMergedText(const MergeRows& rows);

// Where an output line came from; its background is the matching merge colour
// of the palette in force when it is painted (none for unchanged).
enum class MergeLineSource { unchanged = 0, left = 1, right = 2 };

struct MergeDisplayLine {
    QString text;
    MergeLineSource source = MergeLineSource::unchanged;
    std::optional<int> changeGroup;
    // The row that produced the line and the line's place among its output lines,
    // so that an edit of the shown line reaches the row.
    int rowIndex = -1;
    int lineInRow = 0;
    friend bool operator==(const MergeDisplayLine&, const MergeDisplayLine&) = default;
};

// Stands for one open conflict group in the output pane.
struct ConflictPlaceholder {
    int changeGroup = 0;
    friend bool operator==(const ConflictPlaceholder&, const ConflictPlaceholder&) = default;
};

using MergeDisplayItem = std::variant<MergeDisplayLine, ConflictPlaceholder>;
using MergeDisplayItems = QList<MergeDisplayItem>;

MergeDisplayItems buildMergeDisplayLines(const MergeRows& rows);

enum class MergeBlockType { conflict = 0, left = 1, right = 2, unchanged = 3 };

// A run of display items shown as one block: consecutive lines of one type and
// change group, or one conflict placeholder.
struct MergeBlock {
    MergeBlockType type = MergeBlockType::unchanged;
    std::optional<int> changeGroup;
    MergeDisplayItems lines;
    friend bool operator==(const MergeBlock&, const MergeBlock&) = default;
};

QList<MergeBlock> groupIntoBlocks(const MergeDisplayItems& items);
inline QList<MergeBlock> buildMergeBlocks(const MergeRows& rows) {
    return groupIntoBlocks(buildMergeDisplayLines(rows));
}
// The indices of the conflict blocks, in block order.
QList<int> conflictBlockIndices(const QList<MergeBlock>& blocks);

} // namespace kestrany
