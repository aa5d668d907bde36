#include "semantic/semantic_post.h"

#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace kestrany {

namespace {

// A hash of a text's UTF-16 code units, four at a time.
std::uint64_t textHash(QStringView text) {
    const char16_t* p = text.utf16();
    std::size_t n = static_cast<std::size_t>(text.size());
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    const auto mix = [&h](std::uint64_t v) {
        h = (h ^ v) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    };
    for (; n >= 4; n -= 4, p += 4) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        mix(word);
    }
    std::uint64_t tail = 0;
    for (std::size_t k = 0; k < n; ++k)
        tail |= static_cast<std::uint64_t>(p[k]) << (16 * k);
    mix(tail);
    return h;
}

// Texts (views of rows that outlive the table) to a value, for a number of
// texts known up front: open addressing, never grown, nothing removed.
template <typename Value> class TextTable {
  public:
    explicit TextTable(std::size_t most) {
        std::size_t capacity = 16; // at most two thirds full
        while (2 * capacity < 3 * most)
            capacity *= 2;
        slots_.resize(capacity);
        mask_ = capacity - 1;
    }
    Value& findOrAdd(QStringView text) {
        const std::uint64_t hash = textHash(text);
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (!slot.used) {
                slot.used = true;
                slot.hash = hash;
                slot.text = text;
                return slot.value;
            }
            if (slot.hash == hash && slot.text == text)
                return slot.value;
        }
    }
    Value* find(QStringView text) {
        const std::uint64_t hash = textHash(text);
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (!slot.used)
                return nullptr;
            if (slot.hash == hash && slot.text == text)
                return &slot.value;
        }
    }

  private:
    struct Slot {
        std::uint64_t hash = 0;
        QStringView text;
        Value value;
        bool used = false;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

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
    TextTable<Queue> removedByText(static_cast<std::size_t>(removedCount));
    std::vector<std::size_t> next(rows.size(), end);
    int largestId = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiffLine& row = rows[i];
        if (row.status == DiffStatus::removed && row.leftContent) {
            Queue& queue = removedByText.findOrAdd(QStringView(*row.leftContent));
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
        Queue* const queue = removedByText.find(QStringView(*added.rightContent));
        // A queue whose rows have all paired is as good as gone.
        if (!queue || queue->head == end)
            continue;
        const std::size_t d = queue->head;
        queue->head = next[d];
        markMoved(d, nextId);
        markMoved(j, nextId);
        ++nextId;
    }
}

void markMovedHeadersInPlace(DiffRows& rows) {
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
    // By group number and by moved id, grown as larger ones come, so that
    // one walk over the rows gathers all (entries past the largest stay
    // empty and decide nothing).
    std::vector<Group> groupsByNumber;
    std::vector<int> firstLeft;
    std::vector<int> firstRight;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiffLine& row = rows[i];
        if (row.movedBlockId && *row.movedBlockId >= 0) {
            const auto id = static_cast<std::size_t>(*row.movedBlockId);
            if (id >= firstLeft.size()) {
                firstLeft.resize(std::max(id + 1, 2 * firstLeft.size()), 0);
                firstRight.resize(firstLeft.size(), 0);
            }
            if (row.leftLine && firstLeft[id] == 0)
                firstLeft[id] = *row.leftLine;
            if (row.rightLine && firstRight[id] == 0)
                firstRight[id] = *row.rightLine;
        }
        if (!row.groupId || *row.groupId < 0)
            continue;
        const auto number = static_cast<std::size_t>(*row.groupId);
        if (number >= groupsByNumber.size())
            groupsByNumber.resize(std::max(number + 1, 2 * groupsByNumber.size()));
        Group& group = groupsByNumber[number];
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
