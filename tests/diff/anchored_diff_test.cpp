#include "diff/anchored_diff.h"
#include "diff/myers.h"
#include "script_checks.h"

#include <gtest/gtest.h>
#include <map>

namespace kestrany {
namespace {

using testing::isValidScript;
using testing::parseScript;

using Ids = std::vector<uint32_t>;

// The two algorithms written the plain way: recursion and ordered maps. The
// engine's versions (explicit stack, dense counting vectors, candidate cap)
// must give exactly these scripts on small inputs.
struct Reference {
    const Ids& a;
    const Ids& b;
    bool histogram;

    EditScript diff(int aLo, int aHi, int bLo, int bHi) const {
        EditScript out;
        if (aLo == aHi || bLo == bHi) {
            for (int i = aLo; i < aHi; ++i)
                out.push_back({i, -1, -1});
            for (int j = bLo; j < bHi; ++j)
                out.push_back({-1, j, 1});
            return out;
        }
        std::map<uint32_t, int> countA;
        std::map<uint32_t, int> countB;
        std::map<uint32_t, int> firstB;
        for (int i = aLo; i < aHi; ++i)
            ++countA[a[i]];
        for (int j = bLo; j < bHi; ++j) {
            if (!countB.count(b[j]))
                firstB[b[j]] = j;
            ++countB[b[j]];
        }
        std::vector<int> left;
        std::vector<int> right;
        if (!histogram) {
            for (int i = aLo; i < aHi; ++i) {
                if (countA[a[i]] == 1 && countB.count(a[i]) && countB[a[i]] == 1) {
                    left.push_back(i);
                    right.push_back(firstB[a[i]]);
                }
            }
        } else {
            int lowest = -1;
            for (const auto& [id, count] : countA) {
                if (countB.count(id) && (lowest < 0 || count + countB[id] < lowest))
                    lowest = count + countB[id];
            }
            if (lowest >= 0) {
                std::map<uint32_t, std::vector<int>> positions;
                for (int j = bLo; j < bHi; ++j) {
                    if (countA.count(b[j]) && countA[b[j]] + countB[b[j]] == lowest)
                        positions[b[j]].push_back(j);
                }
                for (int i = aLo; i < aHi; ++i) {
                    const auto it = positions.find(a[i]);
                    if (it == positions.end())
                        continue;
                    for (auto j = it->second.rbegin(); j != it->second.rend(); ++j) {
                        left.push_back(i);
                        right.push_back(*j);
                    }
                }
            }
        }
        if (left.empty()) {
            const EditScript sub = myersDiff(std::span(a).subspan(aLo, aHi - aLo),
                                             std::span(b).subspan(bLo, bHi - bLo));
            for (const EditOp& op : sub)
                out.push_back({op.leftIndex >= 0 ? op.leftIndex + aLo : -1,
                               op.rightIndex >= 0 ? op.rightIndex + bLo : -1, op.type});
            return out;
        }
        int ca = aLo;
        int cb = bLo;
        for (const auto& [i, j] : longestIncreasingPairs(left, right)) {
            const EditScript gap = diff(ca, i, cb, j);
            out.insert(out.end(), gap.begin(), gap.end());
            out.push_back({i, j, 0});
            ca = i + 1;
            cb = j + 1;
        }
        const EditScript rest = diff(ca, aHi, cb, bHi);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
};

EditScript patience(const Ids& a, const Ids& b) {
    return patienceDiff(a, b, 0, static_cast<int>(a.size()), 0, static_cast<int>(b.size()));
}

EditScript histogram(const Ids& a, const Ids& b) {
    return histogramDiff(a, b, 0, static_cast<int>(a.size()), 0, static_cast<int>(b.size()));
}

TEST(AnchoredDiff, KnownScripts) {
    struct Case {
        const char* name;
        Ids a;
        Ids b;
        EditScript patience;
        EditScript histogram;
    };
    const Ids abc = {0, 1, 2};
    const Ids cab = {2, 0, 1};
    const Case cases[] = {
        {"rotation", abc, cab, parseScript({{-1, 0, 1}, {0, 1, 0}, {1, 2, 0}, {2, -1, -1}}),
         parseScript({{-1, 0, 1}, {0, 1, 0}, {1, 2, 0}, {2, -1, -1}})},
        // No line unique on both sides: patience goes to Myers; histogram anchors
        // on the later of two equal right values.
        {"A A against A",
         {0, 0},
         {0},
         parseScript({{0, 0, 0}, {1, -1, -1}}),
         parseScript({{0, -1, -1}, {1, 0, 0}})},
        {"left empty",
         {},
         {3, 4},
         parseScript({{-1, 0, 1}, {-1, 1, 1}}),
         parseScript({{-1, 0, 1}, {-1, 1, 1}})},
        {"right empty",
         {3, 4},
         {},
         parseScript({{0, -1, -1}, {1, -1, -1}}),
         parseScript({{0, -1, -1}, {1, -1, -1}})},
        {"a rarer line wins",
         {5, 9},
         {9, 5, 5},
         parseScript({{0, -1, -1}, {1, 0, 0}, {-1, 1, 1}, {-1, 2, 1}}),
         parseScript({{0, -1, -1}, {1, 0, 0}, {-1, 1, 1}, {-1, 2, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(patience(c.a, c.b), c.patience);
        EXPECT_EQ(histogram(c.a, c.b), c.histogram);
    }
}

TEST(AnchoredDiff, LineOnceLeftTwiceRightAnchorsHistogramOnly) {
    // Nothing rarer is common: lowest combined count 3. Patience has no line
    // unique on both sides and runs Myers.
    const Ids a = {5, 7};
    const Ids b = {7, 7, 5, 5};
    EXPECT_EQ(patience(a, b), myersDiff(a, b));
    EXPECT_EQ(histogram(a, b),
              parseScript({{0, -1, -1}, {1, 0, 0}, {-1, 1, 1}, {-1, 2, 1}, {-1, 3, 1}}));
}

TEST(AnchoredDiff, SubRangesEmitAbsoluteIndices) {
    const Ids a = {7, 7, 1, 2, 3, 7};
    const Ids b = {8, 2, 1, 3, 8};
    for (const bool useHistogram : {false, true}) {
        SCOPED_TRACE(useHistogram ? "histogram" : "patience");
        const EditScript script =
            useHistogram ? histogramDiff(a, b, 2, 5, 1, 4) : patienceDiff(a, b, 2, 5, 1, 4);
        EXPECT_EQ(script, parseScript({{2, -1, -1}, {3, 1, 0}, {-1, 2, 1}, {4, 3, 0}}));
        EXPECT_EQ(useHistogram ? histogramDiff(a, b, 1, 1, 2, 4) : patienceDiff(a, b, 1, 1, 2, 4),
                  parseScript({{-1, 2, 1}, {-1, 3, 1}}));
    }
}

TEST(AnchoredDiff, MatchesThePlainRecursiveFormOnSmallInputs) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 600; ++round) {
        const uint32_t alphabet = 1 + random() % 8;
        const Ids a = testing::randomIds(random, static_cast<int>(random() % 40), alphabet);
        const Ids b =
            round % 2 == 0
                ? testing::randomIds(random, static_cast<int>(random() % 40), alphabet)
                : testing::mutatedIds(random, a, 1 + static_cast<int>(random() % 6), alphabet);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const int n = static_cast<int>(a.size());
        const int m = static_cast<int>(b.size());
        EXPECT_EQ(patience(a, b), (Reference{a, b, false}.diff(0, n, 0, m)));
        EXPECT_EQ(histogram(a, b), (Reference{a, b, true}.diff(0, n, 0, m)));
    }
}

TEST(AnchoredDiff, SparseIdsGiveTheSameScriptsAsDenseOnes) {
    // Ids far above the input size take the renumbering path.
    std::mt19937 random(5);
    for (int round = 0; round < 50; ++round) {
        const Ids a = testing::randomIds(random, 30, 6);
        const Ids b = testing::randomIds(random, 30, 6);
        Ids sparseA = a;
        Ids sparseB = b;
        for (uint32_t& id : sparseA)
            id = id * 400000000u + 12345u;
        for (uint32_t& id : sparseB)
            id = id * 400000000u + 12345u;
        EXPECT_EQ(patience(a, b), patience(sparseA, sparseB));
        EXPECT_EQ(histogram(a, b), histogram(sparseA, sparseB));
    }
}

TEST(LongestIncreasingPairs, KeepsTheLongestStrictlyIncreasingRun) {
    EXPECT_TRUE(longestIncreasingPairs({}, {}).empty());
    using Pairs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(longestIncreasingPairs({0, 1, 2, 3}, {3, 0, 1, 2}), (Pairs{{1, 0}, {2, 1}, {3, 2}}));
    // Equal right values never both take part; the later one takes the tail.
    EXPECT_EQ(longestIncreasingPairs({0, 1}, {4, 4}), (Pairs{{1, 4}}));
    // Descending right positions of one left line: at most one is chosen.
    EXPECT_EQ(longestIncreasingPairs({0, 0, 1}, {5, 2, 3}), (Pairs{{0, 2}, {1, 3}}));
}

TEST(FallbackSliceDiff, ShiftsMyersIntoTheSlice) {
    const Ids a = {9, 1, 2, 9};
    const Ids b = {9, 9, 2, 9};
    EXPECT_EQ(fallbackSliceDiff(a, b, 1, 3, 1, 3),
              parseScript({{1, -1, -1}, {-1, 1, 1}, {2, 2, 0}}));
    EXPECT_EQ(fallbackSliceDiff(a, b, 1, 3, 2, 2), parseScript({{1, -1, -1}, {2, -1, -1}}));
    EXPECT_EQ(fallbackSliceDiff(a, b, 2, 2, 0, 1), parseScript({{-1, 0, 1}}));
    EXPECT_TRUE(fallbackSliceDiff(a, b, 2, 2, 3, 3).empty());
}

// 25,000 equal lines against 25,000 equal lines would be 625 million histogram
// candidates; the slice goes to Myers instead. The ctest timeout catches a
// runaway.
TEST(AnchoredDiff, RepetitiveInputCompletes) {
    const Ids a(25000, 3);
    const Ids b(25000, 3);
    const EditScript same = histogram(a, b);
    ASSERT_TRUE(isValidScript(a, b, same));
    EXPECT_EQ(testing::editCost(same), 0);

    // The same with a little variation, so the cap is met inside a slice.
    Ids c = a;
    c[12000] = 4;
    Ids d = b;
    d.insert(d.begin() + 100, 4);
    d.push_back(5);
    for (const auto& script : {histogram(c, d), patience(c, d)})
        EXPECT_TRUE(isValidScript(c, d, script));
}

TEST(AnchoredDiff, NestedAnchorsNeitherRecurseOnTheCallStackNorGoQuadratic) {
    // Every line occurs twice, one apart, so each level has exactly one line
    // unique on both sides, near the end of its slice, and the rest nests one
    // level deeper: 50,000 levels. Taken level by level this is quadratic;
    // past the work budget the rest goes to Myers. The ctest timeout catches a
    // runaway.
    Ids a;
    a.push_back(0);
    for (uint32_t level = 1; level < 50000; ++level) {
        a.push_back(level);
        a.push_back(level - 1);
    }
    Ids shifted = a;
    shifted.insert(shifted.begin(), 999999);
    for (const auto& script : {patience(a, a), histogram(a, a)}) {
        EXPECT_TRUE(isValidScript(a, a, script));
        EXPECT_EQ(testing::editCost(script), 0);
    }
    for (const auto& script : {patience(a, shifted), histogram(a, shifted)}) {
        EXPECT_TRUE(isValidScript(a, shifted, script));
        EXPECT_EQ(testing::editCost(script), 1);
    }
}

} // namespace
} // namespace kestrany
