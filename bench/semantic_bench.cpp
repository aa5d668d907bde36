// Semantic diff against the histogram line diff on the same pair of large Rust
// files. The semantic run parses both sides, matches declarations and diffs
// the changed ones; the goal is under 5x the line diff.
//
// The files are generated: a few thousand lines of functions with loops, ifs,
// matches, structs and impls, the right side with a few functions edited, one
// loop rewritten as a while, and two functions moved.
//
// Last printed (RelWithDebInfo, shared 15-core machine, medians of 16 runs
// alternated with an older build; the line diff itself 0.40 and 0.37 ms):
//   edits and two moves: semantic / histogram on 4642 + 4630 lines: 1.96 ms / 0.40 ms = 4.9x
//   edits only: semantic / histogram on 4642 + 4630 lines: 1.70 ms / 0.37 ms = 4.6x
//   (goal < 5x; the older build 2.08 and 1.75 ms in the same minutes; single
//   runs spread 1.7-2.6 and 1.3-2.1 ms, and one series' medians drift 10-15 %
//   from the next; BM_ParseRustSide 1.92 ms, BM_MatchTrees 0.71 ms, both on
//   one warm thread and without the lines prepared ahead)
// The two moves put nearly every line of the pair in moved rows (the layout
// follows the right file, so the first function moved from the end takes the
// left side's cursor past all that comes between): the moved-line pairing
// then takes most of the matching, and takes the lines' hashes from the
// thread that prepared them.
// One side's parse into a whole tree takes 14.8 M instructions. Inside the
// diff each stage runs at about half the speed it has alone: every stage runs
// on a worker that has just woken, and the memory it touches is cold there
// (the same thread lexes a side 2-4x slower right after sleeping 5-20 ms than
// back to back, while pure arithmetic is not slowed). So the diff's bodies
// give only the shapes of their statements, and the thread that asks for the
// diff prepares the lines the matching compares while it would wait anyway.
//
// Both diffs run with glibc's allocator defaults, as the window does. After the
// first run its sliding thresholds keep the freed blocks, so a re-run faults in
// almost no pages (0-9 a semantic diff); raising the trim threshold, top pad
// and mmap threshold changed neither the faults nor the times, one arena for
// all threads made the semantic diff 5-7x slower, and a raised trim threshold
// alone (which fixes the mmap threshold at 128 KiB) made both diffs slower.
//
// "--write-pairs DIR" writes the pairs as files instead, so that the command
// line's outputs of two builds can be compared.

#include "diff/line_diff.h"
#include "semantic/semantic_diff.h"
#include "semantic/semantic_rows.h"

#include <QFile>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

using namespace kestrany;

QStringList functionLines(int n, bool asWhile, bool edited) {
    QStringList lines;
    lines << QStringLiteral("/// Computes step %1.").arg(n)
          << QStringLiteral("pub fn step_%1(input: &[u32], limit: usize) -> Option<u64> {").arg(n)
          << QStringLiteral("    let mut total: u64 = 0;");
    if (asWhile) {
        lines << QStringLiteral("    while !done(total) {") << QStringLiteral("        total += 1;")
              << QStringLiteral("    }");
    } else {
        lines << QStringLiteral("    loop {") << QStringLiteral("        if done(total) {")
              << QStringLiteral("            break;") << QStringLiteral("        }")
              << QStringLiteral("        total += 1;") << QStringLiteral("    }");
    }
    lines << QStringLiteral("    for (i, x) in input.iter().enumerate() {")
          << QStringLiteral("        if !keep(*x) {") << QStringLiteral("            continue;")
          << QStringLiteral("        }")
          << QStringLiteral("        total = total.wrapping_add(u64::from(*x) * %1);")
                 .arg(edited ? n + 7 : n)
          << QStringLiteral("        if i > limit { return None; }") << QStringLiteral("    }")
          << QStringLiteral("    match total % 3 {") << QStringLiteral("        0 => Some(total),")
          << QStringLiteral("        _ => None, // odd") << QStringLiteral("    }")
          << QStringLiteral("}") << QString();
    return lines;
}

QStringList structLines(int n) {
    return {QStringLiteral("#[derive(Debug, Clone)]"),
            QStringLiteral("pub struct Record%1 {").arg(n),
            QStringLiteral("    pub id: u32,"),
            QStringLiteral("    name: String,"),
            QStringLiteral("}"),
            QString(),
            QStringLiteral("impl Record%1 {").arg(n),
            QStringLiteral("    pub fn name(&self) -> &str {"),
            QStringLiteral("        &self.name"),
            QStringLiteral("    }"),
            QStringLiteral("}"),
            QString()};
}

struct Pair {
    QStringList left;
    QStringList right;
};

// About `functions` × 24 lines per side.
Pair rustPair(int functions, bool withMoves) {
    Pair pair;
    pair.left << QStringLiteral("use std::collections::HashMap;") << QString();
    pair.right = pair.left;
    std::vector<QStringList> right;
    for (int n = 0; n < functions; ++n) {
        pair.left += functionLines(n, false, false);
        const bool edited = n % 37 == 5;
        right.push_back(functionLines(n, n % 53 == 9, edited));
        if (n % 10 == 0) {
            pair.left += structLines(n);
            right.back() += structLines(n);
        }
    }
    if (withMoves) {
        // Two functions trade places with the last two.
        std::swap(right[3], right[right.size() - 1]);
        std::swap(right[20], right[right.size() - 2]);
    }
    for (const QStringList& part : right)
        pair.right += part;
    return pair;
}

DiffOptions options(DiffAlgorithm algorithm) {
    DiffOptions o;
    o.diffAlgorithm = algorithm;
    if (algorithm == DiffAlgorithm::semantic)
        o.language = QStringLiteral("rust");
    return o;
}

const Pair& pair() {
    static const Pair p = rustPair(200, true);
    return p;
}

// The same edits without the moves.
const Pair& editsOnly() {
    static const Pair p = rustPair(200, false);
    return p;
}

void BM_HistogramLineDiff(benchmark::State& state) {
    const DiffOptions o = options(DiffAlgorithm::histogram);
    for (auto _ : state)
        benchmark::DoNotOptimize(computeDiff(pair().left, pair().right, o));
    state.counters["lines"] = static_cast<double>(pair().left.size());
}
BENCHMARK(BM_HistogramLineDiff)->Unit(benchmark::kMillisecond);

void BM_SemanticDiff(benchmark::State& state) {
    const DiffOptions o = options(DiffAlgorithm::semantic);
    for (auto _ : state) {
        const DiffRows rows = computeDiff(pair().left, pair().right, o);
        if (rows.empty() || !rows.front().isHeader)
            state.SkipWithError("no semantic result");
        benchmark::DoNotOptimize(rows);
    }
    state.counters["lines"] = static_cast<double>(pair().left.size());
}
BENCHMARK(BM_SemanticDiff)->Unit(benchmark::kMillisecond);

void BM_SemanticDiffEditsOnly(benchmark::State& state) {
    const DiffOptions o = options(DiffAlgorithm::semantic);
    for (auto _ : state)
        benchmark::DoNotOptimize(computeDiff(editsOnly().left, editsOnly().right, o));
}
BENCHMARK(BM_SemanticDiffEditsOnly)->Unit(benchmark::kMillisecond);

// The two halves of the semantic run: parsing one side, and matching two trees.
void BM_ParseRustSide(benchmark::State& state) {
    const QString text = pair().left.join(u'\n');
    for (auto _ : state)
        benchmark::DoNotOptimize(parseSource(QStringLiteral("rust"), text));
}
BENCHMARK(BM_ParseRustSide)->Unit(benchmark::kMillisecond);

void matchTrees(benchmark::State& state, const Pair& p) {
    const QString rust = QStringLiteral("rust");
    const UsirNode left = *parseSource(rust, p.left.join(u'\n'));
    const UsirNode right = *parseSource(rust, p.right.join(u'\n'));
    const DiffOptions o = options(DiffAlgorithm::semantic);
    for (auto _ : state)
        benchmark::DoNotOptimize(diffUsirTrees(p.left, p.right, rust, left, o, rust, right));
}

void BM_MatchTrees(benchmark::State& state) {
    matchTrees(state, pair());
}
BENCHMARK(BM_MatchTrees)->Unit(benchmark::kMillisecond);

// The same on the pair without moves: most declarations pair unchanged.
void BM_MatchTreesEditsOnly(benchmark::State& state) {
    matchTrees(state, editsOnly());
}
BENCHMARK(BM_MatchTreesEditsOnly)->Unit(benchmark::kMillisecond);

template <typename Work> double bestMilliseconds(Work work) {
    double best = 1e300;
    for (int round = 0; round < 15; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// The ratio the goal is stated in, as lines after the table.
void printRatio(const char* name, const Pair& p) {
    const DiffOptions histogram = options(DiffAlgorithm::histogram);
    const DiffOptions semantic = options(DiffAlgorithm::semantic);
    const double line = bestMilliseconds([&] { computeLineDiff(p.left, p.right, histogram); });
    const double sem = bestMilliseconds([&] { computeDiff(p.left, p.right, semantic); });
    std::printf("%s: semantic / histogram on %lld + %lld lines: %.2f ms / %.2f ms = %.1fx "
                "(goal < 5x)\n",
                name, static_cast<long long>(p.left.size()), static_cast<long long>(p.right.size()),
                sem, line, sem / line);
}

// Writes the lines joined by "\n" as UTF-8, so that the pairs can be run
// through the command line and its outputs compared between builds.
bool writeLines(const QString& path, const QStringList& lines) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(lines.join(u'\n').toUtf8()) >= 0;
}

} // namespace

int main(int argc, char** argv) {
    // "--write-pairs DIR": the pairs as files in DIR, and nothing timed.
    if (argc == 3 && std::strcmp(argv[1], "--write-pairs") == 0) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        const bool written = writeLines(dir + QStringLiteral("/moves_left.rs"), pair().left) &&
                             writeLines(dir + QStringLiteral("/moves_right.rs"), pair().right) &&
                             writeLines(dir + QStringLiteral("/edits_left.rs"), editsOnly().left) &&
                             writeLines(dir + QStringLiteral("/edits_right.rs"), editsOnly().right);
        return written ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatio("edits and two moves", pair());
    printRatio("edits only", editsOnly());
    return 0;
}
