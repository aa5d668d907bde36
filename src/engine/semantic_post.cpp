/*
 * Turns removed and added rows of identical text into moved pairs, then restyles the header of
 * each group whose content has moved entirely. The pairing must come first, because the header
 * pass reads the moved status and the block ids that it sets. Both passes edit rows in place and
 * never add, drop or reorder any, so row indexes stay valid throughout.
 */
#include "engine/semantic_post.h"

#include <QHash>
#include <algorithm>
#include <deque>

namespace kestrany {

namespace {

// The passes in place: a semantic result is copied once, not once per pass.
void pairMovedLinesInPlace(DiffRows& rows) {
    // Row indexes queue up per exact text in row order, so duplicates pair first with first: "}"
    // removed at rows 2 and 7 and added at rows 4 and 9 gives the pairs 2-4 and 7-9.
    QHash<QString, std::deque<std::size_t>> removedByText;
    int largestId = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiffLine& row = rows[i];
        if (row.status == DiffStatus::removed && row.leftContent)
            removedByText[*row.leftContent].push_back(i);
        // New ids continue after the largest one present, so a pair made here cannot join an
        // existing block.
        if (row.movedBlockId)
            largestId = std::max(largestId, *row.movedBlockId);
    }
    if (removedByText.isEmpty())
        return;
    int nextId = largestId + 1;
    const auto markMoved = [&rows](std::size_t index, int id) {
        DiffLine& row = rows[index];
        row.status = DiffStatus::moved;
        row.movedBlockId = id;
        // A header paired here becomes an ordinary member of its group for the header pass.
        row.isHeader = false;
        // Only lines, contents and the group survive on a moved row.
        row.declarationName.reset();
        row.entityKind.reset();
        row.normalisationLabels.reset();
        row.counterpartLeftLine.reset();
        row.counterpartRightLine.reset();
    };
    // The queues are already complete, so an added row can also pair with a removed row further
    // down.
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const DiffLine& added = rows[j];
        if (added.status != DiffStatus::added || !added.rightContent)
            continue;
        const auto it = removedByText.find(*added.rightContent);
        if (it == removedByText.end())
            continue;
        const std::size_t d = it->front();
        it->pop_front();
        // An emptied queue leaves the table at once, so front() above always has an element to
        // read.
        if (it->empty())
            removedByText.erase(it);
        markMoved(d, nextId);
        markMoved(j, nextId);
        ++nextId;
    }
}

void markMovedHeadersInPlace(DiffRows& rows) {
    // Group numbers run 1, 2, 3, ... in row order; ids likewise.
    int groups = 0;
    int ids = 0;
    for (const DiffLine& row : rows) {
        if (row.groupId)
            groups = std::max(groups, *row.groupId);
        if (row.movedBlockId)
            ids = std::max(ids, *row.movedBlockId);
    }
    if (groups <= 0)
        return;
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // One slot more than the largest number lets a group index its slot directly; slot 0 may be
    // filled but is not visited below.
    std::vector<std::size_t> headerOf(static_cast<std::size_t>(groups) + 1, none);
    std::vector<std::vector<std::size_t>> rowsOf(static_cast<std::size_t>(groups) + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiffLine& row = rows[i];
        // A negative number would turn into a huge index in the cast.
        if (!row.groupId || *row.groupId < 0)
            continue;
        const auto group = static_cast<std::size_t>(*row.groupId);
        if (row.isHeader)
            headerOf[group] = i; // a later header of the group replaces an earlier one
        else
            rowsOf[group].push_back(i);
    }
    // Holds the first line met in row order for each id and side, not the smallest. 0 means none
    // yet, so a real line number must not be 0.
    std::vector<int> firstLeft(static_cast<std::size_t>(ids) + 1, 0);
    std::vector<int> firstRight(static_cast<std::size_t>(ids) + 1, 0);
    for (const DiffLine& row : rows) {
        if (!row.movedBlockId || *row.movedBlockId < 0)
            continue;
        const auto id = static_cast<std::size_t>(*row.movedBlockId);
        if (row.leftLine && firstLeft[id] == 0)
            firstLeft[id] = *row.leftLine;
        if (row.rightLine && firstRight[id] == 0)
            firstRight[id] = *row.rightLine;
    }

    for (std::size_t group = 1; group < headerOf.size(); ++group) {
        const std::size_t index = headerOf[group];
        const std::vector<std::size_t>& members = rowsOf[group];
        if (index == none || members.empty())
            continue;
        bool allMoved = true;
        std::optional<int> id;
        for (const std::size_t i : members) {
            const DiffLine& row = rows[i];
            // Rows without content on either side neither prevent the move nor supply the id.
            if (!row.leftContent && !row.rightContent)
                continue;
            if (row.status != DiffStatus::moved) {
                allMoved = false;
                break;
            }
            // Members may carry different ids, as the pairing gives each pair its own; the first
            // one found decides where the header points.
            if (!id && row.movedBlockId)
                id = row.movedBlockId;
        }
        if (!allMoved || !id || *id < 0)
            continue;
        const bool onLeft = rows[members.front()].leftLine.has_value();
        DiffLine& header = rows[index];
        header.status = DiffStatus::moved;
        header.isGroupStart = false;
        // The first lines per id were gathered before this loop, so clearing a header cannot
        // disturb the lookup for a later group.
        header.leftLine.reset();
        header.rightLine.reset();
        header.leftContent.reset();
        header.rightContent.reset();
        header.movedBlockId.reset();
        header.counterpartLeftLine.reset();
        header.counterpartRightLine.reset();
        const auto at = static_cast<std::size_t>(*id);
        if (onLeft && firstRight[at] != 0)
            header.counterpartRightLine = firstRight[at];
        else if (!onLeft && firstLeft[at] != 0)
            header.counterpartLeftLine = firstLeft[at];
    }
}

} // namespace

DiffRows pairMovedLinesByHash(const DiffRows& rows) {
    DiffRows result = rows;
    pairMovedLinesInPlace(result);
    return result;
}

DiffRows markMovedDeclarationHeaders(const DiffRows& rows) {
    DiffRows result = rows;
    markMovedHeadersInPlace(result);
    return result;
}

DiffRows postProcessSemanticLines(DiffRows rows, const DiffOptions& options) {
    // With detectMoves off, the header pass still acts on rows that arrive already marked as
    // moved.
    if (options.detectMoves)
        pairMovedLinesInPlace(rows);
    markMovedHeadersInPlace(rows);
    return rows;
}

} // namespace kestrany
