#include "diff/moved_blocks.h"

#include "diff/line_normalizer.h"
#include "diff/row_passes.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// A block deleted in one place and inserted in another shows as a removed run
// and an added run. Pairs are found first by identical (normalised) text, then
// by similarity. The similarity pass is quadratic in the number of blocks and
// runs an edit distance per compared pair, so four limits bound it: the number
// of block pairs, the length of a block, the length ratio of a pair, and the
// work of all its edit distances together.

namespace kestrany {

namespace {

constexpr double kMinSimilarity = 0.84; // a pair must score strictly above this
// Computed in double precision exactly like this (0.16000000000000003): the
// largest relative length difference for which a distance is computed.
constexpr double kMaxLengthDifference = 1.0 - kMinSimilarity;
constexpr long long kMaxSimilarityPairs = 200000;
constexpr qsizetype kMaxSimilarityLength = 3000; // code units
// The edit distances of one pass together may fill at most this many cells of
// their bands per code unit of block text (and at least the floor): past it,
// the remaining blocks pair by identical text only. Texts that pass the q-gram
// filter but are not similar (20,000 shuffled lines of one shape) would
// otherwise cost seconds; ordinary files stay far below.
constexpr long long kSimilarityCellsPerUnit = 64;
constexpr long long kMinSimilarityCells = 1LL << 25;

double similarityFromDistance(int distance, qsizetype longer) {
    return 1.0 - static_cast<double>(distance) / static_cast<double>(longer);
}

// The q-gram filter: an edit changes at most q of a text's q-grams, so two
// texts within edit distance d share at least max(|x|, |y|) - q + 1 - d * q
// q-grams (counted as multisets). Counting shared 3-grams is linear, far
// cheaper than an edit distance, and rules out most dissimilar pairs exactly.
constexpr int kGram = 3;

using detail::MoveBlock;

// Sorts 3-grams (three code units in the low 48 bits) by LSD radix, a byte at
// a time, skipping the bytes all of them share: for text below U+0100 that is
// three passes of 256 buckets, far quicker than comparison sorting.
void sortGrams(std::vector<uint64_t>& grams) {
    constexpr std::size_t kSmall = 64;
    if (grams.size() < kSmall) {
        std::sort(grams.begin(), grams.end());
        return;
    }
    uint64_t any = 0;
    uint64_t all = ~uint64_t{0};
    for (const uint64_t gram : grams) {
        any |= gram;
        all &= gram;
    }
    const uint64_t varying = any & ~all;
    thread_local std::vector<uint64_t> spare;
    spare.resize(grams.size());
    std::vector<uint64_t>* from = &grams;
    std::vector<uint64_t>* to = &spare;
    for (int shift = 0; shift < 48; shift += 8) {
        if (((varying >> shift) & 0xFF) == 0)
            continue;
        std::array<std::size_t, 257> start{};
        for (const uint64_t gram : *from)
            ++start[((gram >> shift) & 0xFF) + 1];
        for (std::size_t b = 1; b < start.size(); ++b)
            start[b] += start[b - 1];
        for (const uint64_t gram : *from)
            (*to)[start[(gram >> shift) & 0xFF]++] = gram;
        std::swap(from, to);
    }
    if (from != &grams)
        grams.swap(spare);
}

const std::vector<uint64_t>& gramsOf(MoveBlock& block) {
    if (!block.gramsBuilt) {
        block.gramsBuilt = true;
        const QString& text = block.text;
        block.grams.reserve(static_cast<std::size_t>(std::max<qsizetype>(0, text.size() - 2)));
        for (qsizetype i = 0; i + kGram <= text.size(); ++i) {
            block.grams.push_back((uint64_t{text[i].unicode()} << 32) |
                                  (uint64_t{text[i + 1].unicode()} << 16) |
                                  uint64_t{text[i + 2].unicode()});
        }
        sortGrams(block.grams);
    }
    return block.grams;
}

// Whether x and y share at least `required` 3-grams; stops as soon as the
// rest could no longer make up the difference.
bool sharesAtLeast(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y,
                   qsizetype required) {
    qsizetype shared = 0;
    auto i = x.begin();
    auto j = y.begin();
    while (i != x.end() && j != y.end()) {
        if (shared >= required)
            return true;
        if (shared + std::min(x.end() - i, y.end() - j) < required)
            return false;
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared >= required;
}

void markMovedPair(DiffRows& rows, const MoveBlock& removed, const MoveBlock& added, int id) {
    for (int r = removed.first; r < removed.end; ++r) {
        DiffLine moved;
        moved.leftLine = rows[static_cast<std::size_t>(r)].leftLine;
        moved.leftContent = std::move(rows[static_cast<std::size_t>(r)].leftContent);
        moved.status = DiffStatus::moved;
        moved.movedBlockId = id;
        rows[static_cast<std::size_t>(r)] = std::move(moved);
    }
    for (int r = added.first; r < added.end; ++r) {
        DiffLine moved;
        moved.rightLine = rows[static_cast<std::size_t>(r)].rightLine;
        moved.rightContent = std::move(rows[static_cast<std::size_t>(r)].rightContent);
        moved.status = DiffStatus::moved;
        moved.movedBlockId = id;
        rows[static_cast<std::size_t>(r)] = std::move(moved);
    }
}

} // namespace

namespace detail {

namespace {

// Set bits of a word, in a few instructions (without the POPCNT instruction
// of newer processors, the builtin is a library call).
inline int bitCount(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

// The sum of the first `rows` vertical differences of a column: its cell at
// that row, less the column's top cell.
int verticalSum(const std::vector<uint64_t>& plus, const std::vector<uint64_t>& minus, int rows) {
    int sum = 0;
    std::size_t b = 0;
    for (; rows >= 64; rows -= 64, ++b)
        sum += bitCount(plus[b]) - bitCount(minus[b]);
    if (rows > 0) {
        const uint64_t mask = (uint64_t{1} << rows) - 1;
        sum += bitCount(plus[b] & mask) - bitCount(minus[b] & mask);
    }
    return sum;
}

// How often (in steps along the longer text) the distance is bounded from
// below, so that a pair far apart stops early: about the cost of one step.
constexpr int kBoundInterval = 8;

} // namespace

// The distance by Myers' bit-vector algorithm ("A fast bit-vector algorithm for
// approximate string matching based on dynamic programming", 1999, in its
// form over blocks of 64 rows): each column of the table is held as bit
// vectors of its vertical differences (+1 and -1), so a step along the longer
// text advances 64 cells in a handful of word operations. The shorter text is
// the column (one bit per unit); the top row grows by one per step (a
// distance, not a search). Exact: the same value the table gives.
std::optional<int> levenshteinWithin(QStringView x, QStringView y, int limit) {
    if (x.size() > y.size())
        std::swap(x, y);
    const int p = static_cast<int>(x.size()); // the shorter text: one bit per unit
    const int q = static_cast<int>(y.size());
    if (limit < 0 || q - p > limit)
        return std::nullopt;
    if (p == 0)
        return q;

    // For each unit of x, where it occurs in x, block by block: units below
    // 256 (most text) find their row through a table, others by search. The
    // buffers are kept per thread: the similarity pass computes many
    // distances of short texts.
    thread_local std::array<int, 256> smallIndex = [] {
        std::array<int, 256> table;
        table.fill(-1);
        return table;
    }();
    thread_local std::vector<char16_t> largeUnits;
    thread_local std::vector<uint64_t> occurs;
    thread_local std::vector<uint64_t> plus;
    thread_local std::vector<uint64_t> minus;
    const int blocks = (p + 63) / 64;
    largeUnits.clear();
    int rows = 0;
    for (int i = 0; i < p; ++i) {
        const char16_t unit = x[i].unicode();
        if (unit < 256) {
            if (smallIndex[unit] < 0)
                smallIndex[unit] = rows++;
        } else {
            largeUnits.push_back(unit);
        }
    }
    std::sort(largeUnits.begin(), largeUnits.end());
    largeUnits.erase(std::unique(largeUnits.begin(), largeUnits.end()), largeUnits.end());
    const int smallRows = rows;
    rows += static_cast<int>(largeUnits.size());
    const auto unitIndex = [&](char16_t unit) -> int {
        if (unit < 256)
            return smallIndex[unit];
        const auto it = std::lower_bound(largeUnits.begin(), largeUnits.end(), unit);
        return it != largeUnits.end() && *it == unit
                   ? smallRows + static_cast<int>(it - largeUnits.begin())
                   : -1;
    };
    occurs.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(blocks), 0);
    for (int i = 0; i < p; ++i) {
        const auto k = static_cast<std::size_t>(unitIndex(x[i].unicode()));
        occurs[k * static_cast<std::size_t>(blocks) + static_cast<std::size_t>(i / 64)] |=
            uint64_t{1} << (i % 64);
    }
    // The table is left as found for the next call.
    struct ResetSmallIndex {
        QStringView text;
        ~ResetSmallIndex() {
            for (const QChar c : text) {
                if (c.unicode() < 256)
                    smallIndex[c.unicode()] = -1;
            }
        }
    } reset{x};

    // Vertical differences of the current column: +1 (plus) or -1 (minus) per
    // row; the first column is 0, 1, 2, ...
    plus.assign(static_cast<std::size_t>(blocks), ~uint64_t{0});
    minus.assign(static_cast<std::size_t>(blocks), 0);
    const uint64_t lastRow = uint64_t{1} << ((p - 1) % 64);
    int score = p; // the bottom cell of the current column
    if (blocks == 1) {
        // One word: the same steps with the column in two registers.
        uint64_t pv = ~uint64_t{0};
        uint64_t mv = 0;
        for (int j = 0; j < q; ++j) {
            const int index = unitIndex(y[j].unicode());
            const uint64_t eq = index >= 0 ? occurs[static_cast<std::size_t>(index)] : 0;
            const uint64_t xv = eq | mv;
            const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
            uint64_t ph = mv | ~(xh | pv);
            uint64_t mh = pv & xh;
            score += (ph & lastRow) ? 1 : (mh & lastRow) ? -1 : 0;
            ph = (ph << 1) | 1;
            mh <<= 1;
            pv = mh | ~(xv | ph);
            mv = ph & xv;
            if (j % kBoundInterval == kBoundInterval - 1) {
                const int diagonalRow = p - (q - 1 - j);
                if (diagonalRow > 0) {
                    const uint64_t rows =
                        diagonalRow >= 64 ? ~uint64_t{0} : (uint64_t{1} << diagonalRow) - 1;
                    if (j + 1 + bitCount(pv & rows) - bitCount(mv & rows) > limit)
                        return std::nullopt;
                }
            }
        }
        if (score > limit)
            return std::nullopt;
        return score;
    }
    for (int j = 0; j < q; ++j) {
        const int index = unitIndex(y[j].unicode());
        const uint64_t* match =
            index >= 0 ? &occurs[static_cast<std::size_t>(index) * static_cast<std::size_t>(blocks)]
                       : nullptr;
        int carry = 1; // the horizontal difference entering the block from above
        for (int b = 0; b < blocks; ++b) {
            uint64_t eq = match ? match[b] : 0;
            const uint64_t pv = plus[static_cast<std::size_t>(b)];
            const uint64_t mv = minus[static_cast<std::size_t>(b)];
            const uint64_t xv = eq | mv;
            if (carry < 0)
                eq |= 1;
            const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
            uint64_t ph = mv | ~(xh | pv);
            uint64_t mh = pv & xh;
            const uint64_t high = b + 1 == blocks ? lastRow : uint64_t{1} << 63;
            const int out = (ph & high) ? 1 : (mh & high) ? -1 : 0;
            ph <<= 1;
            mh <<= 1;
            if (carry < 0)
                mh |= 1;
            else if (carry > 0)
                ph |= 1;
            plus[static_cast<std::size_t>(b)] = mh | ~(xv | ph);
            minus[static_cast<std::size_t>(b)] = ph & xv;
            carry = out;
        }
        score += carry;
        // Every path from here to the corner crosses this column at some row
        // i and needs at least |(p - i) - (q - 1 - j)| more edits; the least
        // of cell plus that lies on the corner's diagonal, since cells change
        // by at most one per row. Over the limit there: the distance is too.
        if (j % kBoundInterval == kBoundInterval - 1) {
            const int diagonalRow = p - (q - 1 - j);
            if (diagonalRow > 0 && j + 1 + verticalSum(plus, minus, diagonalRow) > limit)
                return std::nullopt;
        }
    }
    if (score > limit)
        return std::nullopt;
    return score;
}

bool similarityPassRuns(std::size_t removedBlocks, std::size_t addedBlocks) {
    return static_cast<long long>(addedBlocks) * static_cast<long long>(removedBlocks) <=
           kMaxSimilarityPairs;
}

bool hasSimilarityLength(qsizetype length) {
    return length <= kMaxSimilarityLength;
}

namespace {

// The multiset intersection of two sorted gram lists, in full.
qsizetype sharedGrams(const std::vector<uint64_t>& x, const std::vector<uint64_t>& y) {
    qsizetype shared = 0;
    auto i = x.begin();
    auto j = y.begin();
    while (i != x.end() && j != y.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared;
}

// A few threads that run the tasks of one batch together with the caller.
class BatchThreads {
  public:
    explicit BatchThreads(unsigned helpers) {
        for (unsigned t = 0; t < helpers; ++t) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break; // fewer helpers
            }
        }
    }
    ~BatchThreads() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    BatchThreads(const BatchThreads&) = delete;
    BatchThreads& operator=(const BatchThreads&) = delete;

    bool any() const { return !threads_.empty(); }

    // task(0), ..., task(count - 1), spread over the helpers and this thread.
    void run(int count, const std::function<void(int)>& task) {
        {
            const std::lock_guard lock(mutex_);
            task_ = &task;
            count_ = count;
            next_ = 0;
            idle_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return idle_ == threads_.size(); });
        task_ = nullptr;
    }

  private:
    void work() {
        for (int k = next_++; k < count_; k = next_++)
            (*task_)(k);
    }
    void serve() {
        unsigned long long seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_)
                    return;
                seen = generation_;
            }
            work();
            {
                const std::lock_guard lock(mutex_);
                ++idle_;
            }
            done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    std::size_t idle_ = 0;
    unsigned long long generation_ = 0;
    bool quit_ = false;
};

// Below this many code units of block text the pass runs on this thread alone.
constexpr long long kParallelSimilarityUnits = 65536;
constexpr unsigned kSimilarityHelpers = 3;
// Candidates looked at ahead, together, per batch.
constexpr int kSimilarityBatch = 8;

} // namespace

void pairSimilarBlocks(std::vector<MoveBlock>& removed, std::vector<MoveBlock>& added,
                       const std::function<void(MoveBlock&, MoveBlock&)>& markPair,
                       std::optional<unsigned> helpers) {
    if (!similarityPassRuns(removed.size(), added.size()))
        return;

    long long textUnits = 0;
    for (const MoveBlock& block : removed)
        textUnits += block.length;
    for (const MoveBlock& block : added)
        textUnits += block.length;
    long long cellsLeft = std::max(kMinSimilarityCells, kSimilarityCellsPerUnit * textUnits);

    // The pass is a sequence: each added block takes the best removed block
    // left, each distance is bounded by the best score so far, and the cell
    // budget runs out at one place. On large inputs the grams shared and the
    // distances of a few candidates ahead are computed on other threads, with
    // the bound the candidates would get at the earliest (bounds only tighten
    // as the best score grows); the sequence then decides from those exactly
    // as it would from its own.
    std::optional<BatchThreads> threads;
    const unsigned helperCount =
        helpers
            ? *helpers
            : std::min(kSimilarityHelpers, std::max(1u, std::thread::hardware_concurrency()) - 1);
    if (textUnits >= kParallelSimilarityUnits && helperCount > 0)
        threads.emplace(helperCount);
    struct Ahead {
        MoveBlock* candidate;
        int limit;        // the bound the distance was computed within
        qsizetype shared; // 3-grams shared, or -1 when not counted
        std::optional<int> distance;
        bool hasDistance;
    };
    std::vector<Ahead> ahead;

    for (MoveBlock& block : added) {
        if (block.used)
            continue;
        const qsizetype addedLength = block.length;
        if (addedLength > kMaxSimilarityLength)
            continue;
        // The candidates: their lengths and used marks do not change while this
        // block looks for its best.
        std::vector<MoveBlock*> candidates;
        for (MoveBlock& candidate : removed) {
            if (candidate.used)
                continue;
            const qsizetype removedLength = candidate.length;
            if (removedLength > kMaxSimilarityLength)
                continue;
            const qsizetype longer = std::max(addedLength, removedLength);
            if (longer == 0)
                continue;
            if (static_cast<double>(std::abs(addedLength - removedLength)) /
                    static_cast<double>(longer) >
                kMaxLengthDifference)
                continue;
            candidates.push_back(&candidate);
        }
        // Only a distance that could beat the best score needs computing
        // exactly; one beyond that bound (with a unit of slack against
        // rounding) cannot win.
        const auto limitFor = [&](const MoveBlock& candidate, double bestScore) {
            const qsizetype longer = std::max(addedLength, candidate.length);
            return static_cast<int>(std::ceil((1.0 - bestScore) * static_cast<double>(longer))) + 1;
        };
        const auto requiredFor = [&](const MoveBlock& candidate, int limit) {
            return std::max(addedLength, candidate.length) - kGram + 1 - qsizetype{limit} * kGram;
        };

        MoveBlock* best = nullptr;
        double bestScore = kMinSimilarity;
        for (std::size_t from = 0; from < candidates.size();) {
            ahead.clear();
            if (threads && threads->any() && candidates.size() - from > 1) {
                gramsOf(block); // shared by the tasks: built before them
                const std::size_t to =
                    std::min(candidates.size(), from + std::size_t(kSimilarityBatch));
                for (std::size_t k = from; k < to; ++k)
                    ahead.push_back(
                        {candidates[k], limitFor(*candidates[k], bestScore), -1, {}, false});
                threads->run(static_cast<int>(ahead.size()), [&](int k) {
                    Ahead& guess = ahead[static_cast<std::size_t>(k)];
                    const qsizetype required = requiredFor(*guess.candidate, guess.limit);
                    if (required > 0) {
                        guess.shared = sharedGrams(gramsOf(block), gramsOf(*guess.candidate));
                        if (guess.shared < required)
                            return; // the looser bound fails already: so do the tighter
                    }
                    guess.distance =
                        levenshteinWithin(block.text, guess.candidate->text, guess.limit);
                    guess.hasDistance = true;
                });
            }
            const std::size_t batch = ahead.empty() ? 1 : ahead.size();
            for (std::size_t k = 0; k < batch; ++k) {
                MoveBlock& candidate = *candidates[from + k];
                const Ahead* guess = ahead.empty() ? nullptr : &ahead[k];
                const qsizetype removedLength = candidate.length;
                const qsizetype longer = std::max(addedLength, removedLength);
                const int limit = limitFor(candidate, bestScore);
                const qsizetype required = requiredFor(candidate, limit);
                if (required > 0) {
                    const bool enough =
                        guess && guess->shared >= 0
                            ? guess->shared >= required
                            : sharesAtLeast(gramsOf(block), gramsOf(candidate), required);
                    if (!enough)
                        continue;
                }
                // The budget counts the cells a table bounded by the limit
                // would fill: at most a band of 2 * limit + 1 in each row of
                // the longer text.
                const long long cells =
                    static_cast<long long>(longer) *
                    std::min<long long>(std::min(addedLength, removedLength) + 1, 2LL * limit + 1);
                if (cells > cellsLeft)
                    return;
                cellsLeft -= cells;
                std::optional<int> distance;
                if (guess && guess->hasDistance) {
                    // Computed within a bound at least as loose as this one.
                    if (guess->distance && *guess->distance <= limit)
                        distance = guess->distance;
                } else {
                    distance = levenshteinWithin(block.text, candidate.text, limit);
                }
                if (!distance)
                    continue;
                const double score = similarityFromDistance(*distance, longer);
                if (score > bestScore) {
                    best = &candidate;
                    bestScore = score;
                }
            }
            from += batch;
        }
        if (best) {
            best->used = true;
            block.used = true;
            markPair(*best, block);
        }
    }
}

void detectMovedBlocksInPlace(DiffRows& rows, const DiffOptions& options) {
    std::vector<MoveBlock> removed;
    std::vector<MoveBlock> added;
    for (std::size_t r = 0; r < rows.size();) {
        const DiffStatus status = rows[r].status;
        if (status != DiffStatus::removed && status != DiffStatus::added) {
            ++r;
            continue;
        }
        std::size_t end = r + 1;
        while (end < rows.size() && rows[end].status == status)
            ++end;
        auto& blocks = status == DiffStatus::removed ? removed : added;
        MoveBlock& block = blocks.emplace_back();
        block.first = static_cast<int>(r);
        block.end = static_cast<int>(end);
        r = end;
    }
    if (removed.empty() || added.empty())
        return;

    const LineNormalizer normalize(options);
    auto computeText = [&](MoveBlock& block) {
        for (int r = block.first; r < block.end; ++r) {
            const DiffLine& row = rows[static_cast<std::size_t>(r)];
            const QString& content = row.leftContent    ? *row.leftContent
                                     : row.rightContent ? *row.rightContent
                                                        : QString();
            if (r > block.first)
                block.text.append(u'\n');
            block.text.append(normalize(content));
        }
        block.length = block.text.size();
    };
    for (MoveBlock& block : removed)
        computeText(block);
    for (MoveBlock& block : added)
        computeText(block);

    QHash<QString, int> exactIndex; // text -> first removed block with it
    exactIndex.reserve(static_cast<qsizetype>(removed.size()));
    for (std::size_t k = 0; k < removed.size(); ++k) {
        if (!exactIndex.contains(removed[k].text))
            exactIndex.insert(removed[k].text, static_cast<int>(k));
    }

    int nextId = 1;
    for (MoveBlock& block : added) {
        const auto it = exactIndex.constFind(block.text);
        if (it == exactIndex.constEnd())
            continue;
        MoveBlock& partner = removed[static_cast<std::size_t>(it.value())];
        if (!partner.used) {
            partner.used = true;
            block.used = true;
            markMovedPair(rows, partner, block, nextId++);
        }
    }

    pairSimilarBlocks(removed, added, [&](MoveBlock& removedBlock, MoveBlock& addedBlock) {
        markMovedPair(rows, removedBlock, addedBlock, nextId++);
    });
}

} // namespace detail

DiffRows detectMovedBlocks(const DiffRows& rows, const DiffOptions& options) {
    DiffRows result = rows;
    detail::detectMovedBlocksInPlace(result, options);
    return result;
}

double blockSimilarity(const QString& x, const QString& y) {
    if (x == y)
        return 1.0;
    if (x.isEmpty() || y.isEmpty())
        return 0.0;
    const qsizetype longer = std::max(x.size(), y.size());
    const std::optional<int> distance = detail::levenshteinWithin(x, y, static_cast<int>(longer));
    return similarityFromDistance(distance.value_or(static_cast<int>(longer)), longer);
}

} // namespace kestrany
