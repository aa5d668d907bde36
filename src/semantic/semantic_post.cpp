#include "semantic/semantic_post.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace kestrany {

namespace {

// A hash of a text's UTF-16 code units, eight at a time: two independent
// products a step, folded into one. What a text's last step leaves over is
// read as the last eight units (or four), overlapping units already read.
std::uint32_t textHash(const char16_t* p, std::size_t n) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    const auto step = [&h](std::uint64_t a, std::uint64_t b) {
        h = ((h ^ a) * 0xff51afd7ed558ccdull) ^ (b * 0xc4ceb9fe1a85ec53ull);
        h ^= h >> 32;
    };
    const auto load = [](const char16_t* at) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    const char16_t* const end = p + n;
    if (n >= 8) {
        for (; end - p >= 8; p += 8)
            step(load(p), load(p + 4));
        if (p != end)
            step(load(end - 8), load(end - 4));
    } else if (n >= 4) {
        step(load(p), load(end - 4));
    } else {
        std::uint64_t a = 0;
        for (std::size_t k = 0; k < n; ++k)
            a |= static_cast<std::uint64_t>(p[k]) << (16 * k);
        step(a, 0);
    }
    return static_cast<std::uint32_t>(h);
}

// A row's content as the pairing compares it.
struct Text {
    const char16_t* data = nullptr;
    qsizetype size = 0;
    std::uint32_t hash = 0;

    Text(const char16_t* text, qsizetype length)
        : data(text), size(length), hash(textHash(text, static_cast<std::size_t>(length))) {}
    Text(const char16_t* text, qsizetype length, std::uint32_t known)
        : data(text), size(length), hash(known) {}
    Text() = default;
    bool operator==(const Text& other) const {
        return hash == other.hash && size == other.size &&
               std::memcmp(data, other.data, static_cast<std::size_t>(size) * sizeof(char16_t)) ==
                   0;
    }
};

// What the passes need of the rows, found in one walk: a semantic result
// holds a row for every line of both files, three cache lines each, and
// walking them once per question cost more than the questions. Row numbers
// are kept in 32 bits: a result never holds 4 G rows.
struct Candidate {
    std::uint32_t row = 0;
    const char16_t* text = nullptr; // the content it pairs by, as the row holds it
    qsizetype size = 0;
    std::optional<std::uint32_t> hash; // where worked out ahead
};

struct Gathered {
    std::vector<Candidate> removed;     // removed rows with their left content
    std::vector<Candidate> added;       // added rows with their right content
    std::vector<std::uint32_t> headers; // header rows, when gathered
    int largestId = 0;                  // of the moved-block ids already there
    // Whether any moved row with an id is there, when gathered or after the
    // pairing: without one no header can change.
    bool anyMoved = false;
};

// One side's lines hashed ahead, as the walk over the rows looks them up.
class KnownHashes {
  public:
    explicit KnownHashes(const HashedLines& known)
        : lines_(known.lines ? known.lines->constData() : nullptr),
          count_(known.lines
                     ? std::min(static_cast<std::size_t>(known.lines->size()), known.hashes.size())
                     : 0),
          hashes_(known.hashes.data()) {}

    // A row's content with its hash where it is the very string of its line.
    Candidate candidate(std::uint32_t row, const QString& text,
                        const std::optional<int>& line) const {
        Candidate c{row, reinterpret_cast<const char16_t*>(text.constData()), text.size(), {}};
        if (line) {
            const auto at = static_cast<std::size_t>(*line - 1);
            if (at < count_ && lines_[at].constData() == text.constData() &&
                lines_[at].size() == text.size())
                c.hash = hashes_[at];
        }
        return c;
    }

  private:
    const QString* lines_;
    std::size_t count_;
    const std::uint32_t* hashes_;
};

Text textOf(const Candidate& c) {
    return c.hash ? Text(c.text, c.size, *c.hash) : Text(c.text, c.size);
}

// The texts are in blocks of their own, far apart: the one a few candidates
// on is asked for while this one is hashed (texts hashed ahead are read only
// where their hash meets another).
constexpr std::size_t kPrefetchAhead = 8;
void prefetchText(const std::vector<Candidate>& candidates, std::size_t at) {
    if (at < candidates.size() && !candidates[at].hash) {
        __builtin_prefetch(candidates[at].text);
        __builtin_prefetch(candidates[at].text + 32);
    }
}

Gathered gather(const DiffRows& rows, const HashedLines& left = {}, const HashedLines& right = {}) {
    Gathered g;
    const auto count = static_cast<std::uint32_t>(rows.size());
    // Room for half the rows each (no row is both): a pair of files with a
    // moved block far from its place can have nearly every row one or the
    // other, and growing by steps copied them again and again.
    g.removed.reserve(count / 2 + 1);
    g.added.reserve(count / 2 + 1);
    const KnownHashes knownLeft(left);
    const KnownHashes knownRight(right);
    for (std::uint32_t i = 0; i < count; ++i) {
        const DiffLine& row = rows[i];
        if (row.status == DiffStatus::removed && row.leftContent)
            g.removed.push_back(knownLeft.candidate(i, *row.leftContent, row.leftLine));
        else if (row.status == DiffStatus::added && row.rightContent)
            g.added.push_back(knownRight.candidate(i, *row.rightContent, row.rightLine));
        if (row.isHeader)
            g.headers.push_back(i);
        if (row.movedBlockId) {
            g.largestId = std::max(g.largestId, *row.movedBlockId);
            if (row.status == DiffStatus::moved)
                g.anyMoved = true;
        }
    }
    return g;
}

// The passes in place: a semantic result is copied once, not once per pass.
void pairMovedLines(DiffRows& rows, Gathered& g) {
    // Nothing pairs unless both kinds of row are there.
    if (g.removed.empty() || g.added.empty())
        return;
    constexpr std::uint32_t none = static_cast<std::uint32_t>(-1);
    // The removed rows by text, as queues of their places in g.removed
    // threaded through `next`: open addressing, sized up front (at most two
    // thirds full) so that it never rehashes, nothing removed. A slot holds
    // the place whose text is its key, and its queue's first and last.
    std::vector<Text> texts(g.removed.size());
    for (std::size_t k = 0; k < g.removed.size(); ++k) {
        prefetchText(g.removed, k + kPrefetchAhead);
        texts[k] = textOf(g.removed[k]);
    }
    struct Slot {
        std::uint32_t key = none; // none: the slot is free
        std::uint32_t head = none;
        std::uint32_t tail = none;
    };
    std::size_t capacity = 16;
    while (2 * capacity < 3 * g.removed.size())
        capacity *= 2;
    const std::size_t mask = capacity - 1;
    std::vector<Slot> slots(capacity);
    std::vector<std::uint32_t> next(g.removed.size(), none);
    for (std::uint32_t k = 0; k < texts.size(); ++k) {
        for (std::size_t i = texts[k].hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots[i];
            if (slot.key == none) {
                slot = {k, k, k};
                break;
            }
            if (texts[slot.key] == texts[k]) {
                next[slot.tail] = k;
                slot.tail = k;
                break;
            }
        }
    }
    int nextId = g.largestId + 1;
    const auto markMoved = [&rows](std::uint32_t index, int id) {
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
    for (std::size_t a = 0; a < g.added.size(); ++a) {
        prefetchText(g.added, a + kPrefetchAhead);
        const std::uint32_t j = g.added[a].row;
        const Text text = textOf(g.added[a]);
        for (std::size_t i = text.hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots[i];
            if (slot.key == none)
                break;
            if (!(texts[slot.key] == text))
                continue;
            // A queue whose rows have all paired is as good as gone.
            if (slot.head != none) {
                const std::uint32_t d = slot.head;
                slot.head = next[d];
                markMoved(g.removed[d].row, nextId);
                markMoved(j, nextId);
                g.anyMoved = true;
                ++nextId;
            }
            break;
        }
    }
}

void markMovedHeaders(DiffRows& rows, const Gathered& g) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // Only groups with a header can change, and headers are few: their
    // groups are marked first, so that the walk below does little for the
    // rows of the others (the gaps between declarations). A header that
    // paired as a moved line is a header no longer.
    if (!g.anyMoved)
        return;
    std::vector<std::uint8_t> hasHeader;
    for (const std::uint32_t i : g.headers) {
        const DiffLine& row = rows[i];
        if (!row.isHeader || !row.groupId || *row.groupId < 0)
            continue;
        const auto number = static_cast<std::size_t>(*row.groupId);
        if (number >= hasHeader.size())
            hasHeader.resize(number + 1, 0);
        hasHeader[number] = 1;
    }
    if (hasHeader.empty())
        return;
    // What the header decision needs of a group's other rows: the first of
    // them, whether every one with content moved, and the first id among
    // those.
    struct Group {
        std::size_t header = none; // a later header of the group replaces an earlier one
        std::size_t firstMember = none;
        bool allMoved = true;
        std::optional<int> id;
    };
    std::vector<Group> groupsByNumber(hasHeader.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DiffLine& row = rows[i];
        if (!row.groupId || *row.groupId < 0 ||
            static_cast<std::size_t>(*row.groupId) >= hasHeader.size() ||
            !hasHeader[static_cast<std::size_t>(*row.groupId)])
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

    // Numbers start at 1; a group 0 is left as it is. The groups whose
    // header turns into a moved one, and the first lines of the ids they
    // point by, on each side.
    std::vector<std::size_t> moving;
    std::size_t largestId = 0;
    for (std::size_t number = 1; number < groupsByNumber.size(); ++number) {
        const Group& group = groupsByNumber[number];
        if (group.header == none || group.firstMember == none)
            continue;
        if (!group.allMoved || !group.id || *group.id < 0)
            continue;
        moving.push_back(number);
        largestId = std::max(largestId, static_cast<std::size_t>(*group.id));
    }
    if (moving.empty())
        return;
    std::vector<std::uint8_t> wanted(largestId + 1, 0);
    for (const std::size_t number : moving)
        wanted[static_cast<std::size_t>(*groupsByNumber[number].id)] = 1;
    std::vector<int> firstLeft(largestId + 1, 0);
    std::vector<int> firstRight(largestId + 1, 0);
    for (const DiffLine& row : rows) {
        if (!row.movedBlockId || *row.movedBlockId < 0 ||
            static_cast<std::size_t>(*row.movedBlockId) > largestId ||
            !wanted[static_cast<std::size_t>(*row.movedBlockId)])
            continue;
        const auto id = static_cast<std::size_t>(*row.movedBlockId);
        if (row.leftLine && firstLeft[id] == 0)
            firstLeft[id] = *row.leftLine;
        if (row.rightLine && firstRight[id] == 0)
            firstRight[id] = *row.rightLine;
    }
    for (const std::size_t number : moving) {
        const Group& group = groupsByNumber[number];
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
    Gathered gathered = gather(result);
    pairMovedLines(result, gathered);
    return result;
}

DiffRows markMovedDeclarationHeaders(const DiffRows& rows) {
    DiffRows result = rows;
    markMovedHeaders(result, gather(result));
    return result;
}

std::uint32_t movedLineHash(QStringView text) {
    return textHash(reinterpret_cast<const char16_t*>(text.utf16()),
                    static_cast<std::size_t>(text.size()));
}

DiffRows postProcessSemanticLines(DiffRows rows, const DiffOptions& options,
                                  const HashedLines& left, const HashedLines& right) {
    Gathered gathered = gather(rows, left, right);
    if (options.detectMoves)
        pairMovedLines(rows, gathered);
    markMovedHeaders(rows, gathered);
    return rows;
}

} // namespace kestrany
