// Line-diff engine on large inputs: whole computeLineDiff runs (normalise,
// intern, algorithm, rows, pairing, moved blocks) and the bare algorithms.

#include "diff/line_diff.h"
#include "diff/moved_blocks.h"
#include "diff/myers.h"
#include "diff/normalize.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace kestrany;

// Source-like text: mostly distinct lines, with the blank lines, braces and
// short statements that repeat in real files.
QStringList sourceLines(int count, uint32_t seed) {
    // The fixed seed makes mt19937 give the same sequence each time, so a given count and seed
    // always produce the same lines and runs stay comparable.
    std::mt19937 random(seed);
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Of the 20 values, 0 and 1 give a blank line, 2 a brace, 3 a return, and 4 to 19 a
        // numbered line, so about 80 % of the lines are distinct.
        const uint32_t kind = random() % 20;
        if (kind < 2)
            lines.append(QString());
        else if (kind < 3)
            lines.append(QStringLiteral("    }"));
        else if (kind < 4)
            lines.append(QStringLiteral("        return result;"));
        else
            lines.append(QStringLiteral("        auto value%1 = compute(input%2, %3); // step")
                             .arg(i)
                             .arg(random() % 1000)
                             .arg(random()));
    }
    return lines;
}

// A copy with `edits` scattered changes: a third replaced, a third deleted,
// a third inserted.
QStringList edited(const QStringList& base, int edits, uint32_t seed) {
    std::mt19937 random(seed);
    QStringList lines = base;
    for (int e = 0; e < edits; ++e) {
        // The position is drawn from the current size, so later edits can land on lines already
        // changed. The list must not be empty here, or the modulo divides by zero.
        const qsizetype at = static_cast<qsizetype>(random() % static_cast<uint32_t>(lines.size()));
        // For 2000 edits this gives 667 replacements, 667 deletions and 666 insertions, so 200000
        // lines become 199999.
        switch (e % 3) {
        case 0:
            lines[at] = QStringLiteral("        changed(%1);").arg(e);
            break;
        case 1:
            lines.removeAt(at);
            break;
        default:
            lines.insert(at, QStringLiteral("        inserted(%1);").arg(e));
            break;
        }
    }
    return lines;
}

DiffOptions withAlgorithm(DiffAlgorithm algorithm) {
    DiffOptions options;
    options.diffAlgorithm = algorithm;
    return options;
}

void runLineDiff(benchmark::State& state, const QStringList& left, const QStringList& right,
                 DiffAlgorithm algorithm) {
    // Built before the loop, so that setting up the options is not timed.
    const DiffOptions options = withAlgorithm(algorithm);
    for (auto _ : state) {
        DiffRows rows = computeLineDiff(left, right, options);
        // Keeps the compiler from dropping the unused result. The rows are also freed inside the
        // iteration, so that cost is part of the time.
        benchmark::DoNotOptimize(rows.data());
    }
    // Items are input lines of both sides, which makes the reported rate lines per second.
    state.SetItemsProcessed(state.iterations() * (left.size() + right.size()));
}

void BM_ScatteredEdits200k(benchmark::State& state) {
    // The library may call this function several times, for each argument and while it settles the
    // iteration count. Statics build the input once, and left must come before right, which is
    // derived from it.
    static const QStringList left = sourceLines(200000, 1);
    static const QStringList right = edited(left, 2000, 2);
    // The registered arguments 0, 1 and 2 are raw DiffAlgorithm values, so reordering that enum
    // changes which algorithm each result belongs to.
    runLineDiff(state, left, right, static_cast<DiffAlgorithm>(state.range(0)));
}
BENCHMARK(BM_ScatteredEdits200k)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Unrelated20k(benchmark::State& state) {
    static const QStringList left = sourceLines(20000, 3);
    // A different seed leaves little in common beyond the blank, brace and return lines, about a
    // fifth of each side.
    static const QStringList right = sourceLines(20000, 4);
    runLineDiff(state, left, right, static_cast<DiffAlgorithm>(state.range(0)));
}
BENCHMARK(BM_Unrelated20k)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_MovedBlock50k(benchmark::State& state) {
    static const QStringList left = sourceLines(50000, 5);
    static const QStringList right = [] {
        QStringList lines = left;
        const QStringList block = lines.mid(10000, 500);
        // The insert position counts in the shortened list of 49500 lines: the block from 10000 to
        // 10499 ends up at 40000 to 40499, right after the line that was at 40499.
        lines.remove(10000, 500);
        for (qsizetype i = 0; i < block.size(); ++i)
            lines.insert(40000 + i, block[i]);
        return lines;
    }();
    runLineDiff(state, left, right, static_cast<DiffAlgorithm>(state.range(0)));
}
BENCHMARK(BM_MovedBlock50k)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Shared but scrambled lines: the worst case of the linear-space Myers.
void BM_MyersScrambled(benchmark::State& state) {
    // Seeded anew on each call, so repeated calls measure the same two sequences.
    std::mt19937 random(6);
    const auto size = static_cast<int>(state.range(0));
    std::vector<uint32_t> a(static_cast<std::size_t>(size));
    std::vector<uint32_t> b(static_cast<std::size_t>(size));
    // A smaller alphabet means more repeats: 25000 ids over 2 values repeat each about 12500
    // times, 200000 over 50000 about 4 times. It must not be zero.
    const auto alphabet = static_cast<uint32_t>(state.range(1));
    for (auto& id : a)
        id = random() % alphabet;
    for (auto& id : b)
        id = random() % alphabet;
    for (auto _ : state) {
        EditScript script = myersDiff(a, b);
        benchmark::DoNotOptimize(script.data());
    }
}
BENCHMARK(BM_MyersScrambled)
    ->Args({25000, 2})
    ->Args({25000, 5000})
    ->Args({200000, 50000})
    ->Unit(benchmark::kMillisecond);

// The similarity pass at its pair cap: 447 removed and 447 added one-line
// blocks of source-like text, none equal, all of comparable length.
void BM_MovedBlockSimilarity(benchmark::State& state) {
    const auto lineLength = static_cast<int>(state.range(0));
    std::mt19937 random(8);
    // The generator is captured by reference so that each call continues the sequence and yields
    // new text.
    auto text = [&random, lineLength] {
        QString line;
        for (int i = 0; i < lineLength; ++i)
            line.append(QChar(u'a' + static_cast<char16_t>(random() % 26)));
        return line;
    };
    DiffRows rows;
    for (const DiffStatus status : {DiffStatus::removed, DiffStatus::added}) {
        // 447 removed times 447 added blocks makes 199809 pairs.
        for (int block = 0; block < 447; ++block) {
            DiffLine row;
            row.status = status;
            (status == DiffStatus::removed ? row.leftContent : row.rightContent) = text();
            rows.push_back(row);
            // An equal row after each changed one keeps neighbouring changes from joining into one
            // longer block.
            DiffLine same;
            same.leftContent = same.rightContent = QStringLiteral("same");
            rows.push_back(same);
        }
    }
    for (auto _ : state) {
        DiffRows result = detectMovedBlocks(rows, DiffOptions::defaults());
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_MovedBlockSimilarity)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_InternLines200k(benchmark::State& state) {
    static const QStringList lines = sourceLines(200000, 7);
    for (auto _ : state) {
        // A new table per iteration; a reused one would already hold every line after the first
        // pass, and only lookups would be timed.
        InternTable table;
        table.reserve(lines.size());
        LineIds ids = internLines(lines, DiffOptions::defaults(), table);
        benchmark::DoNotOptimize(ids.data());
    }
}
BENCHMARK(BM_InternLines200k)->Unit(benchmark::kMillisecond);

} // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
