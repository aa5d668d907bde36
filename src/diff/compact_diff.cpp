#include "diff/compact_diff.h"

#include "diff/anchored_diff.h"
#include "diff/line_interner.h"
#include "diff/line_normalizer.h"
#include "diff/myers.h"
#include "diff/row_passes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

// The whole-file line diff over LineTexts, with runs of rows for its answer.
// It takes the same steps as dispatchLineDiff and gives the same rows; what
// differs is what it holds on the way:
// - Under options that leave every line as it is, two UTF-8 sides compare and
//   intern their lines as bytes in the files (equal bytes are equal text for
//   valid UTF-8), and the common head and tail are trimmed before any line is
//   interned, by the common bytes first: only the lines that differ get an
//   id. Large inputs are hashed and interned on several threads. Otherwise
//   every line is normalised and interned as text, as the row-list driver
//   does. Ids only need to be equal exactly for equal lines and dense: the
//   algorithms read nothing else of them.
// - The algorithm's script becomes runs as it is read, with the removed row
//   before an added one paired on the way; blocks for the moved-block search
//   are runs, and their exact pass compares id sequences (a normalised line
//   never holds an LF, so equal joined texts are equal sequences of lines).

namespace kestrany {

namespace {

bool sameBytes(QByteArrayView x, QByteArrayView y) {
    return x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), size_t(x.size())) == 0);
}

uint64_t hashOf(QByteArrayView key) {
    return detail::hashBytes(key.data(), static_cast<std::size_t>(key.size()));
}

// Normalised texts to ids in order of first appearance, in an open-addressing
// table that holds the high half of each hash and the id (0 marks a free slot).
class TextTable {
  public:
    explicit TextTable(std::size_t expectedDistinct) {
        const std::size_t capacity =
            std::bit_ceil(std::max<std::size_t>(64, expectedDistinct * kMaxLoadDivisor));
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        keys_.reserve(expectedDistinct);
        hashes_.reserve(expectedDistinct);
        leftPosition_.reserve(expectedDistinct);
    }

    // The id of `key`, or UINT32_MAX with `slot` where it would go.
    uint32_t find(QStringView key, uint64_t hash, std::size_t& slot) const {
        const auto tag = static_cast<uint32_t>(hash >> 32);
        std::size_t index = hash & mask_;
        while (true) {
            const Slot entry = slots_[index];
            if (entry.idPlusOne == 0) {
                slot = index;
                return UINT32_MAX;
            }
            if (entry.tag == tag && keys_[entry.idPlusOne - 1] == key)
                return entry.idPlusOne - 1;
            index = (index + 1) & mask_;
        }
    }

    // `key` must outlive the table.
    uint32_t insert(QStringView key, uint64_t hash, std::size_t slot, int leftPosition) {
        const auto id = static_cast<uint32_t>(keys_.size());
        slots_[slot] = {static_cast<uint32_t>(hash >> 32), id + 1};
        keys_.push_back(key);
        hashes_.push_back(hash);
        leftPosition_.push_back(leftPosition);
        if (keys_.size() * kMaxLoadDivisor > slots_.size())
            grow();
        return id;
    }

    QStringView key(uint32_t id) const { return keys_[id]; }
    // The first position of the id among the left lines, or -1.
    int leftPosition(uint32_t id) const { return leftPosition_[id]; }

  private:
    // At most half the slots are taken, so probe runs stay short.
    static constexpr std::size_t kMaxLoadDivisor = 2;

    void grow() {
        const std::size_t capacity = slots_.size() * 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (std::size_t id = 0; id < keys_.size(); ++id) {
            const uint64_t hash = hashes_[id];
            std::size_t index = hash & mask_;
            while (slots_[index].idPlusOne != 0)
                index = (index + 1) & mask_;
            slots_[index] = {static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(id + 1)};
        }
    }

    struct Slot {
        uint32_t tag = 0;
        uint32_t idPlusOne = 0;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<QStringView> keys_;
    std::vector<uint64_t> hashes_; // by id: growing needs no hashing of texts
    std::vector<int> leftPosition_;
};

// Runs task(0), ..., task(count - 1), each on a thread of its own (this one
// among them); a task whose thread cannot be started runs here.
template <typename Task> void runOnThreads(int count, Task task) {
    std::vector<std::thread> threads;
    std::vector<int> here{0};
    for (int t = 1; t < count; ++t) {
        try {
            threads.emplace_back(task, t);
        } catch (const std::system_error&) {
            here.push_back(t);
        }
    }
    for (const int t : here)
        task(t);
    for (std::thread& thread : threads)
        thread.join();
}

// Lines of both sides together from which the hashes are computed on two
// threads, and from which the table is split over several.
constexpr int kParallelHashLines = 20000;
constexpr int kParallelInternLines = 65536;
// Parts the table is split into by the top bits of the hash: equal lines have
// equal hashes and so meet in one part, and each part, a quarter of the
// table, mostly fits the processor's second-level cache.
constexpr int kInternParts = 4;
// How many lines ahead a slot is prefetched.
constexpr int kPrefetchDistance = 16;

// The lines of both sides, their hashes, and the tag of a line in a table: a
// left position, or a right one with the top bit set.
struct ByteLines {
    static constexpr uint32_t kRight = 0x80000000u;
    const LineTexts& left;
    const LineTexts& right;
    int from;
    std::vector<uint64_t> leftHashes;
    std::vector<uint64_t> rightHashes;

    uint64_t hashOf(uint32_t line) const {
        return (line & kRight) ? rightHashes[line & ~kRight] : leftHashes[line];
    }
    QByteArrayView bytesOf(uint32_t line) const {
        return (line & kRight) ? right.utf8(from + int(line & ~kRight))
                               : left.utf8(from + int(line));
    }
};

// Lines to ids in order of first appearance. The table holds no copy of a key:
// each id refers back to the line that brought it in, whose bytes and hash
// serve every later comparison and a rehash.
class ByteTable {
  public:
    ByteTable(const ByteLines& lines, std::size_t expectedDistinct) : lines_(lines) {
        // At most three slots in four are taken: a probe run stays within a
        // cache line or two (the tags rule out nearly every slot without a look
        // at the text), and the table of two unrelated files of 100,000 lines
        // stays at 2 MiB without growing.
        slots_.assign(std::bit_ceil(std::max<std::size_t>(64, expectedDistinct * 4 / 3 + 1)),
                      Slot{});
        mask_ = slots_.size() - 1;
        origin_.reserve(expectedDistinct);
    }

    uint32_t intern(uint32_t line, uint64_t hash) {
        const QByteArrayView key = lines_.bytesOf(line);
        const auto tag = static_cast<uint32_t>(hash >> 32);
        std::size_t index = hash & mask_;
        while (true) {
            const Slot entry = slots_[index];
            if (entry.idPlusOne == 0)
                break;
            if (entry.tag == tag && sameBytes(lines_.bytesOf(origin_[entry.idPlusOne - 1]), key))
                return entry.idPlusOne - 1;
            index = (index + 1) & mask_;
        }
        const auto id = static_cast<uint32_t>(origin_.size());
        slots_[index] = {tag, id + 1};
        origin_.push_back(line);
        if (origin_.size() * 4 > slots_.size() * 3)
            grow();
        return id;
    }

    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }
    uint32_t size() const { return static_cast<uint32_t>(origin_.size()); }
    // The line that brought the id in.
    uint32_t origin(uint32_t id) const { return origin_[id]; }

  private:
    struct Slot {
        uint32_t tag = 0;
        uint32_t idPlusOne = 0; // 0 marks a free slot
    };

    void grow() {
        slots_.assign(slots_.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        for (std::size_t id = 0; id < origin_.size(); ++id) {
            const uint64_t hash = lines_.hashOf(origin_[id]);
            std::size_t index = hash & mask_;
            while (slots_[index].idPlusOne != 0)
                index = (index + 1) & mask_;
            slots_[index] = {static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(id + 1)};
        }
    }

    const ByteLines& lines_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<uint32_t> origin_; // by id
};

// The hashes of `count` UTF-8 lines from `from` into hashes[at, at + count).
void hashLines(const LineTexts& lines, int from, int at, int count, std::vector<uint64_t>& hashes) {
    for (int k = at; k < at + count; ++k)
        hashes[static_cast<std::size_t>(k)] = hashOf(lines.utf8(from + k));
}

// One table, both sides in order. A right line is first compared with the
// left line after the last match (where it usually is) and only looked up when
// that fails.
void internInOneTable(ByteLines& lines, LineIds& a, LineIds& b) {
    const int leftCount = static_cast<int>(a.size());
    const int rightCount = static_cast<int>(b.size());
    ByteTable table(lines, static_cast<std::size_t>(leftCount));
    const std::vector<uint64_t>& leftHashes = lines.leftHashes;
    const std::vector<uint64_t>& rightHashes = lines.rightHashes;
    for (int k = 0; k < std::min(leftCount, kPrefetchDistance); ++k)
        table.prefetch(leftHashes[static_cast<std::size_t>(k)]);
    for (int k = 0; k < leftCount; ++k) {
        if (k + kPrefetchDistance < leftCount)
            table.prefetch(leftHashes[static_cast<std::size_t>(k + kPrefetchDistance)]);
        a[static_cast<std::size_t>(k)] =
            table.intern(static_cast<uint32_t>(k), leftHashes[static_cast<std::size_t>(k)]);
    }
    std::size_t expected = 0;
    for (int k = 0; k < rightCount; ++k) {
        if (k + kPrefetchDistance < rightCount)
            table.prefetch(rightHashes[static_cast<std::size_t>(k + kPrefetchDistance)]);
        const uint64_t hash = rightHashes[static_cast<std::size_t>(k)];
        if (expected < a.size() && leftHashes[expected] == hash &&
            sameBytes(lines.bytesOf(static_cast<uint32_t>(expected)),
                      lines.bytesOf(static_cast<uint32_t>(k) | ByteLines::kRight))) {
            b[static_cast<std::size_t>(k)] = a[expected++];
            continue;
        }
        const uint32_t id = table.intern(static_cast<uint32_t>(k) | ByteLines::kRight, hash);
        const uint32_t origin = table.origin(id);
        if (!(origin & ByteLines::kRight))
            expected = origin + 1; // the first left position of the line
        b[static_cast<std::size_t>(k)] = id;
    }
}

// A table per part of the hashes, each filled on a thread of its own; a part's
// ids then follow those of the parts before it.
void internInParts(ByteLines& lines, LineIds& a, LineIds& b) {
    const auto partOf = [](uint64_t hash) { return static_cast<int>(hash >> 62); };
    static_assert(kInternParts == 4, "two top bits of the hash choose the part");
    std::array<std::size_t, kInternParts> leftInPart{};
    for (const uint64_t hash : lines.leftHashes)
        ++leftInPart[static_cast<std::size_t>(partOf(hash))];
    std::array<uint32_t, kInternParts> distinct{};
    runOnThreads(kInternParts, [&](int part) {
        ByteTable table(lines, leftInPart[static_cast<std::size_t>(part)]);
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (partOf(lines.leftHashes[k]) == part)
                a[k] = table.intern(static_cast<uint32_t>(k), lines.leftHashes[k]);
        }
        for (std::size_t k = 0; k < b.size(); ++k) {
            if (partOf(lines.rightHashes[k]) == part)
                b[k] = table.intern(static_cast<uint32_t>(k) | ByteLines::kRight,
                                    lines.rightHashes[k]);
        }
        distinct[static_cast<std::size_t>(part)] = table.size();
    });
    std::array<uint32_t, kInternParts> base{};
    for (int part = 1; part < kInternParts; ++part)
        base[static_cast<std::size_t>(part)] =
            base[static_cast<std::size_t>(part - 1)] + distinct[static_cast<std::size_t>(part - 1)];
    for (std::size_t k = 0; k < a.size(); ++k)
        a[k] += base[static_cast<std::size_t>(partOf(lines.leftHashes[k]))];
    for (std::size_t k = 0; k < b.size(); ++k)
        b[k] += base[static_cast<std::size_t>(partOf(lines.rightHashes[k]))];
}

// Ids of the UTF-8 lines left[from, from + leftCount) and right[from, from +
// rightCount), compared as bytes: equal ids exactly for equal lines, dense
// from 0 (the algorithms read nothing else of an id).
void internByteLines(const LineTexts& left, const LineTexts& right, int from, int leftCount,
                     int rightCount, LineIds& a, LineIds& b) {
    ByteLines lines{left, right, from, {}, {}};
    lines.leftHashes.resize(static_cast<std::size_t>(leftCount));
    lines.rightHashes.resize(static_cast<std::size_t>(rightCount));
    const int total = leftCount + rightCount;
    if (total >= kParallelHashLines) {
        // Four quarters: each side in two halves.
        runOnThreads(4, [&](int quarter) {
            const bool rightSide = quarter >= 2;
            const int count = rightSide ? rightCount : leftCount;
            const int half = count / 2;
            const int at = quarter % 2 == 0 ? 0 : half;
            const int length = quarter % 2 == 0 ? half : count - half;
            hashLines(rightSide ? right : left, from, at, length,
                      rightSide ? lines.rightHashes : lines.leftHashes);
        });
    } else {
        hashLines(left, from, 0, leftCount, lines.leftHashes);
        hashLines(right, from, 0, rightCount, lines.rightHashes);
    }
    a.assign(static_cast<std::size_t>(leftCount), 0);
    b.assign(static_cast<std::size_t>(rightCount), 0);
    if (total >= kParallelInternLines)
        internInParts(lines, a, b);
    else
        internInOneTable(lines, a, b);
}

// The length of the common start of [x, x + size) and [y, y + size).
qsizetype commonPrefix(const char* x, const char* y, qsizetype size) {
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t u;
        uint64_t v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        if (u != v)
            break;
    }
    while (i < size && x[i] == y[i])
        ++i;
    return i;
}

// The length of the common end of [x - size, x) and [y - size, y).
qsizetype commonSuffix(const char* x, const char* y, qsizetype size) {
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t u;
        uint64_t v;
        std::memcpy(&u, x - i - 8, 8);
        std::memcpy(&v, y - i - 8, 8);
        if (u != v)
            break;
    }
    while (i < size && x[-i - 1] == y[-i - 1])
        ++i;
    return i;
}

// Lines in common at the head of two UTF-8 sides, at least `known`: the
// common bytes give most of them at once (a file of blank lines has millions),
// the rest are compared line by line.
int commonHead(const LineTexts& left, const LineTexts& right) {
    const int n = static_cast<int>(left.size());
    const int m = static_cast<int>(right.size());
    int head = 0;
    if (left.textBegin() == right.textBegin()) {
        const qsizetype begin = left.textBegin();
        const qsizetype common =
            commonPrefix(left.bytes().constData() + begin, right.bytes().constData() + begin,
                         std::min(left.bytes().size(), right.bytes().size()) - begin);
        head = std::min(
            {left.linesEndedBefore(begin + common), right.linesEndedBefore(begin + common), n, m});
    }
    while (head < n && head < m && sameBytes(left.utf8(head), right.utf8(head)))
        ++head;
    return head;
}

// Lines in common at the tail of two UTF-8 sides, after `head` lines.
int commonTail(const LineTexts& left, const LineTexts& right, int head) {
    const int n = static_cast<int>(left.size());
    const int m = static_cast<int>(right.size());
    int tail = 0;
    // A CR LF can straddle where the common bytes start; cut at LF only, a
    // line end is one byte and the common bytes hold whole lines.
    if (!left.splitsAtEveryLineEnd() && !right.splitsAtEveryLineEnd()) {
        const QByteArray& x = left.bytes();
        const QByteArray& y = right.bytes();
        const qsizetype common =
            commonSuffix(x.constData() + x.size(), y.constData() + y.size(),
                         std::min(x.size() - left.textBegin(), y.size() - right.textBegin()));
        tail = std::min({left.linesAfterBreakFrom(x.size() - common),
                         right.linesAfterBreakFrom(y.size() - common), n - head, m - head});
    }
    while (tail < n - head && tail < m - head &&
           sameBytes(left.utf8(n - 1 - tail), right.utf8(m - 1 - tail)))
        ++tail;
    return tail;
}

// Ids of left lines [0, leftCount) and then right lines [0, rightCount), as
// keyOf(side, k, storage) gives their keys; a key that points into `storage`
// is kept alive in `kept` when it is stored. A right line is first compared
// with the left line after the last match (where it usually is) and only looked
// up when that fails; ids depend only on the keys, so this changes no id.
template <typename KeyOf>
void internTextLines(int leftCount, int rightCount, KeyOf keyOf, LineIds& a, LineIds& b,
                     std::vector<QString>& kept) {
    TextTable table(static_cast<std::size_t>(leftCount + rightCount) / 2);
    a.assign(static_cast<std::size_t>(leftCount), 0);
    b.assign(static_cast<std::size_t>(rightCount), 0);
    const auto keep = [&](QStringView key, QString& storage) {
        if (!storage.isNull() && key.data() == storage.constData()) {
            kept.push_back(std::move(storage));
            return QStringView(kept.back()); // the text stays put when the QString moves
        }
        return key;
    };
    QString storage;
    for (int k = 0; k < leftCount; ++k) {
        storage = QString();
        const QStringView key = keyOf(0, k, storage);
        const uint64_t hash = detail::hashCodeUnits(key);
        std::size_t slot = 0;
        uint32_t id = table.find(key, hash, slot);
        if (id == UINT32_MAX)
            id = table.insert(keep(key, storage), hash, slot, k);
        a[static_cast<std::size_t>(k)] = id;
    }
    std::size_t expected = 0;
    for (int k = 0; k < rightCount; ++k) {
        storage = QString();
        const QStringView key = keyOf(1, k, storage);
        if (expected < a.size() && table.key(a[expected]) == key) {
            b[static_cast<std::size_t>(k)] = a[expected++];
            continue;
        }
        const uint64_t hash = detail::hashCodeUnits(key);
        std::size_t slot = 0;
        uint32_t id = table.find(key, hash, slot);
        if (id == UINT32_MAX)
            id = table.insert(keep(key, storage), hash, slot, -1);
        else if (table.leftPosition(id) >= 0)
            expected = static_cast<std::size_t>(table.leftPosition(id)) + 1;
        b[static_cast<std::size_t>(k)] = id;
    }
}

bool canMerge(const RowRun& run, const RowRun& next) {
    return run.status == next.status && run.movedBlockId == next.movedBlockId &&
           run.hasLeft() == next.hasLeft() && run.hasRight() == next.hasRight() &&
           (!run.hasLeft() || run.left + run.count == next.left) &&
           (!run.hasRight() || run.right + run.count == next.right);
}

// Appends rows as runs. With pairing, an added row right after a removed row
// joins it as one modified row as it is appended: what pairAdjacentChanges
// does to the finished list.
class RunBuilder {
  public:
    explicit RunBuilder(bool pairChanges) : pairChanges_(pairChanges) {}

    void same(int left, int right, int count) {
        if (count > 0)
            append({DiffStatus::same, left, right, count, 0});
    }
    void removed(int left) { append({DiffStatus::removed, left, -1, 1, 0}); }
    void added(int right) {
        if (pairChanges_ && !runs_.empty() && runs_.back().status == DiffStatus::removed) {
            RowRun& last = runs_.back();
            const int left = last.left + last.count - 1;
            if (--last.count == 0)
                runs_.pop_back();
            append({DiffStatus::modified, left, right, 1, 0});
            return;
        }
        append({DiffStatus::added, -1, right, 1, 0});
    }

    std::vector<RowRun> take() { return std::move(runs_); }

  private:
    void append(const RowRun& run) {
        if (!runs_.empty() && canMerge(runs_.back(), run))
            runs_.back().count += run.count;
        else
            runs_.push_back(run);
    }

    bool pairChanges_;
    std::vector<RowRun> runs_;
};

// The moved-block search over runs. Ids, and the normalised text of `count`
// lines from `first` joined with LF and its length, come from the caller.
template <typename IdOf, typename TextOf, typename LengthOf>
void detectMovedRuns(std::vector<RowRun>& runs, IdOf idOf, TextOf textOf, LengthOf lengthOf) {
    std::vector<detail::MoveBlock> removed;
    std::vector<detail::MoveBlock> added;
    for (std::size_t r = 0; r < runs.size();) {
        const DiffStatus status = runs[r].status;
        if (status != DiffStatus::removed && status != DiffStatus::added) {
            ++r;
            continue;
        }
        std::size_t end = r + 1;
        while (end < runs.size() && runs[end].status == status)
            ++end;
        detail::MoveBlock& block = (status == DiffStatus::removed ? removed : added).emplace_back();
        block.first = static_cast<int>(r);
        block.end = static_cast<int>(end);
        r = end;
    }
    if (removed.empty() || added.empty())
        return;

    // A block's lines are consecutive on its side: (side, first index, count).
    struct Lines {
        int side;
        int first;
        int count;
    };
    const auto linesOf = [&](const detail::MoveBlock& block) {
        const RowRun& run = runs[static_cast<std::size_t>(block.first)];
        int count = 0;
        for (int r = block.first; r < block.end; ++r)
            count += runs[static_cast<std::size_t>(r)].count;
        return run.hasLeft() ? Lines{0, run.left, count} : Lines{1, run.right, count};
    };
    const auto idsOf = [&](const Lines& lines) {
        return std::span<const uint32_t>(&idOf(lines.side, lines.first),
                                         static_cast<std::size_t>(lines.count));
    };
    const auto hashOfIds = [](std::span<const uint32_t> ids) {
        return detail::hashBytes(ids.data(), ids.size_bytes());
    };

    // Exact pass: the first removed block (in row order) with the same lines.
    std::vector<std::pair<uint64_t, int>> exactIndex;
    exactIndex.reserve(removed.size());
    for (std::size_t k = 0; k < removed.size(); ++k)
        exactIndex.emplace_back(hashOfIds(idsOf(linesOf(removed[k]))), static_cast<int>(k));
    std::sort(exactIndex.begin(), exactIndex.end());

    int nextId = 1;
    const auto markPair = [&](const detail::MoveBlock& removedBlock,
                              const detail::MoveBlock& addedBlock) {
        const int id = nextId++;
        for (const detail::MoveBlock* block : {&removedBlock, &addedBlock}) {
            for (int r = block->first; r < block->end; ++r) {
                runs[static_cast<std::size_t>(r)].status = DiffStatus::moved;
                runs[static_cast<std::size_t>(r)].movedBlockId = id;
            }
        }
    };
    for (detail::MoveBlock& block : added) {
        const std::span<const uint32_t> ids = idsOf(linesOf(block));
        const uint64_t hash = hashOfIds(ids);
        auto it = std::lower_bound(exactIndex.begin(), exactIndex.end(),
                                   std::pair<uint64_t, int>(hash, 0));
        for (; it != exactIndex.end() && it->first == hash; ++it) {
            detail::MoveBlock& partner = removed[static_cast<std::size_t>(it->second)];
            const std::span<const uint32_t> partnerIds = idsOf(linesOf(partner));
            if (partnerIds.size() != ids.size() ||
                !std::equal(partnerIds.begin(), partnerIds.end(), ids.begin()))
                continue;
            // Only the first removed block with this text is tried here.
            if (!partner.used) {
                partner.used = true;
                block.used = true;
                markPair(partner, block);
            }
            break;
        }
    }

    if (!detail::similarityPassRuns(removed.size(), added.size()))
        return;
    for (std::vector<detail::MoveBlock>* blocks : {&removed, &added}) {
        for (detail::MoveBlock& block : *blocks) {
            const Lines lines = linesOf(block);
            block.length = lengthOf(lines.side, lines.first, lines.count);
            if (!block.used && detail::hasSimilarityLength(block.length))
                block.text = textOf(lines.side, lines.first, lines.count);
        }
    }
    detail::pairSimilarBlocks(removed, added,
                              [&](detail::MoveBlock& removedBlock, detail::MoveBlock& addedBlock) {
                                  markPair(removedBlock, addedBlock);
                              });
}

EditScript runAlgorithm(DiffAlgorithm algorithm, std::span<const uint32_t> a,
                        std::span<const uint32_t> b, long long workLines) {
    switch (algorithm) {
    case DiffAlgorithm::patience:
        return detail::anchoredMiddleDiff(a, b, false, workLines);
    case DiffAlgorithm::histogram:
        return detail::anchoredMiddleDiff(a, b, true, workLines);
    case DiffAlgorithm::myers:
    case DiffAlgorithm::semantic:
        break;
    }
    return myersDiff(a, b);
}

} // namespace

std::array<qint64, 5> CompactRows::counts() const {
    std::array<qint64, 5> counts{};
    for (const RowRun& run : runs)
        counts[static_cast<std::size_t>(run.status)] += run.count;
    return counts;
}

bool CompactRows::allSame() const {
    return std::all_of(runs.begin(), runs.end(),
                       [](const RowRun& run) { return run.status == DiffStatus::same; });
}

DiffRows CompactRows::materialize(const LineTexts& left, const LineTexts& right) const {
    DiffRows rows;
    std::size_t total = 0;
    for (const RowRun& run : runs)
        total += static_cast<std::size_t>(run.count);
    rows.reserve(total);
    for (const RowRun& run : runs) {
        for (int k = 0; k < run.count; ++k) {
            DiffLine& row = rows.emplace_back();
            row.status = run.status;
            if (run.hasLeft()) {
                row.leftLine = run.left + k + 1;
                row.leftContent = left.text(run.left + k);
            }
            if (run.hasRight()) {
                row.rightLine = run.right + k + 1;
                row.rightContent = right.text(run.right + k);
            }
            if (run.status == DiffStatus::moved)
                row.movedBlockId = run.movedBlockId;
        }
    }
    return rows;
}

CompactRows compactLineDiff(const LineTexts& left, const LineTexts& right,
                            const DiffOptions& options) {
    const int n = static_cast<int>(left.size());
    const int m = static_cast<int>(right.size());
    const detail::LineNormalizer normalize(options);
    const bool byteKeys = normalize.isIdentity() && left.isUtf8() && right.isUtf8();
    const LineTexts* sides[2] = {&left, &right};

    // Lines equal at the common head and tail are paired as they stand (as
    // git does), so the algorithm only sees the part that differs.
    LineIds a;
    LineIds b;
    std::vector<QString> kept;
    int head = 0;
    int tail = 0;
    int base = 0; // a[i - base] is the id of left line i, b[j - base] of right line j
    if (byteKeys) {
        head = commonHead(left, right);
        tail = commonTail(left, right, head);
        base = head;
        internByteLines(left, right, head, n - head - tail, m - head - tail, a, b);
    } else {
        internTextLines(
            n, m,
            [&](int side, int k, QString& storage) -> QStringView {
                const LineTexts& texts = *sides[side];
                if (!texts.isUtf8() && normalize.isIdentity())
                    return texts.strings().at(k);
                storage = normalize(texts.text(k));
                return storage;
            },
            a, b, kept);
        while (head < n && head < m &&
               a[static_cast<std::size_t>(head)] == b[static_cast<std::size_t>(head)])
            ++head;
        while (tail < n - head && tail < m - head &&
               a[static_cast<std::size_t>(n - 1 - tail)] ==
                   b[static_cast<std::size_t>(m - 1 - tail)])
            ++tail;
    }
    kept.clear();
    kept.shrink_to_fit();

    EditScript script;
    if (head < n - tail || head < m - tail) {
        const std::span<const uint32_t> middleA(a.data() + (head - base),
                                                static_cast<std::size_t>(n - tail - head));
        const std::span<const uint32_t> middleB(b.data() + (head - base),
                                                static_cast<std::size_t>(m - tail - head));
        script = runAlgorithm(options.diffAlgorithm, middleA, middleB, n + m);
    }

    RunBuilder builder(true);
    builder.same(0, 0, head);
    for (const EditOp& op : script) {
        if (op.type == 0)
            builder.same(head + op.leftIndex, head + op.rightIndex, 1);
        else if (op.type == 1)
            builder.added(head + op.rightIndex);
        else
            builder.removed(head + op.leftIndex);
    }
    script = EditScript();
    builder.same(n - tail, m - tail, tail);

    CompactRows result;
    result.runs = builder.take();
    if (options.detectMoves) {
        const LineIds* ids[2] = {&a, &b};
        detectMovedRuns(
            result.runs,
            [&](int side, int index) -> const uint32_t& {
                return (*ids[side])[static_cast<std::size_t>(index - base)];
            },
            [&](int side, int first, int count) {
                const LineTexts& texts = *sides[side];
                // Lines cut at LF and taken as they are: the text is the bytes
                // from the first line to the last.
                if (byteKeys)
                    return texts.textSpan(first, count);
                QString text;
                for (int i = 0; i < count; ++i) {
                    if (i > 0)
                        text.append(u'\n');
                    text.append(normalize(texts.text(first + i)));
                }
                return text;
            },
            [&](int side, int first, int count) -> qsizetype {
                const LineTexts& texts = *sides[side];
                if (byteKeys)
                    return texts.utf16LengthOfSpan(first, count);
                qsizetype length = count - 1; // the LFs between the lines
                for (int i = 0; i < count; ++i)
                    length += normalize(texts.text(first + i)).size();
                return length;
            });
        // A block turned moved may now touch a neighbour it can join.
        std::vector<RowRun> merged;
        merged.reserve(result.runs.size());
        for (const RowRun& run : result.runs) {
            if (!merged.empty() && canMerge(merged.back(), run))
                merged.back().count += run.count;
            else
                merged.push_back(run);
        }
        result.runs = std::move(merged);
    }
    return result;
}

} // namespace kestrany
