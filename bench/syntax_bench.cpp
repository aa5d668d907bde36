// Syntax colouring of one large side: highlightLines over a 20,000-line C file
// (parse, query, node tree, per-line split). The grammar's query is compiled
// before timing; that happens once per program run.

#include "text/syntax/highlight.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

// Repeats a 12-line block, with the block number in three of its lines, and cuts the last one to
// reach exactly lineCount. For 20,000 lines that is 1,666 whole blocks and 8 more lines, so the
// last function ends after its loop, without a closing brace.
QStringList cFile(int lineCount) {
    const QStringList block = {
        QStringLiteral("/* Block %1: a comment over"),
        QStringLiteral("   two lines. */"),
        QStringLiteral("static int compute_%1(const char *name, int count) {"),
        QStringLiteral("    int total = 0; // running sum"),
        QStringLiteral("    for (int i = 0; i < count; ++i) {"),
        QStringLiteral("        if (name[i] == '\\n') total += 0x%1;"),
        QStringLiteral("        else total -= i * 3.5f;"),
        QStringLiteral("    }"),
        QStringLiteral("    printf(\"%s: %d\\n\", name, total);"),
        QStringLiteral("    return total;"),
        QStringLiteral("}"),
        QString(),
    };
    QStringList lines;
    lines.reserve(lineCount);
    for (int i = 0; lines.size() < lineCount; ++i) {
        for (const QString& line : block) {
            if (lines.size() == lineCount)
                break;
            // Only lines with the placeholder go through arg(), which warns when there is none to
            // replace.
            lines.append(line.contains(u"%1") ? line.arg(i) : line);
        }
    }
    return lines;
}

void BM_HighlightLinesC20k(benchmark::State& state) {
    const QStringList lines = cFile(20000);
    // Uses the same language as the timed calls, so the one-time query compilation is already paid
    // for.
    kestrany::highlightLines(QStringList{QStringLiteral("int x;")}, QStringLiteral("c"), true);
    for (auto _ : state) {
        auto result = kestrany::highlightLines(lines, QStringLiteral("c"), true);
        benchmark::DoNotOptimize(result);
    }
    // Counts lines as items, so the report shows lines per second.
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_HighlightLinesC20k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
