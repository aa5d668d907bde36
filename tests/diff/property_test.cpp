/*
 * Runs the diff algorithms on seeded random id sequences. The script tests feed raw ids to the
 * kAlgorithms entries or to the Myers forms directly, while the row tests turn ids into text lines
 * and go through computeLineDiff or positionalDiff. Results are judged by isValidScript,
 * isValidRowList and edit cost, so a different but equally valid answer passes. Seeds are fixed,
 * so a round named in a failure message can be run again on the same input.
 */
#include "diff/anchored_diff.h"
#include "diff/line_diff.h"
#include "diff/myers.h"
#include "diff/myers_internal.h"
#include "script_checks.h"

#include <gtest/gtest.h>

// Random inputs over small alphabets (so lines repeat), judged by the
// invariants of scripts and rows rather than by fixed answers.

namespace kestrany {
namespace {

using testing::applyScript;
using testing::editCost;
using testing::isValidRowList;
using testing::isValidScript;
using Ids = std::vector<uint32_t>;

struct Pair {
    Ids a;
    Ids b;
};

// Sizes 0..60: unrelated pairs and edited copies, alternately.
std::vector<Pair> smallPairs(uint32_t seed, int count) {
    std::mt19937 random(seed);
    std::vector<Pair> pairs;
    for (int i = 0; i < count; ++i) {
        // At least 1, because randomIds draws from 0 to alphabet - 1. An alphabet of 1 makes every
        // line equal, the extreme case of repetition.
        const uint32_t alphabet = 1 + random() % 10;
        Ids a = testing::randomIds(random, static_cast<int>(random() % 61), alphabet);
        // Odd pairs take zero to nine edits of a, so a pair may be identical. This must read a
        // before the move below empties it.
        Ids b = i % 2 == 0
                    ? testing::randomIds(random, static_cast<int>(random() % 61), alphabet)
                    : testing::mutatedIds(random, a, static_cast<int>(random() % 10), alphabet);
        pairs.push_back({std::move(a), std::move(b)});
    }
    return pairs;
}

// A budget too small for any trace: forces the linear-space form.
constexpr detail::MyersLimits kLinearOnly{sizeof(int), true};
// The yardstick of the larger-input test: a kLinearOnly script may cost more than this one, never
// less.
constexpr detail::MyersLimits kLinearUncapped{sizeof(int), false};

struct Algorithm {
    const char* name;
    // A plain function pointer, so the lambdas in the table must stay free of captures.
    EditScript (*run)(const Ids&, const Ids&);
};

const Algorithm kAlgorithms[] = {
    {"myers", [](const Ids& a, const Ids& b) { return myersDiff(a, b); }},
    {"myers linear",
     [](const Ids& a, const Ids& b) { return detail::myersDiff(a, b, kLinearOnly); }},
    {"myers linear uncapped",
     [](const Ids& a, const Ids& b) { return detail::myersDiff(a, b, kLinearUncapped); }},
    {"patience",
     [](const Ids& a, const Ids& b) {
         return patienceDiff(a, b, 0, static_cast<int>(a.size()), 0, static_cast<int>(b.size()));
     }},
    {"histogram",
     [](const Ids& a, const Ids& b) {
         return histogramDiff(a, b, 0, static_cast<int>(a.size()), 0, static_cast<int>(b.size()));
     }},
};

TEST(ScriptProperties, EveryAlgorithmGivesAValidScriptBothWays) {
    int round = 0;
    for (const Pair& pair : smallPairs(1, 400)) {
        for (const Algorithm& algorithm : kAlgorithms) {
            SCOPED_TRACE(::testing::Message() << algorithm.name << ", round " << round);
            const EditScript forward = algorithm.run(pair.a, pair.b);
            ASSERT_TRUE(isValidScript(pair.a, pair.b, forward));
            // applyScript indexes both sides unchecked, so the validity assertion has to come
            // first.
            ASSERT_EQ(applyScript(pair.a, pair.b, forward), pair.b);
            // The swapped run is judged on its own, not as a mirror of forward, since ties between
            // equally good scripts may fall differently.
            const EditScript backward = algorithm.run(pair.b, pair.a);
            ASSERT_TRUE(isValidScript(pair.b, pair.a, backward));
            ASSERT_EQ(applyScript(pair.b, pair.a, backward), pair.a);
        }
        // Advances once per pair, so all algorithms report the same round for the same input; odd
        // rounds are the edited copies.
        ++round;
    }
}

TEST(ScriptProperties, LinearSpaceMyersIsAsShortAsTheTraceForm) {
    int round = 0;
    for (const Pair& pair : smallPairs(2, 400)) {
        SCOPED_TRACE(::testing::Message() << "round " << round++);
        // The result is dereferenced without a test, which relies on SIZE_MAX keeping the trace
        // within budget.
        const int trace = editCost(*detail::myersTraceDiff(pair.a, pair.b, SIZE_MAX));
        // Costs are compared, not scripts: for {1, 2} and {2, 1} either id may be kept, and both
        // choices cost 2.
        EXPECT_EQ(editCost(detail::myersLinearDiff(pair.a, pair.b, false)), trace);
        // Below the cost cap the capped search is the same search.
        EXPECT_EQ(editCost(detail::myersLinearDiff(pair.a, pair.b, true)), trace);
        EXPECT_EQ(editCost(detail::myersLinearDiff(pair.b, pair.a, false)), trace);
    }
}

TEST(ScriptProperties, LargerInputsThroughTheLinearSpacePath) {
    // One generator serves all rounds, so an extra draw in one round changes the inputs of those
    // after it.
    std::mt19937 random(3);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const int size = 200 + static_cast<int>(random() % 1800);
        // The period of three here and of two for b combine into six kinds of input, each met four
        // times in 24 rounds.
        const uint32_t alphabet = round % 3 == 0 ? 4 : round % 3 == 1 ? 60 : 5000;
        const Ids a = testing::randomIds(random, size, alphabet);
        const Ids b =
            round % 2 == 0
                ? testing::mutatedIds(random, a, 1 + static_cast<int>(random() % 200), alphabet)
                : testing::randomIds(random, size + static_cast<int>(random() % 300), alphabet);
        const EditScript exact = detail::myersDiff(a, b, kLinearUncapped);
        ASSERT_TRUE(isValidScript(a, b, exact));
        const EditScript capped = detail::myersDiff(a, b, kLinearOnly);
        ASSERT_TRUE(isValidScript(a, b, capped));
        EXPECT_GE(editCost(capped), editCost(exact));
        // The trace form fits these sizes: the exact search must be as short.
        EXPECT_EQ(editCost(exact), editCost(myersDiff(a, b)));
        for (const Algorithm& algorithm : kAlgorithms)
            ASSERT_TRUE(isValidScript(a, b, algorithm.run(a, b))) << algorithm.name;
    }
}

TEST(RowProperties, ComputeLineDiffCoversEveryLineOnceInOrder) {
    // Separate from the seed of smallPairs, so changing the draws for case or anchors leaves the
    // pairs alone.
    std::mt19937 random(4);
    const DiffAlgorithm algorithms[] = {DiffAlgorithm::myers, DiffAlgorithm::patience,
                                        DiffAlgorithm::histogram, DiffAlgorithm::semantic};
    int round = 0;
    for (const Pair& pair : smallPairs(5, 300)) {
        const QStringList left = testing::linesOf(pair.a);
        QStringList right = testing::linesOf(pair.b);
        // Some lines differ only in case, so normalisation matters.
        for (QString& line : right) {
            if (random() % 4 == 0)
                line = line.toUpper();
        }
        // Built anew each round, otherwise anchors from earlier rounds would pile up.
        DiffOptions options;
        // The switches have periods 2, 3, 5 and 4, so their pattern repeats every 60 rounds.
        // Anchors fall on multiples of four and thus always come with ignoreCase on.
        options.ignoreCase = round % 2 == 0;
        options.detectMoves = round % 3 != 0;
        options.ignorePatterns = round % 5 == 0 ? QStringLiteral("7$") : QString();
        if (round % 4 == 0 && !left.isEmpty() && !right.isEmpty()) {
            // Anchors are 1-based and drawn independently, so they may repeat or cross. The guard
            // above keeps the modulo from dividing by zero.
            for (int k = 0; k < 3; ++k)
                options.anchors.append({1 + static_cast<int>(random() % left.size()),
                                        1 + static_cast<int>(random() % right.size())});
        }
        for (const DiffAlgorithm algorithm : algorithms) {
            options.diffAlgorithm = algorithm;
            SCOPED_TRACE(::testing::Message()
                         << memberName(algorithm).toStdString() << ", round " << round);
            ASSERT_TRUE(isValidRowList(left, right, computeLineDiff(left, right, options)));
            ASSERT_TRUE(isValidRowList(right, left, computeLineDiff(right, left, options)));
        }
        ++round;
    }
}

TEST(RowProperties, PositionalDiffCoversEveryLineOnceInOrder) {
    for (const Pair& pair : smallPairs(6, 100)) {
        const QStringList left = testing::linesOf(pair.a);
        const QStringList right = testing::linesOf(pair.b);
        ASSERT_TRUE(isValidRowList(left, right, positionalDiff(left, right, DiffOptions())));
    }
}

} // namespace
} // namespace kestrany
