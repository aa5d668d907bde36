/*
 * Keeps each merge decision on its own row: a row with resolvedLines set is decided, even when
 * that list is empty, and one without it falls back to its base text or, in a conflict, stays
 * open. autoResolve, resolveGroup, clearGroup and editOutputLine take rows and return changed
 * copies. The output is then read from the rows in two ways, as plain lines with markers by
 * assembleMergedText, and as display items that groupIntoBlocks joins into runs. Both readers test
 * resolvedLines before anything else, so they agree on which conflicts are open.
 */
#include "diff/merge/merge_resolution.h"

#include <QSet>

namespace kestrany {

namespace {

// An absent text adds nothing, while a text that is present but empty adds an empty line, so a
// deleted line and a blank line stay distinct.
QStringList presentLines(std::initializer_list<const std::optional<QString>*> texts) {
    QStringList lines;
    for (const std::optional<QString>* text : texts)
        if (*text)
            lines.append(**text);
    return lines;
}

// bothSame counts as left because autoResolve takes its text from the left side. A conflict has no
// single source by status, so buildMergeDisplayLines replaces this answer with conflictSources for
// such rows.
MergeLineSource sourceOfStatus(ThreeWayStatus status) {
    switch (status) {
    case ThreeWayStatus::leftChanged:
    case ThreeWayStatus::bothSame:
        return MergeLineSource::left;
    case ThreeWayStatus::rightChanged:
        return MergeLineSource::right;
    case ThreeWayStatus::unchanged:
    case ThreeWayStatus::conflict:
        break;
    }
    return MergeLineSource::unchanged;
}

// The sources of a resolved conflict row's lines by position, from its mode.
QList<MergeLineSource> conflictSources(const MergeLine& row) {
    if (!row.acceptMode)
        return {};
    const bool hasLeft = row.leftText.has_value();
    const bool hasRight = row.rightText.has_value();
    // For a one-sided mode the list is as long as the resolved lines, so an accepted side without
    // text gives an empty list.
    const qsizetype count = row.resolvedLines ? row.resolvedLines->size() : 0;
    switch (*row.acceptMode) {
    case AcceptMode::left:
        return QList<MergeLineSource>(count, MergeLineSource::left);
    case AcceptMode::right:
        return QList<MergeLineSource>(count, MergeLineSource::right);
    // The order must match resolutionLines, where an absent side takes no position: with only a
    // right text, position 0 is right, not left.
    case AcceptMode::bothLeftFirst: {
        QList<MergeLineSource> sources;
        if (hasLeft)
            sources.append(MergeLineSource::left);
        if (hasRight)
            sources.append(MergeLineSource::right);
        return sources;
    }
    case AcceptMode::bothRightFirst: {
        QList<MergeLineSource> sources;
        if (hasRight)
            sources.append(MergeLineSource::right);
        if (hasLeft)
            sources.append(MergeLineSource::left);
        return sources;
    }
    }
    return {};
}

MergeBlockType blockTypeOf(MergeLineSource source) {
    switch (source) {
    case MergeLineSource::left:
        return MergeBlockType::left;
    case MergeLineSource::right:
        return MergeBlockType::right;
    case MergeLineSource::unchanged:
        break;
    }
    return MergeBlockType::unchanged;
}

} // namespace

MergeRows autoResolve(const MergeRows& rows) {
    MergeRows resolved;
    resolved.reserve(rows.size());
    for (const MergeLine& row : rows) {
        switch (row.status) {
        case ThreeWayStatus::bothSame:
            // The two sides hold the same text, so only the left one is passed and the line
            // appears once in the output.
            resolved.append(
                row.withResolution(presentLines({&row.leftText}), AcceptMode::bothLeftFirst));
            break;
        case ThreeWayStatus::leftChanged:
            // When the left side deleted the line, this stores an empty list rather than no list.
            // The row then counts as resolved and gives no output, instead of falling back to its
            // base text.
            resolved.append(row.withResolution(presentLines({&row.leftText}), AcceptMode::left));
            break;
        case ThreeWayStatus::rightChanged:
            resolved.append(row.withResolution(presentLines({&row.rightText}), AcceptMode::right));
            break;
        case ThreeWayStatus::unchanged:
        case ThreeWayStatus::conflict:
            resolved.append(row);
            break;
        }
    }
    return resolved;
}

MergeResult autoResolve(const MergeResult& result) {
    return MergeResult{autoResolve(result.rows)};
}

QStringList resolutionLines(const MergeLine& row, AcceptMode mode) {
    switch (mode) {
    case AcceptMode::left:
        return presentLines({&row.leftText});
    case AcceptMode::right:
        return presentLines({&row.rightText});
    case AcceptMode::bothLeftFirst:
        return presentLines({&row.leftText, &row.rightText});
    case AcceptMode::bothRightFirst:
        return presentLines({&row.rightText, &row.leftText});
    }
    return {};
}

MergeRows resolveGroup(const MergeRows& rows, int changeGroup, AcceptMode mode) {
    MergeRows next = rows;
    // The new lines come from the row's side texts, not from its earlier resolution, so a group
    // can be switched between modes repeatedly. A row without a change group never matches.
    for (MergeLine& row : next)
        if (row.changeGroup == changeGroup)
            row = row.withResolution(resolutionLines(row, mode), mode);
    return next;
}

// Without resolved lines a conflict row shows its markers again, and a one-sided change goes back
// to its base text rather than to its automatic choice.
MergeRows clearGroup(const MergeRows& rows, int changeGroup) {
    MergeRows next = rows;
    for (MergeLine& row : next)
        if (row.changeGroup == changeGroup)
            row = row.withResolution(std::nullopt);
    return next;
}

MergeRows editOutputLine(const MergeRows& rows, int rowIndex, int lineInRow, const QString& text) {
    if (rowIndex < 0 || rowIndex >= rows.size())
        return rows;
    MergeRows next = rows;
    MergeLine& row = next[rowIndex];
    // A line number outside the resolved lines changes nothing, so a row resolved to no lines
    // cannot gain one here. The accept mode is left alone, which lets an edited conflict line keep
    // its source.
    if (row.resolvedLines) {
        if (lineInRow >= 0 && lineInRow < row.resolvedLines->size())
            (*row.resolvedLines)[lineInRow] = text;
    } else if (row.status != ThreeWayStatus::conflict && row.baseText && lineInRow == 0) {
        row.resolvedLines = QStringList{text};
    }
    return next;
}

// Rows are counted by group, so open rows in groups 3, 3 and 5 give 2. Open rows without a group
// share the key -1 and count as one.
int countUnresolvedConflicts(const MergeRows& rows) {
    QSet<int> groups;
    for (const MergeLine& row : rows)
        if (row.status == ThreeWayStatus::conflict && !row.resolvedLines)
            groups.insert(row.changeGroup.value_or(-1));
    return int(groups.size());
}

QStringList assembleMergedText(const MergeRows& rows) {
    QStringList lines;
    lines.reserve(rows.size());
    for (const MergeLine& row : rows) {
        // This test comes before the status test so that a resolved conflict gives its chosen
        // lines and no markers.
        if (row.resolvedLines) {
            lines.append(*row.resolvedLines);
        } else if (row.status == ThreeWayStatus::conflict) {
            lines.append(kConflictStartMarker);
            if (row.leftText)
                lines.append(*row.leftText);
            lines.append(kConflictMiddleMarker);
            if (row.rightText)
                lines.append(*row.rightText);
            lines.append(kConflictEndMarker);
        } else if (row.baseText) {
            lines.append(*row.baseText);
        }
    }
    return lines;
}

MergeDisplayItems buildMergeDisplayLines(const MergeRows& rows) {
    MergeDisplayItems items;
    QSet<int> placedGroups;
    for (int index = 0; index < rows.size(); ++index) {
        const MergeLine& row = rows.at(index);
        if (row.status == ThreeWayStatus::conflict && !row.resolvedLines) {
            const int group = row.changeGroup.value_or(-1);
            // A group gets one placeholder, at its first open row; later open rows of that group
            // add nothing. This differs from assembleMergedText, which writes markers for each
            // open row.
            if (!placedGroups.contains(group)) {
                placedGroups.insert(group);
                items.append(ConflictPlaceholder{group});
            }
            continue;
        }
        if (!row.resolvedLines) {
            // Unchanged, or a change that fell back to its base text.
            if (row.baseText)
                items.append(MergeDisplayLine{*row.baseText, MergeLineSource::unchanged,
                                              std::nullopt, index, 0});
            continue;
        }
        const QStringList& lines = *row.resolvedLines;
        const QList<MergeLineSource> byPosition = row.status == ThreeWayStatus::conflict
                                                      ? conflictSources(row)
                                                      : QList<MergeLineSource>{};
        for (int n = 0; n < lines.size(); ++n) {
            MergeLineSource source = sourceOfStatus(row.status);
            if (row.status == ThreeWayStatus::conflict)
                source = n < byPosition.size() ? byPosition.at(n) : MergeLineSource::unchanged;
            // An edited unchanged row keeps no group, like its base line.
            const std::optional<int> group = row.isChange() ? row.changeGroup : std::nullopt;
            // The row index and n are the position editOutputLine expects, so they must refer to
            // the same rows that were passed in.
            items.append(MergeDisplayLine{lines.at(n), source, group, index, n});
        }
    }
    return items;
}

QList<MergeBlock> groupIntoBlocks(const MergeDisplayItems& items) {
    QList<MergeBlock> blocks;
    bool open = false; // whether blocks.last() takes further lines
    for (const MergeDisplayItem& item : items) {
        if (const auto* placeholder = std::get_if<ConflictPlaceholder>(&item)) {
            blocks.append(MergeBlock{MergeBlockType::conflict, placeholder->changeGroup, {item}});
            open = false;
            continue;
        }
        const MergeDisplayLine& line = std::get<MergeDisplayLine>(item);
        const MergeBlockType type = blockTypeOf(line.source);
        // Testing open first keeps last() from being called on an empty list. Lines of left/1,
        // left/1 and left/2 give two blocks, since the group must match as well as the type.
        if (open && blocks.last().type == type && blocks.last().changeGroup == line.changeGroup) {
            blocks.last().lines.append(item);
        } else {
            blocks.append(MergeBlock{type, line.changeGroup, {item}});
            open = true;
        }
    }
    return blocks;
}

// For blocks built from rows, the number of indices equals countUnresolvedConflicts, as both use
// one entry per open group.
QList<int> conflictBlockIndices(const QList<MergeBlock>& blocks) {
    QList<int> indices;
    for (int i = 0; i < blocks.size(); ++i)
        if (blocks.at(i).type == MergeBlockType::conflict)
            indices.append(i);
    return indices;
}

} // namespace kestrany
