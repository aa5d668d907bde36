#include "semantic/semantic_post.h"

#include <QHash>
#include <algorithm>
#include <optional>
#include <vector>

namespace kestrany {

namespace {

// The passes in place: a semantic result is copied once, not once per pass.
void pairMovedLinesInPlace(DiffRows& rows) {
    // The unpaired removed rows of one text, as a queue threaded through
    // `next`: its first and last row. The keys view the rows' own contents,
    // which the pairing leaves as they are.
    constexpr std::size_t end = static_cast<std::size_t>(-1);
    struct Queue {
        std::size_t head = end;
        std::size_t tail = end;
    };
    // Nothing pairs unless both kinds of row are there; sized up front, the
    // table never rehashes (which would hash every text again).
    qsizetype removedCount = 0;
    bool anyAdded = false;
    for (const DiffLine& row : rows) {
        if (row.status == DiffStatus::removed && row.leftContent)
            ++removedCount;
        else if (row.status == DiffStatus::added && row.rightContent)
            anyAdded = true;
    }
    if (removedCount == 0 || !anyAdded)
        return;
    QHash<QStringView, Queue> removedByText;
    removedByText.reserve(removedCount);
    std::vector<std::size_t> next(rows.size(), end);
    int largestId = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiffLine& row = rows[i];
        if (row.status == DiffStatus::removed && row.leftContent) {
            Queue& queue = removedByText[QStringView(*row.leftContent)];
            if (queue.head == end)
                queue.head = i;
            else
                next[queue.tail] = i;
            queue.tail = i;
        }
        if (row.movedBlockId)
            largestId = std::max(largestId, *row.movedBlockId);
    }
    int nextId = largestId + 1;
    const auto markMoved = [&rows](std::size_t index, int id) {
        DiffLine& row = rows[index];
        row.status = DiffStatus::moved;
        row.movedBlockId = id;
        row.isHeader = false;
        // Only lines, contents and the group survive on a moved row.
        row.declarationName.reset();
        row.entityKind.reset();
        row.normalisationLabels.reset();
        row.counterpartLeftLine.reset();
        row.counterpartRightLine.reset();
    };
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const DiffLine& added = rows[j];
        if (added.status != DiffStatus::added || !added.rightContent)
            continue;
        const auto it = removedByText.find(QStringView(*added.rightContent));
        if (it == removedByText.end())
            continue;
        const std::size_t d = it->head;
        if (next[d] == end)
            removedByText.erase(it);
        else
            it->head = next[d];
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
    // What the header decision needs of a group's other rows, gathered in
    // one walk: the first of them, whether every one with content moved, and
    // the first id among those.
    struct Group {
        std::size_t header = none; // a later header of the group replaces an earlier one
        std::size_t firstMember = none;
        bool allMoved = true;
        std::optional<int> id;
    };
    std::vector<Group> groupsByNumber(static_cast<std::size_t>(groups) + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiffLine& row = rows[i];
        if (!row.groupId || *row.groupId < 0)
            continue;
        Group& group = groupsByNumber[static_cast<std::size_t>(*row.groupId)];
        if (row.isHeader) {
            group.header = i;
            continue;
        }
        if (group.firstMember == none)
            group.firstMember = i;
        if (!group.allMoved || (!row.leftContent && !row.rightContent))
            continue;
        if (row.status != DiffStatus::moved)
            group.allMoved = false;
        else if (!group.id && row.movedBlockId)
            group.id = row.movedBlockId;
    }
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

    // Numbers start at 1; a group 0 is left as it is.
    for (std::size_t number = 1; number < groupsByNumber.size(); ++number) {
        const Group& group = groupsByNumber[number];
        if (group.header == none || group.firstMember == none)
            continue;
        if (!group.allMoved || !group.id || *group.id < 0)
            continue;
        const bool onLeft = rows[group.firstMember].leftLine.has_value();
        DiffLine& header = rows[group.header];
        header.status = DiffStatus::moved;
        header.isGroupStart = false;
        header.leftLine.reset();
        header.rightLine.reset();
        header.leftContent.reset();
        header.rightContent.reset();
        header.movedBlockId.reset();
        header.counterpartLeftLine.reset();
        header.counterpartRightLine.reset();
        const auto at = static_cast<std::size_t>(*group.id);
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
    if (options.detectMoves)
        pairMovedLinesInPlace(rows);
    markMovedHeadersInPlace(rows);
    return rows;
}

} // namespace kestrany
