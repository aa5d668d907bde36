#include "diff/myers.h"
#include "diff/myers_internal.h"
#include "script_checks.h"

#include <gtest/gtest.h>
#include <random>

namespace kestrany {
namespace {

using testing::editCost;
using testing::isValidScript;
using testing::parseScript;

struct MyersCase {
    const char* name;
    std::vector<uint32_t> a;
    std::vector<uint32_t> b;
    EditScript expected;
};

TEST(MyersDiff, GivesTheTraceFormScript) {
    const MyersCase cases[] = {
        {"both empty", {}, {}, {}},
        {"left empty", {}, {4, 5}, parseScript({{-1, 0, 1}, {-1, 1, 1}})},
        {"right empty", {4, 5}, {}, parseScript({{0, -1, -1}, {1, -1, -1}})},
        {"replacement: deletion before insertion",
         {0},
         {1},
         parseScript({{0, -1, -1}, {-1, 0, 1}})},
        {"one deletion", {0, 1, 2}, {0, 2}, parseScript({{0, 0, 0}, {1, -1, -1}, {2, 1, 0}})},
        {"identical", {7, 8, 9}, {7, 8, 9}, parseScript({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}})},
        // Between two runs of equal lines a change lists its deletions first.
        {"change between equal runs",
         {0, 1, 2, 9},
         {0, 3, 4, 9},
         parseScript({{0, 0, 0}, {1, -1, -1}, {2, -1, -1}, {-1, 1, 1}, {-1, 2, 1}, {3, 3, 0}})},
        // A repeated line: the forward search keeps the earlier match.
        {"insertion into a run", {5}, {5, 5}, parseScript({{0, 0, 0}, {-1, 1, 1}})},
    };
    for (const MyersCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(myersDiff(c.a, c.b), c.expected);
    }
}

TEST(MyersDiff, TraceFormGivesAllDeletionsThenAllInsertionsOnDisjointInputs) {
    // What the shortcut for inputs without a common line relies on.
    for (uint32_t n = 0; n < 12; ++n) {
        for (uint32_t m = 0; m < 12; ++m) {
            std::vector<uint32_t> a;
            std::vector<uint32_t> b;
            for (uint32_t i = 0; i < n; ++i)
                a.push_back(i % 3);
            for (uint32_t j = 0; j < m; ++j)
                b.push_back(10 + j % 2);
            const EditScript script = *detail::myersTraceDiff(a, b, SIZE_MAX);
            for (std::size_t s = 0; s < script.size(); ++s)
                ASSERT_EQ(script[s].type, s < a.size() ? -1 : 1) << n << "/" << m;
        }
    }
}

TEST(MyersDiff, DisjointInputsGiveAllDeletionsThenAllInsertions) {
    // Large enough to skip the trace form: the result must still be in the
    // order the trace form gives.
    std::vector<uint32_t> a;
    std::vector<uint32_t> b;
    for (uint32_t i = 0; i < 6000; ++i) {
        a.push_back(i);
        b.push_back(100000 + i);
    }
    const EditScript script = myersDiff(a, b);
    ASSERT_TRUE(isValidScript(a, b, script));
    for (std::size_t s = 0; s < script.size(); ++s)
        ASSERT_EQ(script[s].type, s < a.size() ? -1 : 1) << "step " << s;
}

TEST(MyersDiff, TraceFormGivesUpBeyondItsBudget) {
    const std::vector<uint32_t> a = {0, 1, 2, 3};
    const std::vector<uint32_t> b = {4, 5, 6, 7};
    // Eight edit steps need 1 + 2 + ... + 9 = 45 entries.
    EXPECT_FALSE(detail::myersTraceDiff(a, b, 44 * sizeof(int)).has_value());
    EXPECT_TRUE(detail::myersTraceDiff(a, b, 45 * sizeof(int)).has_value());
}

TEST(MyersDiff, LinearFormSetsAsideOneSidedLinesAndStaysValid) {
    struct Case {
        const char* name;
        std::vector<uint32_t> a;
        std::vector<uint32_t> b;
        int cost;
    };
    const Case cases[] = {
        {"only one-sided lines", {1, 2, 3}, {4, 5}, 5},
        {"shared lines among one-sided ones", {1, 9, 2, 8, 3}, {7, 9, 6, 8, 5}, 6},
        {"left empty", {}, {1, 2}, 2},
        {"right empty", {1, 2}, {}, 2},
        {"repeated lines", {1, 1, 1, 2}, {2, 1, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditScript script = detail::myersLinearDiff(c.a, c.b, false);
        EXPECT_TRUE(isValidScript(c.a, c.b, script));
        EXPECT_EQ(editCost(script), c.cost);
    }
}

TEST(MyersDiff, LinearFormListsDeletionsBeforeInsertions) {
    const std::vector<uint32_t> a = {0, 1, 2, 9};
    const std::vector<uint32_t> b = {0, 3, 4, 9};
    EXPECT_EQ(
        detail::myersLinearDiff(a, b, true),
        parseScript({{0, 0, 0}, {1, -1, -1}, {2, -1, -1}, {-1, 1, 1}, {-1, 2, 1}, {3, 3, 0}}));
}

TEST(MyersDiff, ScriptFromChangesNeverPairsUnequalLines) {
    // Flags that disagree (two unchanged lines with different ids) become a
    // change, not a wrong pairing.
    const std::vector<uint32_t> a = {1, 2};
    const std::vector<uint32_t> b = {1, 3};
    const EditScript script = detail::scriptFromChanges(a, b, {0, 0}, {0, 0});
    EXPECT_TRUE(isValidScript(a, b, script));
}

// Two unrelated 25,000-line files whose lines all occur on both sides, in an
// unrelated order: the trace form would need tens of gigabytes. The cost cap
// keeps this to a fraction of a second; the ctest timeout catches a runaway.
TEST(MyersDiff, LargeDissimilarInputsFinishWithAValidScript) {
    std::mt19937 random(7);
    std::vector<uint32_t> a = testing::randomIds(random, 25000, 5000);
    std::vector<uint32_t> b = testing::randomIds(random, 25000, 5000);
    const EditScript script = myersDiff(a, b);
    EXPECT_TRUE(isValidScript(a, b, script));

    // And the same sizes with no line in common.
    for (uint32_t& id : b)
        id += 5000;
    EXPECT_TRUE(isValidScript(a, b, myersDiff(a, b)));
}

TEST(MyersDiff, LargeSimilarInputsStayMinimal) {
    // 25,000 lines with a few hundred scattered edits: the trace form fits the
    // budget, so the script is a shortest one.
    std::mt19937 random(11);
    const std::vector<uint32_t> a = testing::randomIds(random, 25000, 1000000);
    const std::vector<uint32_t> b = testing::mutatedIds(random, a, 300, 1000000);
    const EditScript full = myersDiff(a, b);
    ASSERT_TRUE(isValidScript(a, b, full));
    const EditScript linear = detail::myersLinearDiff(a, b, false);
    ASSERT_TRUE(isValidScript(a, b, linear));
    EXPECT_EQ(editCost(full), editCost(linear));
    EXPECT_LE(editCost(full), 600);
}

// A large input whose searches hit the cost cap hands the parts they split off
// to other threads; every box marks only its own lines, so the script must not
// depend on how many threads took part, nor on the order they ran in.
TEST(MyersLinear, GivesOneScriptOnAnyNumberOfThreads) {
    std::mt19937 random(17);
    for (int round = 0; round < 4; ++round) {
        // Few distinct lines, so that most lines have partners and the search
        // splits many times; an edited copy every second round.
        std::vector<uint32_t> a(20000);
        for (uint32_t& id : a)
            id = random() % (round < 2 ? 8 : 400);
        std::vector<uint32_t> b = a;
        if (round % 2 == 0) {
            for (uint32_t& id : b)
                id = random() % (round < 2 ? 8 : 400);
        } else {
            for (int e = 0; e < 2000; ++e)
                b[random() % b.size()] = random() % 500;
        }
        const EditScript one = detail::myersLinearDiff(a, b, true, 1);
        EXPECT_TRUE(testing::isValidScript(a, b, one));
        for (const unsigned threads : {2u, 3u})
            EXPECT_EQ(detail::myersLinearDiff(a, b, true, threads), one)
                << "round " << round << ", " << threads << " threads";
    }
}

} // namespace
} // namespace kestrany
