#include "diff/myers.h"

#include "diff/dense_ids.h"
#include "diff/myers_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

// Myers, "An O(ND) Difference Algorithm and Its Variations" (1986).
//
// Two forms share one entry point. The trace form runs the greedy forward
// search, remembers each step's frontier and walks it back; its tie-breaking
// (a step right wins, so a change lists its deletions before its insertions)
// is what users of this engine see on ordinary input. Its memory grows with the
// square of the edit distance, so above a budget the linear-space form of the
// paper's section 4b takes over: find the middle snake of the box by searching
// from both ends, split there, repeat on both halves (with an explicit stack).
// Before that search, lines that occur on one side only are set aside: they can
// never be matched, and unrelated files consist mostly of such lines. A split
// whose search grows too costly settles for the furthest-reaching diagonal, so
// pathological input (huge, scrambled but shared lines) stays fast; the result
// is then still a valid script, only not always a shortest one. On large
// inputs the linear-space form uses a few threads (see LinearMyers); the script
// does not depend on them.

namespace kestrany {

namespace detail {

namespace {

// Below this many lines in all, the trace form runs without a closer look.
constexpr std::size_t kSmallInput = 64;

std::size_t traceBytes(std::size_t editDistance) {
    // Steps 0..D write 1, 2, ..., D + 1 frontier entries.
    return (editDistance + 1) * (editDistance + 2) / 2 * sizeof(int);
}

// Number of lines that could pair at best: the size of the multiset
// intersection of the two id arrays.
std::size_t commonLineBound(std::span<const uint32_t> a, std::span<const uint32_t> b) {
    const DenseIds ids(a, b);
    std::vector<int> count(ids.bound(), 0);
    for (const uint32_t id : ids.a())
        ++count[id];
    std::size_t common = 0;
    for (const uint32_t id : ids.b()) {
        if (count[id] > 0) {
            --count[id];
            ++common;
        }
    }
    return common;
}

} // namespace

std::optional<EditScript> myersTraceDiff(std::span<const uint32_t> a, std::span<const uint32_t> b,
                                         std::size_t budgetBytes) {
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    if (n == 0 && m == 0)
        return EditScript{};
    const int max = n + m;
    // v[k + max] is the furthest x on diagonal k = x - y; diagonal +1 starts at 0
    // and serves as the virtual starting point.
    std::vector<int> v(2 * static_cast<std::size_t>(max) + 2, 0);
    int* const vk = v.data() + max;
    // Step d wrote diagonals -d, -d + 2, ..., d; they are kept at trace[start[d] + (k + d) / 2].
    // The backward walk through step d reads only what step d - 1 wrote.
    std::vector<int> trace;
    std::vector<std::size_t> start;
    const std::size_t budgetEntries = budgetBytes / sizeof(int);
    int lastStep = -1;
    for (int d = 0; d <= max && lastStep < 0; ++d) {
        if (trace.size() + static_cast<std::size_t>(d) + 1 > budgetEntries)
            return std::nullopt;
        start.push_back(trace.size());
        for (int k = -d; k <= d; k += 2) {
            int x;
            if (k == -d || (k != d && vk[k - 1] < vk[k + 1]))
                x = vk[k + 1]; // step down: an insertion
            else
                x = vk[k - 1] + 1; // step right: a deletion (wins ties)
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            vk[k] = x;
            trace.push_back(x);
            if (x >= n && y >= m) {
                lastStep = d;
                break;
            }
        }
    }

    EditScript script;
    script.reserve(static_cast<std::size_t>(std::max(n, m)) + static_cast<std::size_t>(lastStep));
    int x = n;
    int y = m;
    for (int d = lastStep; d >= 0; --d) {
        const int k = x - y;
        int prevK = 1;
        int prevX = 0;
        if (d > 0) {
            const int* previous = trace.data() + start[static_cast<std::size_t>(d - 1)];
            auto at = [previous, d](int diagonal) { return previous[(diagonal + d - 1) / 2]; };
            prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
            prevX = at(prevK);
        }
        const int prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            script.push_back({x - 1, y - 1, 0});
            --x;
            --y;
        }
        if (d > 0) {
            if (x > prevX) {
                script.push_back({x - 1, -1, -1});
                --x;
            } else {
                script.push_back({-1, y - 1, 1});
                --y;
            }
        }
    }
    std::reverse(script.begin(), script.end());
    return script;
}

EditScript scriptFromChanges(std::span<const uint32_t> a, std::span<const uint32_t> b,
                             const std::vector<char>& changedA, const std::vector<char>& changedB) {
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    EditScript script;
    script.reserve(static_cast<std::size_t>(n + m));
    int i = 0;
    int j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && !changedA[i] && !changedB[j] && a[i] == b[j]) {
            script.push_back({i++, j++, 0});
            continue;
        }
        const std::size_t before = script.size();
        while (i < n && changedA[i])
            script.push_back({i++, -1, -1});
        while (j < m && changedB[j])
            script.push_back({-1, j++, 1});
        if (script.size() == before) {
            // Two unchanged lines that do not pair (or one left over at an end)
            // would mean the flags disagree; emit them as a change rather than
            // pair unequal lines or stop.
            if (i < n)
                script.push_back({i++, -1, -1});
            if (j < m)
                script.push_back({-1, j++, 1});
        }
    }
    return script;
}

namespace {

struct Split {
    int x;
    int y;
    bool exactLow;  // the box before the split must be solved without the cost cap
    bool exactHigh; // the box after it likewise
};

// The linear-space search over the box [off1, lim1) x [off2, lim2) of the
// reduced arrays. fwd[d] and bwd[d] hold the furthest x reached on diagonal
// d = x - y from the top-left and from the bottom-right corner; both arrays are
// indexed by absolute diagonals and reused across boxes (a search reads only
// what it wrote itself).
//
// Each box is solved on its own and marks only its own lines, so the boxes can
// be taken in any order, on any thread, and the flags come out the same. On a
// large input the searches that hit the cost cap form a chain: each splits off
// the part it explored, to be solved exactly, and leaves the rest for the next.
// The chain stays on this thread; the parts split off go to helper threads.
class LinearMyers {
  public:
    LinearMyers(std::span<const uint32_t> a, std::span<const uint32_t> b, bool capCost)
        : a_(a), b_(b), capCost_(capCost), changedA_(a.size(), 0), changedB_(b.size(), 0) {
        const double diagonals = static_cast<double>(a.size() + b.size() + 3);
        maxCost_ = std::max(kMinSplitCost, static_cast<int>(std::ceil(std::sqrt(diagonals))));
    }

    void run(unsigned maxThreads) {
        const Box root{0, static_cast<int>(a_.size()), 0, static_cast<int>(b_.size()), !capCost_};
        Scratch scratch(a_.size(), b_.size());
        const unsigned threads = std::min(maxThreads == 0 ? kMaxThreads : maxThreads,
                                          std::max(1u, std::thread::hardware_concurrency()));
        if (threads < 2 || a_.size() + b_.size() < kParallelLines) {
            std::vector<Box> stack{root};
            drain(stack, scratch);
            return;
        }
        runShared(root, scratch, threads - 1);
    }

    const std::vector<char>& changedA() const { return changedA_; }
    const std::vector<char>& changedB() const { return changedB_; }

  private:
    // Below this many lines in all one thread is quicker than starting more.
    static constexpr std::size_t kParallelLines = 16384;
    static constexpr unsigned kMaxThreads = 3;
    // Boxes smaller than this (lines of both sides) are not worth a hand-over.
    static constexpr int kSharedBoxLines = 512;
    // A capped box of at least this many times the cap (lines of both sides)
    // has its two searches run side by side: in a box that large they seldom
    // meet before the cap.
    static constexpr int kMirroredBoxCosts = 8;

    struct Box {
        int off1, lim1, off2, lim2;
        bool exact;
    };

    struct Scratch {
        Scratch(std::size_t n, std::size_t m) : forward(n + m + 3, 0), backward(n + m + 3, 0) {
            fwd = forward.data() + m + 1;
            bwd = backward.data() + m + 1;
        }
        std::vector<int> forward;
        std::vector<int> backward;
        int* fwd;
        int* bwd;
    };

    // The state of one direction of a search after its last step: the range
    // of diagonals it holds and the widest range it ever wrote (sentinels
    // included).
    struct Frontier {
        int low, high;
        int lowest, highest;
    };

    // The backward half of a capped search on a thread of its own, beside the
    // forward half here (see splitBesideMirror).
    class Mirror {
      public:
        Mirror(LinearMyers& search, Scratch& scratch) : search_(search), scratch_(scratch) {
            try {
                thread_ = std::thread([this] { serve(); });
            } catch (const std::system_error&) {
                // Every search runs here.
            }
        }
        ~Mirror() {
            if (!thread_.joinable())
                return;
            {
                const std::lock_guard lock(mutex_);
                quit_ = true;
            }
            wake_.notify_all();
            thread_.join();
        }
        Mirror(const Mirror&) = delete;
        Mirror& operator=(const Mirror&) = delete;

        bool running() const { return thread_.joinable(); }

        void start(const Box& box) {
            {
                const std::lock_guard lock(mutex_);
                box_ = box;
                pending_ = true;
                done_ = false;
            }
            wake_.notify_all();
        }
        Frontier finish() {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return done_; });
            return frontier_;
        }

      private:
        void serve() {
            for (;;) {
                Box box;
                {
                    std::unique_lock lock(mutex_);
                    wake_.wait(lock, [&] { return pending_ || quit_; });
                    if (quit_)
                        return;
                    box = box_;
                    pending_ = false;
                }
                const Frontier frontier = search_.searchBackward(box, scratch_.bwd);
                {
                    const std::lock_guard lock(mutex_);
                    frontier_ = frontier;
                    done_ = true;
                }
                wake_.notify_all();
            }
        }

        LinearMyers& search_;
        Scratch& scratch_;
        std::mutex mutex_;
        std::condition_variable wake_;
        Box box_{};
        Frontier frontier_{};
        bool pending_ = false;
        bool done_ = false;
        bool quit_ = false;
        std::thread thread_;
    };

    // Solves the boxes and all they split into, last first.
    void drain(std::vector<Box>& stack, Scratch& scratch) {
        while (!stack.empty()) {
            const Box box = stack.back();
            stack.pop_back();
            solve(box, scratch, nullptr, [&](const Box& half) { stack.push_back(half); });
        }
    }

    // The chain here, the exactly solved parts on `helpers` threads (and here
    // once the chain is done).
    void runShared(const Box& root, Scratch& scratch, unsigned helpers) {
        std::mutex mutex;
        std::condition_variable wake;
        std::vector<Box> shared;
        bool chainDone = false;
        const auto take = [&](Box& box, bool wait) {
            std::unique_lock lock(mutex);
            if (wait)
                wake.wait(lock, [&] { return !shared.empty() || chainDone; });
            if (shared.empty())
                return false;
            box = shared.back();
            shared.pop_back();
            return true;
        };
        const auto help = [&] {
            Scratch own(a_.size(), b_.size());
            std::vector<Box> stack;
            for (Box box; take(box, true);) {
                stack.push_back(box);
                drain(stack, own);
            }
        };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < helpers; ++t) {
            try {
                threads.emplace_back(help);
            } catch (const std::system_error&) {
                break; // the boxes are solved here instead
            }
        }
        Mirror mirror(*this, scratch);
        std::vector<Box> stack{root};
        while (!stack.empty()) {
            const Box box = stack.back();
            stack.pop_back();
            solve(box, scratch, mirror.running() ? &mirror : nullptr, [&](const Box& half) {
                if (half.exact && !threads.empty() &&
                    (half.lim1 - half.off1) + (half.lim2 - half.off2) >= kSharedBoxLines) {
                    {
                        const std::lock_guard lock(mutex);
                        shared.push_back(half);
                    }
                    wake.notify_one();
                } else {
                    stack.push_back(half);
                }
            });
        }
        for (Box box; take(box, false);) {
            stack.push_back(box);
            drain(stack, scratch);
        }
        {
            const std::lock_guard lock(mutex);
            chainDone = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }

    // Marks a box that needs no search, or hands its two halves to `push`.
    template <typename Push> void solve(Box box, Scratch& scratch, Mirror* mirror, Push push) {
        // Shrink the box by the snakes at both corners.
        while (box.off1 < box.lim1 && box.off2 < box.lim2 && a_[box.off1] == b_[box.off2]) {
            ++box.off1;
            ++box.off2;
        }
        while (box.off1 < box.lim1 && box.off2 < box.lim2 && a_[box.lim1 - 1] == b_[box.lim2 - 1]) {
            --box.lim1;
            --box.lim2;
        }
        if (box.off1 == box.lim1) {
            std::fill(changedB_.begin() + box.off2, changedB_.begin() + box.lim2, 1);
            return;
        }
        if (box.off2 == box.lim2) {
            std::fill(changedA_.begin() + box.off1, changedA_.begin() + box.lim1, 1);
            return;
        }
        std::optional<Split> found;
        if (mirror && !box.exact &&
            (box.lim1 - box.off1) + (box.lim2 - box.off2) >= kMirroredBoxCosts * maxCost_)
            found = splitBesideMirror(box, scratch, *mirror);
        Split split =
            found ? *found : findSplit(box.off1, box.lim1, box.off2, box.lim2, box.exact, scratch);
        split.x = std::clamp(split.x, box.off1, box.lim1);
        split.y = std::clamp(split.y, box.off2, box.lim2);
        const bool atStart = split.x == box.off1 && split.y == box.off2;
        const bool atEnd = split.x == box.lim1 && split.y == box.lim2;
        if (atStart || atEnd) {
            // A split at a corner would not shrink the problem. The search never
            // yields one on a box whose corners were shrunk, but a loop here
            // must be impossible: give the box up as changed.
            std::fill(changedA_.begin() + box.off1, changedA_.begin() + box.lim1, 1);
            std::fill(changedB_.begin() + box.off2, changedB_.begin() + box.lim2, 1);
            return;
        }
        push({split.x, box.lim1, split.y, box.lim2, split.exactHigh});
        push({box.off1, split.x, box.off2, split.y, split.exactLow});
    }

    // The forward half of findSplit for maxCost_ steps, without looking for
    // the other half.
    Frontier searchForward(const Box& box, int* fwd) const {
        const int dmin = box.off1 - box.lim2;
        const int dmax = box.lim1 - box.off2;
        const int fmid = box.off1 - box.off2;
        int fmin = fmid;
        int fmax = fmid;
        Frontier frontier{fmid, fmid, fmid, fmid};
        fwd[fmid] = box.off1;
        for (int cost = 1; cost <= maxCost_; ++cost) {
            if (fmin > dmin)
                fwd[--fmin - 1] = -1;
            else
                ++fmin;
            if (fmax < dmax)
                fwd[++fmax + 1] = -1;
            else
                --fmax;
            frontier.lowest = std::min(frontier.lowest, fmin - 1);
            frontier.highest = std::max(frontier.highest, fmax + 1);
            for (int d = fmax; d >= fmin; d -= 2) {
                int x = fwd[d - 1] >= fwd[d + 1] ? fwd[d - 1] + 1 : fwd[d + 1];
                int y = x - d;
                while (x < box.lim1 && y < box.lim2 && a_[x] == b_[y]) {
                    ++x;
                    ++y;
                }
                fwd[d] = x;
            }
        }
        frontier.low = fmin;
        frontier.high = fmax;
        return frontier;
    }

    // The backward half, mirrored.
    Frontier searchBackward(const Box& box, int* bwd) const {
        const int dmin = box.off1 - box.lim2;
        const int dmax = box.lim1 - box.off2;
        const int bmid = box.lim1 - box.lim2;
        int bmin = bmid;
        int bmax = bmid;
        Frontier frontier{bmid, bmid, bmid, bmid};
        bwd[bmid] = box.lim1;
        for (int cost = 1; cost <= maxCost_; ++cost) {
            if (bmin > dmin)
                bwd[--bmin - 1] = INT_MAX;
            else
                ++bmin;
            if (bmax < dmax)
                bwd[++bmax + 1] = INT_MAX;
            else
                --bmax;
            frontier.lowest = std::min(frontier.lowest, bmin - 1);
            frontier.highest = std::max(frontier.highest, bmax + 1);
            for (int d = bmax; d >= bmin; d -= 2) {
                int x = bwd[d - 1] < bwd[d + 1] ? bwd[d - 1] : bwd[d + 1] - 1;
                int y = x - d;
                while (x > box.off1 && y > box.off2 && a_[x - 1] == b_[y - 1]) {
                    --x;
                    --y;
                }
                bwd[d] = x;
            }
        }
        frontier.low = bmin;
        frontier.high = bmax;
        return frontier;
    }

    // findSplit of a capped box when its two searches would not meet within
    // the cap: the forward one here and the backward one beside it, each for
    // the whole cap. Where they would have met, nothing: findSplit then runs
    // as it is. A diagonal's furthest point only moves on as the search goes
    // (forward up, backward down), so two searches that met at any step still
    // overlap at their last; no overlap at the end means none on the way.
    std::optional<Split> splitBesideMirror(const Box& box, Scratch& scratch, Mirror& mirror) {
        mirror.start(box);
        const Frontier forward = searchForward(box, scratch.fwd);
        const Frontier backward = mirror.finish();
        const int from = std::max(forward.lowest, backward.lowest);
        const int to = std::min(forward.highest, backward.highest);
        for (int d = from; d <= to; ++d) {
            if (scratch.bwd[d] <= scratch.fwd[d])
                return std::nullopt;
        }
        return cappedSplit(box, forward.low, forward.high, backward.low, backward.high, scratch.fwd,
                           scratch.bwd);
    }

    // Too costly: take the diagonal whose forward or backward path got
    // furthest (by x + y), clamped into the box. The part on the near side of
    // it was explored at this cost already and is solved exactly.
    static Split cappedSplit(const Box& box, int fmin, int fmax, int bmin, int bmax, const int* fwd,
                             const int* bwd) {
        int forwardBest = -1;
        int forwardX = box.off1;
        for (int d = fmax; d >= fmin; d -= 2) {
            int x = std::min(fwd[d], box.lim1);
            int y = x - d;
            if (y > box.lim2) {
                x = box.lim2 + d;
                y = box.lim2;
            }
            if (forwardBest < x + y) {
                forwardBest = x + y;
                forwardX = x;
            }
        }
        int backwardBest = INT_MAX;
        int backwardX = box.lim1;
        for (int d = bmax; d >= bmin; d -= 2) {
            int x = std::max(box.off1, bwd[d]);
            int y = x - d;
            if (y < box.off2) {
                x = box.off2 + d;
                y = box.off2;
            }
            if (x + y < backwardBest) {
                backwardBest = x + y;
                backwardX = x;
            }
        }
        if ((box.lim1 + box.lim2) - backwardBest < forwardBest - (box.off1 + box.off2))
            return {forwardX, forwardBest - forwardX, true, false};
        return {backwardX, backwardBest - backwardX, false, true};
    }

    Split findSplit(int off1, int lim1, int off2, int lim2, bool exact, Scratch& scratch) {
        const int dmin = off1 - lim2;
        const int dmax = lim1 - off2;
        const int fmid = off1 - off2;
        const int bmid = lim1 - lim2;
        const bool odd = ((fmid - bmid) & 1) != 0;
        int fmin = fmid;
        int fmax = fmid;
        int bmin = bmid;
        int bmax = bmid;
        int* const fwd = scratch.fwd;
        int* const bwd = scratch.bwd;
        fwd[fmid] = off1;
        bwd[bmid] = lim1;

        for (int cost = 1;; ++cost) {
            // Forward: widen the diagonal range by one on each side while the box
            // allows, with a sentinel beyond each end.
            if (fmin > dmin)
                fwd[--fmin - 1] = -1;
            else
                ++fmin;
            if (fmax < dmax)
                fwd[++fmax + 1] = -1;
            else
                --fmax;
            for (int d = fmax; d >= fmin; d -= 2) {
                int x = fwd[d - 1] >= fwd[d + 1] ? fwd[d - 1] + 1 : fwd[d + 1];
                int y = x - d;
                while (x < lim1 && y < lim2 && a_[x] == b_[y]) {
                    ++x;
                    ++y;
                }
                fwd[d] = x;
                if (odd && bmin <= d && d <= bmax && bwd[d] <= x)
                    return {x, y, true, true};
            }

            // Backward, mirrored.
            if (bmin > dmin)
                bwd[--bmin - 1] = INT_MAX;
            else
                ++bmin;
            if (bmax < dmax)
                bwd[++bmax + 1] = INT_MAX;
            else
                --bmax;
            for (int d = bmax; d >= bmin; d -= 2) {
                int x = bwd[d - 1] < bwd[d + 1] ? bwd[d - 1] : bwd[d + 1] - 1;
                int y = x - d;
                while (x > off1 && y > off2 && a_[x - 1] == b_[y - 1]) {
                    --x;
                    --y;
                }
                bwd[d] = x;
                if (!odd && fmin <= d && d <= fmax && x <= fwd[d])
                    return {x, y, true, true};
            }

            if (exact || cost < maxCost_)
                continue;
            return cappedSplit({off1, lim1, off2, lim2, exact}, fmin, fmax, bmin, bmax, fwd, bwd);
        }
    }

    std::span<const uint32_t> a_;
    std::span<const uint32_t> b_;
    bool capCost_;
    int maxCost_ = kMinSplitCost;
    std::vector<char> changedA_;
    std::vector<char> changedB_;
};

} // namespace

EditScript myersLinearDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, bool capCost,
                           unsigned maxThreads) {
    const DenseIds ids(a, b);
    std::vector<int> countA(ids.bound(), 0);
    std::vector<int> countB(ids.bound(), 0);
    for (const uint32_t id : ids.a())
        ++countA[id];
    for (const uint32_t id : ids.b())
        ++countB[id];

    // Set aside the lines without a partner on the other side; they are changed
    // whatever the alignment. The rest are searched as a shorter pair of arrays.
    std::vector<char> changedA(a.size(), 1);
    std::vector<char> changedB(b.size(), 1);
    std::vector<uint32_t> keptA;
    std::vector<uint32_t> keptB;
    std::vector<int> indexA;
    std::vector<int> indexB;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (countB[ids.a()[i]] > 0) {
            keptA.push_back(ids.a()[i]);
            indexA.push_back(static_cast<int>(i));
        }
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (countA[ids.b()[j]] > 0) {
            keptB.push_back(ids.b()[j]);
            indexB.push_back(static_cast<int>(j));
        }
    }
    if (!keptA.empty() && !keptB.empty()) {
        LinearMyers search(keptA, keptB, capCost);
        search.run(maxThreads);
        for (std::size_t r = 0; r < keptA.size(); ++r)
            changedA[static_cast<std::size_t>(indexA[r])] = search.changedA()[r];
        for (std::size_t r = 0; r < keptB.size(); ++r)
            changedB[static_cast<std::size_t>(indexB[r])] = search.changedB()[r];
    }
    return scriptFromChanges(a, b, changedA, changedB);
}

EditScript myersDiff(std::span<const uint32_t> a, std::span<const uint32_t> b,
                     const MyersLimits& limits) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    if (n == 0 && m == 0)
        return {};
    // Tiny inputs: the trace form is cheaper than looking closer.
    if (n + m <= kSmallInput && traceBytes(n + m) <= limits.traceBudgetBytes)
        return *myersTraceDiff(a, b, limits.traceBudgetBytes);
    const std::size_t common = commonLineBound(a, b);
    if (common == 0) {
        // Nothing can pair. The trace form gives every deletion, then every
        // insertion, after a search as long as both inputs together.
        EditScript script;
        script.reserve(n + m);
        for (std::size_t i = 0; i < n; ++i)
            script.push_back({static_cast<int>(i), -1, -1});
        for (std::size_t j = 0; j < m; ++j)
            script.push_back({-1, static_cast<int>(j), 1});
        return script;
    }
    // The edit distance is at least n + m - 2 * (lines that could pair); when even
    // that bound does not fit the trace, do not start the trace search at all.
    if (traceBytes(n + m - 2 * common) <= limits.traceBudgetBytes) {
        if (auto script = myersTraceDiff(a, b, limits.traceBudgetBytes))
            return std::move(*script);
    }
    return myersLinearDiff(a, b, limits.capCost);
}

} // namespace detail

EditScript myersDiff(std::span<const uint32_t> a, std::span<const uint32_t> b) {
    return detail::myersDiff(a, b, detail::MyersLimits{});
}

} // namespace kestrany
