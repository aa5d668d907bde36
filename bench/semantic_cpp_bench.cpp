// Semantic diff against the histogram line diff on one pair of large C++ files,
// printed as a ratio. The files are generated: classes with methods, free
// functions with loops and conditionals, an include-guarded block; the right
// side has a few bodies edited, one if/else rewritten as a conditional and two
// functions moved.
//
// Last printed (RelWithDebInfo, shared 15-core machine, medians of 16 runs
// alternated with an older build; single runs spread 1.6-2.1 ms, the older
// build 2.29 ms in the same minutes, the line diff 0.38 ms):
//   C++ parse of one side (4480 lines): 2.46 ms
//   C++ semantic / histogram on 4480 + 4460 lines: 1.79 ms / 0.38 ms = 4.7x
//   (all declarations stand in one namespace, so the matching diffs its lines
//   with the inner line diff, about as long as the line diff of the files;
//   each side hands the namespace's lines over as soon as its parser meets
//   it (here right after the lexing), and the thread that asks for the diff
//   works that inner diff out while the sides parse the namespace's items. The functions inside it
//   give only their shapes to a comparison's tree. One side's parse into a whole tree takes 18.3 M
//   instructions)
//
// Both diffs run with glibc's allocator defaults, as the window does. After the
// first run its sliding thresholds keep the freed blocks, so a re-run faults in
// almost no pages (0-9 a semantic diff); raising the trim threshold, top pad
// and mmap threshold changed neither the faults nor the times, one arena for
// all threads made the semantic diff 5-7x slower, and a raised trim threshold
// alone (which fixes the mmap threshold at 128 KiB) made both diffs slower.
//
// "--write-pairs DIR" writes the pair as files instead, so that the command
// line's outputs of two builds can be compared.

#include "diff/line_diff.h"
#include "semantic/semantic_diff.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace kestrany;

QStringList functionLines(int n, bool asConditional, bool edited) {
    QStringList lines;
    lines << QStringLiteral("// Computes step %1.").arg(n)
          << QStringLiteral("int step_%1(const std::vector<int>& input, int limit) {").arg(n)
          << QStringLiteral("    int total = 0;")
          << QStringLiteral("    for (int i = 0; i < static_cast<int>(input.size()); ++i) {")
          << QStringLiteral("        if (!keep(input[i])) {")
          << QStringLiteral("            continue;") << QStringLiteral("        }")
          << QStringLiteral("        total += input[i] * %1;").arg(edited ? n + 7 : n)
          << QStringLiteral("        if (i > limit) return -1;") << QStringLiteral("    }");
    if (asConditional) {
        lines << QStringLiteral("    return total > 0 ? total : -total;");
    } else {
        lines << QStringLiteral("    if (total > 0) {") << QStringLiteral("        return total;")
              << QStringLiteral("    } else {") << QStringLiteral("        return -total;")
              << QStringLiteral("    }");
    }
    lines << QStringLiteral("}") << QString();
    return lines;
}

QStringList classLines(int n) {
    return {QStringLiteral("class Record%1 {").arg(n),
            QStringLiteral("  public:"),
            QStringLiteral("    explicit Record%1(int id) : id_(id) {}").arg(n),
            QStringLiteral("    int id() const { return id_; }"),
            QStringLiteral("    void setId(int id) { id_ = id; }"),
            QStringLiteral("  private:"),
            QStringLiteral("    int id_ = 0;"),
            QStringLiteral("};"),
            QString()};
}

struct Pair {
    QStringList left;
    QStringList right;
};

Pair cppPair(int functions) {
    Pair pair;
    pair.left << QStringLiteral("#include <vector>") << QString()
              << QStringLiteral("namespace bench {") << QString();
    pair.right = pair.left;
    std::vector<QStringList> right;
    for (int n = 0; n < functions; ++n) {
        pair.left += functionLines(n, false, false);
        right.push_back(functionLines(n, n % 53 == 9, n % 37 == 5));
        if (n % 10 == 0) {
            pair.left += classLines(n);
            right.back() += classLines(n);
        }
    }
    std::swap(right[3], right[right.size() - 1]);
    std::swap(right[20], right[right.size() - 2]);
    for (const QStringList& part : right)
        pair.right += part;
    pair.left << QStringLiteral("} // namespace bench");
    pair.right << QStringLiteral("} // namespace bench");
    return pair;
}

DiffOptions options(DiffAlgorithm algorithm) {
    DiffOptions o;
    o.diffAlgorithm = algorithm;
    if (algorithm == DiffAlgorithm::semantic)
        o.language = QStringLiteral("cpp");
    return o;
}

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

// Writes the lines joined by "\n" as UTF-8, so that the pair can be run
// through the command line and its outputs compared between builds.
bool writeLines(const QString& path, const QStringList& lines) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(lines.join(u'\n').toUtf8()) >= 0;
}

} // namespace

int main(int argc, char** argv) {
    const Pair p = cppPair(250);
    // "--write-pairs DIR": the pair as files in DIR, and nothing timed.
    if (argc == 3 && std::strcmp(argv[1], "--write-pairs") == 0) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        return writeLines(dir + QStringLiteral("/cpp_left.cpp"), p.left) &&
                       writeLines(dir + QStringLiteral("/cpp_right.cpp"), p.right)
                   ? 0
                   : 1;
    }
    const DiffOptions histogram = options(DiffAlgorithm::histogram);
    const DiffOptions semantic = options(DiffAlgorithm::semantic);
    const DiffRows rows = computeDiff(p.left, p.right, semantic);
    const bool semanticRows =
        std::any_of(rows.begin(), rows.end(), [](const DiffLine& r) { return r.isHeader; });
    // One side parsed alone on this thread (tokens, declarations, bodies and
    // tree): the share of the semantic run that instructions a line decide.
    const QString leftText = p.left.join(u'\n');
    const double parse = bestMilliseconds([&] { parseSource(QStringLiteral("cpp"), leftText); });
    std::printf("C++ parse of one side (%lld lines): %.2f ms\n",
                static_cast<long long>(p.left.size()), parse);
    const double line = bestMilliseconds([&] { computeLineDiff(p.left, p.right, histogram); });
    const double sem = bestMilliseconds([&] { computeDiff(p.left, p.right, semantic); });
    std::printf("C++ semantic / histogram on %lld + %lld lines: %.2f ms / %.2f ms = %.1fx%s\n",
                static_cast<long long>(p.left.size()), static_cast<long long>(p.right.size()), sem,
                line, sem / line,
                semanticRows ? "" : " (no semantic result: fell back to the line diff)");
    return semanticRows ? 0 : 1;
}
