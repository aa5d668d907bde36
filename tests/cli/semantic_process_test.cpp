// The semantic algorithm through the built kestrany: declarations are matched
// instead of lines, and its unified output is still a patch the usual tools
// apply.

#include "support/temp_dir.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <random>

namespace {

using kestrany::testing::readAll;
using kestrany::testing::TempDir;
using namespace Qt::StringLiterals;

struct Outcome {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Outcome run(const QString& program, const QStringList& args, const QString& cwd,
            const QByteArray& input = {}) {
    QProcess process;
    process.setWorkingDirectory(cwd);
    process.start(program, args);
    if (!process.waitForStarted(10000)) return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

Outcome compare(const TempDir& t, const QStringList& extra) {
    return run(QStringLiteral(KESTRANY_BINARY_PATH),
               QStringList{u"--headless"_s, u"compare"_s, u"a.rs"_s, u"b.rs"_s} + extra, t.path());
}

TEST(SemanticProcess, AnEquivalentLoopIsNoChangeOnlyForTheSemanticAlgorithm) {
    TempDir t;
    t.write(u"a.rs"_s, "fn run(done: bool) {\n    loop {\n        if done {\n            break;\n"
                       "        }\n        step();\n    }\n}\n");
    t.write(u"b.rs"_s, "fn run(done: bool) {\n    while !done {\n        step();\n    }\n}\n");
    const Outcome semantic = compare(t, {u"--algo"_s, u"semantic"_s, u"--exit-code"_s});
    EXPECT_EQ(semantic.code, 0) << semantic.out.constData() << semantic.err.constData();
    EXPECT_EQ(semantic.out, QByteArray("--- a.rs\n+++ b.rs\n"));
    EXPECT_EQ(compare(t, {u"--algo"_s, u"histogram"_s, u"--exit-code"_s}).code, 1);
}

TEST(SemanticProcess, SwappedFunctionsShowAsMovedRows) {
    TempDir t;
    t.write(u"a.rs"_s, "fn f() {\n    a();\n}\n\nfn g() {\n    b();\n}\n");
    t.write(u"b.rs"_s, "fn g() {\n    b();\n}\n\nfn f() {\n    a();\n}\n");
    const Outcome json = compare(t, {u"--algo"_s, u"semantic"_s, u"--format"_s, u"json"_s});
    ASSERT_EQ(json.code, 0) << json.err.constData();
    EXPECT_EQ(json.out.count("\"status\": \"moved\""), 6) << json.out.constData();
    EXPECT_EQ(json.out.count("\"status\": \"added\""), 0);
    EXPECT_EQ(json.out.count("\"status\": \"removed\""), 0);
}

TEST(SemanticProcess, AChangedParameterTypeIsADifference) {
    TempDir t;
    t.write(u"a.rs"_s, "fn f(a: i32) {\n    g(a);\n}\n");
    t.write(u"b.rs"_s, "fn f(a: i64) {\n    g(a);\n}\n");
    const Outcome r = compare(t, {u"--algo"_s, u"semantic"_s, u"--exit-code"_s});
    EXPECT_EQ(r.code, 1) << r.out.constData();
    EXPECT_EQ(r.out, QByteArray("--- a.rs\n+++ b.rs\n@@ -1,3 +1,3 @@\n-fn f(a: i32) {\n"
                                "+fn f(a: i64) {\n     g(a);\n }\n"));
}

TEST(SemanticProcess, AStringThatHoldsACommentMarkerIsText) {
    TempDir t;
    t.write(u"a.rs"_s, "const URL: &str = \"http://a\";\nfn f() {}\n");
    t.write(u"b.rs"_s, "const URL: &str = \"http://b\";\nfn f() {}\n");
    EXPECT_EQ(compare(t, {u"--algo"_s, u"semantic"_s, u"--exit-code"_s}).code, 1);
}

// Declaration-sized pieces of Rust, so that random files reorder, add, drop
// and change whole declarations and the lines between them.
const char* const kPieces[] = {
    "fn a() {\n    x();\n}\n",
    "fn b(v: i32) -> i32 {\n    v + 1\n}\n",
    "fn b(v: i64) -> i32 {\n    v + 1\n}\n",
    "struct S {\n    f: u8,\n}\n",
    "// a note\n",
    "\n",
    "use std::io;\n",
    "fn c() {\n    loop {\n        if done { break; }\n        step();\n    }\n}\n",
    "fn c() {\n    while !done {\n        step();\n    }\n}\n",
    "fn c() {\n  while !done { step(); } // compact\n}\n",
    "impl S {\n    fn m(&self) {}\n}\n",
    "const N: u8 = 1; fn d() {}\n",
    "fn d() {\n}\n",
    "    }\n",
};

QByteArray randomRust(std::mt19937& rng, int pieces) {
    QByteArray text;
    for (int i = 0; i < pieces; ++i)
        text += kPieces[std::uniform_int_distribution<int>(0, std::size(kPieces) - 1)(rng)];
    if (!text.isEmpty() && std::uniform_int_distribution<int>(0, 3)(rng) == 0) text.chop(1);
    return text;
}

TEST(SemanticProcess, UnifiedOutputOfSemanticResultsApplies) {
    std::mt19937 rng(1221);
    int semanticResults = 0;
    for (int round = 0; round < 60; ++round) {
        const QByteArray left = randomRust(rng, std::uniform_int_distribution<int>(0, 8)(rng));
        const QByteArray right = randomRust(rng, std::uniform_int_distribution<int>(0, 8)(rng));
        TempDir t;
        t.write(u"a.rs"_s, left);
        t.write(u"b.rs"_s, right);
        const Outcome diff = compare(t, {u"--algo"_s, u"semantic"_s});
        ASSERT_EQ(diff.code, 0) << diff.err.constData();
        const std::string context = "round " + std::to_string(round) + "\n--- left\n" +
                                    left.toStdString() + "--- right\n" + right.toStdString() +
                                    "--- patch\n" + diff.out.toStdString();
        if (compare(t, {u"--algo"_s, u"semantic"_s, u"--format"_s, u"json"_s}).out.contains("null,\n    \"rightLine\": null"))
            ++semanticResults; // a header row: the semantic path made the result

        if (!diff.out.contains("@@"))
            continue; // nothing that differs semantically: only the two header lines

        t.write(u"p/a.rs"_s, left);
        const Outcome patched = run(u"patch"_s, {u"--fuzz=0"_s, u"--batch"_s, u"--quiet"_s, u"a.rs"_s},
                                    t.filePath(u"p"_s), diff.out);
        EXPECT_EQ(patched.code, 0) << context << patched.out.constData() << patched.err.constData();

        QByteArray forGit = diff.out;
        forGit.replace("--- a.rs\n+++ b.rs\n", "--- a/a.rs\n+++ b/a.rs\n");
        t.write(u"g/a.rs"_s, left);
        const Outcome applied = run(u"git"_s, {u"apply"_s, u"--whitespace=nowarn"_s, u"-"_s},
                                    t.filePath(u"g"_s), forGit);
        EXPECT_EQ(applied.code, 0) << context << applied.err.constData();
    }
    EXPECT_GT(semanticResults, 30) << "the inputs do not reach the semantic path";
}

TEST(SemanticProcess, SharedAndOneSidedLinesAreWrittenOnce) {
    // Two declarations on one right line (f's end and all of g), and a blank
    // line that moves from before f to after it.
    TempDir t;
    const QByteArray left = "\nfn f() {\n}\n";
    const QByteArray right = "fn f() {\n    x();\n} fn g() {}\n\n";
    t.write(u"a.rs"_s, left);
    t.write(u"b.rs"_s, right);
    const Outcome diff = compare(t, {u"--algo"_s, u"semantic"_s});
    ASSERT_EQ(diff.code, 0);
    EXPECT_EQ(diff.out.count("} fn g() {}"), 1) << diff.out.constData();
    t.write(u"p/a.rs"_s, left);
    const Outcome patched =
        run(u"patch"_s, {u"--fuzz=0"_s, u"--batch"_s, u"--quiet"_s, u"a.rs"_s}, t.filePath(u"p"_s), diff.out);
    EXPECT_EQ(patched.code, 0) << diff.out.constData() << patched.err.constData();
    EXPECT_EQ(readAll(t.filePath(u"p/a.rs"_s)), right) << diff.out.constData();
}

} // namespace
