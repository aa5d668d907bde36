#include "diff/anchored_diff.h"

#include "diff/dense_ids.h"
#include "diff/myers.h"

#include <algorithm>
#include <climits>

// Patience and histogram diffs. Both pick anchor lines that are rare in the
// current pair of slices (patience: exactly once on each side; histogram: every
// common line of the lowest combined count), keep the longest run of anchors in
// the same order on both sides, and treat the gaps between anchors the same
// way. A slice without anchors goes to Myers.
//
// The recursion into the gaps runs on an explicit stack: a file of n lines can
// nest n levels deep. Counting uses vectors indexed by dense line id that are
// filled and cleared per slice, so each slice costs time linear in its size.

namespace kestrany {

namespace {

enum class Anchoring { patience, histogram };

// Histogram candidates grow with the product of the occurrences of the rarest
// lines: 25,000 equal lines against 25,000 give 625 million pairs, and even
// unrelated files full of "}" and blank lines spend most of their time sorting
// candidates level after level. Past this many candidates per line of the slice
// (and the floor below), the slice goes to Myers instead, as git does for lines
// seen too often. A slice of L lines has at most L²/4 candidates, so no slice
// of up to 128 lines can reach the limit; ordinary files, whose rarest common
// lines are unique, have at most one candidate per line.
constexpr long long kMaxCandidatesPerLine = 4;
constexpr long long kMinCandidateLimit = 4096;

// Every slice costs time linear in its length, and slices nest: a file whose
// every level has one rare line near its end (each line twice, one apart)
// nests as deep as it is long, which is quadratic (100,000 lines: tens of
// seconds). Once the slices taken up sum to this many times the input length,
// the remaining slices go to Myers, which bounds its own cost. Ordinary files
// stay far below (a few passes over the input); no input under about a
// thousand lines can reach the floor.
constexpr long long kAnchorWorkPerLine = 64;
constexpr long long kMinAnchorWork = 1 << 20;

void appendShifted(EditScript& out, const EditScript& steps, int aLo, int bLo) {
    for (const EditOp& op : steps) {
        out.push_back({op.leftIndex >= 0 ? op.leftIndex + aLo : -1,
                       op.rightIndex >= 0 ? op.rightIndex + bLo : -1, op.type});
    }
}

void appendFallback(EditScript& out, std::span<const uint32_t> a, std::span<const uint32_t> b,
                    int aLo, int aHi, int bLo, int bHi) {
    if (aLo < aHi && bLo < bHi) {
        EditScript steps = myersDiff(
            a.subspan(static_cast<std::size_t>(aLo), static_cast<std::size_t>(aHi - aLo)),
            b.subspan(static_cast<std::size_t>(bLo), static_cast<std::size_t>(bHi - bLo)));
        if (out.empty() && aLo == 0 && bLo == 0) {
            // The whole answer (two unrelated files: hundreds of thousands of
            // steps), already where it belongs.
            out = std::move(steps);
            return;
        }
        appendShifted(out, steps, aLo, bLo);
        return;
    }
    for (int i = aLo; i < aHi; ++i)
        out.push_back({i, -1, -1});
    for (int j = bLo; j < bHi; ++j)
        out.push_back({-1, j, 1});
}

// Patience sorting over candidates whose left positions never decrease: the
// longest subsequence with strictly increasing right positions. Buffers are
// kept by the caller so that many small slices do not allocate.
struct IncreasingPairs {
    std::vector<int> tails;
    std::vector<int> tailIndex;
    std::vector<int> prev;

    // Appends the pairs, in ascending order, to `result`.
    void find(const std::vector<int>& left, const std::vector<int>& right,
              std::vector<std::pair<int, int>>& result) {
        const std::size_t count = right.size();
        if (count == 0)
            return;
        tails.clear();
        tailIndex.clear();
        prev.assign(count, -1);
        for (std::size_t c = 0; c < count; ++c) {
            const int value = right[c];
            std::size_t lo = 0;
            std::size_t hi = tails.size();
            // Anchors of similar files mostly come in order: a value above the
            // last tail extends the run without a search.
            if (hi > 0 && tails[hi - 1] < value)
                lo = hi;
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                if (tails[mid] < value)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            prev[c] = lo > 0 ? tailIndex[lo - 1] : -1;
            if (lo < tails.size()) {
                tails[lo] = value;
                tailIndex[lo] = static_cast<int>(c);
            } else {
                tails.push_back(value);
                tailIndex.push_back(static_cast<int>(c));
            }
        }
        const std::size_t begin = result.size();
        for (int c = tailIndex.back(); c >= 0; c = prev[static_cast<std::size_t>(c)])
            result.emplace_back(left[static_cast<std::size_t>(c)],
                                right[static_cast<std::size_t>(c)]);
        std::reverse(result.begin() + static_cast<std::ptrdiff_t>(begin), result.end());
    }
};

class AnchoredDiff {
  public:
    // `workLines`: the lines of the inputs the work bound is measured against.
    AnchoredDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, Anchoring anchoring,
                 long long workLines)
        : ids_(a, b), a_(ids_.a()), b_(ids_.b()), anchoring_(anchoring), countA_(ids_.bound(), 0),
          countB_(ids_.bound(), 0), head_(ids_.bound(), -1), next_(b.size(), -1),
          workLeft_(std::max(kMinAnchorWork, kAnchorWorkPerLine * workLines)) {}

    EditScript run(int aLo, int aHi, int bLo, int bHi) {
        EditScript out;
        out.reserve(static_cast<std::size_t>((aHi - aLo) + (bHi - bLo)));
        frames_.clear();
        anchors_.clear();
        slice(out, aLo, aHi, bLo, bHi);
        // Each frame walks the anchors of one slice: the gap before an anchor
        // is taken up (as a frame of its own when it has anchors) before the
        // anchor is emitted, then the tail after the last anchor.
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            if (frame.next == frame.end) {
                const Frame done = frame;
                frames_.pop_back();
                anchors_.resize(done.begin);
                slice(out, done.ca, done.aHi, done.cb, done.bHi);
                continue;
            }
            const auto [i, j] = anchors_[frame.next];
            if (!frame.gapTaken && (frame.ca < i || frame.cb < j)) {
                frame.gapTaken = true;
                const int ca = frame.ca;
                const int cb = frame.cb;
                slice(out, ca, i, cb, j); // may push a frame: `frame` is stale now
                continue;
            }
            out.push_back({i, j, 0});
            frame.ca = i + 1;
            frame.cb = j + 1;
            ++frame.next;
            frame.gapTaken = false;
        }
        return out;
    }

  private:
    struct Frame {
        int ca, cb;                   // cursor: the first positions after the last emitted anchor
        int aHi, bHi;                 // end of the slice
        std::size_t begin, next, end; // this slice's anchors in anchors_
        bool gapTaken;                // the gap before anchors_[next] is done
    };

    // Emits the script of a slice without anchors, or pushes a frame for its anchors.
    void slice(EditScript& out, int aLo, int aHi, int bLo, int bHi) {
        if (aLo == aHi || bLo == bHi) {
            for (int i = aLo; i < aHi; ++i)
                out.push_back({i, -1, -1});
            for (int j = bLo; j < bHi; ++j)
                out.push_back({-1, j, 1});
            return;
        }
        const long long length = (aHi - aLo) + (bHi - bLo);
        if (length > workLeft_ || !collectCandidates(aLo, aHi, bLo, bHi)) {
            appendFallback(out, a_, b_, aLo, aHi, bLo, bHi);
            return;
        }
        workLeft_ -= length;
        const std::size_t begin = anchors_.size();
        pairs_.find(candidateLeft_, candidateRight_, anchors_);
        frames_.push_back({aLo, bLo, aHi, bHi, begin, begin, anchors_.size(), false});
    }

    // Fills the candidate lists for the slice; false when the slice has none
    // (or, for histogram, too many) and goes to Myers.
    bool collectCandidates(int aLo, int aHi, int bLo, int bHi) {
        candidateLeft_.clear();
        candidateRight_.clear();
        for (int i = aLo; i < aHi; ++i)
            ++countA_[a_[i]];
        for (int j = bLo; j < bHi; ++j)
            ++countB_[b_[j]];

        bool found = false;
        if (anchoring_ == Anchoring::patience) {
            for (int j = bLo; j < bHi; ++j)
                head_[b_[j]] = j; // the only position when the id is unique there
            for (int i = aLo; i < aHi; ++i) {
                const uint32_t id = a_[i];
                if (countA_[id] == 1 && countB_[id] == 1) {
                    candidateLeft_.push_back(i);
                    candidateRight_.push_back(head_[id]);
                }
            }
            found = !candidateLeft_.empty();
        } else {
            int lowest = INT_MAX;
            for (int j = bLo; j < bHi; ++j) {
                const uint32_t id = b_[j];
                if (countA_[id] > 0)
                    lowest = std::min(lowest, countA_[id] + countB_[id]);
            }
            if (lowest != INT_MAX) {
                // Chain the right positions of each rarest id, highest first: the
                // candidates of one left line come in descending right order.
                for (int j = bLo; j < bHi; ++j) {
                    const uint32_t id = b_[j];
                    if (countA_[id] > 0 && countA_[id] + countB_[id] == lowest) {
                        next_[j] = head_[id];
                        head_[id] = j;
                    }
                }
                long long candidates = 0;
                for (int i = aLo; i < aHi; ++i) {
                    if (head_[a_[i]] >= 0)
                        candidates += countB_[a_[i]];
                }
                const long long limit = std::max(
                    kMinCandidateLimit,
                    kMaxCandidatesPerLine * static_cast<long long>((aHi - aLo) + (bHi - bLo)));
                if (candidates <= limit) {
                    candidateLeft_.reserve(static_cast<std::size_t>(candidates));
                    candidateRight_.reserve(static_cast<std::size_t>(candidates));
                    for (int i = aLo; i < aHi; ++i) {
                        for (int j = head_[a_[i]]; j >= 0; j = next_[j]) {
                            candidateLeft_.push_back(i);
                            candidateRight_.push_back(j);
                        }
                    }
                    found = true;
                }
            }
        }

        for (int i = aLo; i < aHi; ++i)
            countA_[a_[i]] = 0;
        for (int j = bLo; j < bHi; ++j) {
            countB_[b_[j]] = 0;
            head_[b_[j]] = -1;
        }
        return found;
    }

    detail::DenseIds ids_;
    std::span<const uint32_t> a_;
    std::span<const uint32_t> b_;
    Anchoring anchoring_;
    std::vector<int> countA_;
    std::vector<int> countB_;
    std::vector<int> head_; // per id: a right position (patience) or the chain head (histogram)
    std::vector<int> next_; // per right position: the next lower position of its id
    std::vector<int> candidateLeft_;
    std::vector<int> candidateRight_;
    std::vector<std::pair<int, int>> anchors_; // of every slice on the frame stack
    std::vector<Frame> frames_;
    IncreasingPairs pairs_;
    long long workLeft_; // slice lengths still allowed before slices go to Myers
};

EditScript anchoredDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, int aLo, int aHi,
                        int bLo, int bHi, Anchoring anchoring, long long workLines) {
    if (aLo == aHi || bLo == bHi) {
        EditScript out;
        appendFallback(out, a, b, aLo, aHi, bLo, bHi);
        return out;
    }
    return AnchoredDiff(a, b, anchoring, workLines).run(aLo, aHi, bLo, bHi);
}

long long wholeLength(std::span<const uint32_t> a, std::span<const uint32_t> b) {
    return static_cast<long long>(a.size() + b.size());
}

} // namespace

EditScript patienceDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, int aLo, int aHi,
                        int bLo, int bHi) {
    return anchoredDiff(a, b, aLo, aHi, bLo, bHi, Anchoring::patience, wholeLength(a, b));
}

EditScript histogramDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, int aLo, int aHi,
                         int bLo, int bHi) {
    return anchoredDiff(a, b, aLo, aHi, bLo, bHi, Anchoring::histogram, wholeLength(a, b));
}

namespace detail {

EditScript anchoredMiddleDiff(std::span<const uint32_t> a, std::span<const uint32_t> b,
                              bool histogram, long long workLines) {
    return anchoredDiff(a, b, 0, static_cast<int>(a.size()), 0, static_cast<int>(b.size()),
                        histogram ? Anchoring::histogram : Anchoring::patience, workLines);
}

} // namespace detail

std::vector<std::pair<int, int>> longestIncreasingPairs(const std::vector<int>& leftPositions,
                                                        const std::vector<int>& rightPositions) {
    std::vector<std::pair<int, int>> result;
    IncreasingPairs().find(leftPositions, rightPositions, result);
    return result;
}

EditScript fallbackSliceDiff(std::span<const uint32_t> a, std::span<const uint32_t> b, int aLo,
                             int aHi, int bLo, int bHi) {
    EditScript out;
    appendFallback(out, a, b, aLo, aHi, bLo, bHi);
    return out;
}

} // namespace kestrany
