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

// The code stays -1 when the program did not start or crashed, so a check for 0, 1 or 2 also fails
// when a needed tool such as patch is not installed.
struct Outcome {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end in the given folder, feeding it input on standard input, and collects
// its exit code and both output streams separately.
Outcome run(const QString& program, const QStringList& args, const QString& cwd,
            const QByteArray& input = {}) {
    QProcess process;
    process.setWorkingDirectory(cwd);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    // Programs that read standard input to its end, as patch and git apply do here, would wait
    // until the timeout if the channel stayed open.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// The files are passed by bare name with the temp folder as working directory, so the patch
// headers read "--- a.rs" and "+++ b.rs" whatever the folder is called. The header rewriting for
// git and the exact output checks depend on that.
Outcome compare(const TempDir& t, const QStringList& extra, const QString& extension = u"rs"_s) {
    return run(
        QStringLiteral(KESTRANY_BINARY_PATH),
        QStringList{u"--headless"_s, u"compare"_s, u"a."_s + extension, u"b."_s + extension} +
            extra,
        t.path());
}

// The semantic unified output of left against right, applied to a copy of
// left by patch --fuzz=0 and by git apply: both must give right byte for byte.
// Returns the patch.
QByteArray expectPatchGivesRight(const QByteArray& left, const QByteArray& right,
                                 const QString& extension, const std::string& context) {
    TempDir t;
    t.write(u"a."_s + extension, left);
    t.write(u"b."_s + extension, right);
    // Without --exit-code a run that finds differences still returns 0, so any other code here is
    // a real failure.
    const Outcome diff = compare(t, {u"--algo"_s, u"semantic"_s}, extension);
    EXPECT_EQ(diff.code, 0) << context << diff.err.constData();
    const std::string all = context + "\n--- patch\n" + diff.out.toStdString();
    // Each tool gets its own fresh copy of left, in p for patch and in g for git, so that neither
    // sees a file the other has already changed.
    t.write(u"p/a."_s + extension, left);
    const Outcome patched =
        run(u"patch"_s, {u"--fuzz=0"_s, u"--batch"_s, u"--quiet"_s, u"a."_s + extension},
            t.filePath(u"p"_s), diff.out);
    EXPECT_EQ(patched.code, 0) << all << patched.out.constData() << patched.err.constData();
    EXPECT_TRUE(readAll(t.filePath(u"p/a."_s + extension)) == right) << all;

    // git apply strips one leading folder from the header names by default, so a/ and b/ are put
    // in front. The new name also becomes a.rs instead of b.rs, because the file to be changed in
    // g is a.rs and both names must point to it. The patch tool needs none of this, as it is told
    // the file name on its command line.
    QByteArray forGit = diff.out;
    const QByteArray ext = extension.toUtf8();
    forGit.replace("--- a." + ext + "\n+++ b." + ext + "\n",
                   "--- a/a." + ext + "\n+++ b/a." + ext + "\n");
    t.write(u"g/a."_s + extension, left);
    const Outcome applied =
        run(u"git"_s, {u"apply"_s, u"--whitespace=nowarn"_s, u"-"_s}, t.filePath(u"g"_s), forGit);
    EXPECT_EQ(applied.code, 0) << all << applied.err.constData();
    EXPECT_TRUE(readAll(t.filePath(u"g/a."_s + extension)) == right) << all;
    return diff.out;
}

TEST(SemanticProcess, AnEquivalentLoopIsNoChangeOnlyForTheSemanticAlgorithm) {
    TempDir t;
    t.write(u"a.rs"_s, "fn run(done: bool) {\n    loop {\n        if done {\n            break;\n"
                       "        }\n        step();\n    }\n}\n");
    t.write(u"b.rs"_s, "fn run(done: bool) {\n    while !done {\n        step();\n    }\n}\n");
    const Outcome semantic = compare(t, {u"--algo"_s, u"semantic"_s, u"--exit-code"_s});
    EXPECT_EQ(semantic.code, 0) << semantic.out.constData() << semantic.err.constData();
    // The same pair under a line-based algorithm must report a difference, which shows that the 0
    // above comes from matching the loops and not from the inputs.
    EXPECT_EQ(compare(t, {u"--algo"_s, u"histogram"_s, u"--exit-code"_s}).code, 1);
    // No change, yet the lines differ: the unified output still is the patch
    // that turns one file into the other.
    EXPECT_TRUE(semantic.out.contains("-    loop {\n")) << semantic.out.constData();
    const Outcome json = compare(t, {u"--algo"_s, u"semantic"_s, u"--format"_s, u"json"_s});
    // Every match of the longer text is also a match of the shorter one, so equal counts mean that
    // no row has a status other than "same".
    EXPECT_EQ(json.out.count("\"status\": \"same\""), json.out.count("\"status\""));
}

TEST(SemanticProcess, UnifiedOutputGivesTheRightFileForEveryKindOfEqualLine) {
    struct Case {
        const char* name;
        const char* extension;
        const char* left;
        const char* right;
    };
    // The first four pairs differ in a loop's form, a comment, indentation or a blank line; the
    // last two move whole declarations or change one of two that share a line. In each case the
    // patch must still carry the exact text of the right file.
    const Case cases[] = {
        {"loop rewritten as while", "rs",
         "fn run() {\n    loop {\n        if done {\n            break;\n        }\n"
         "        step();\n    }\n}\n",
         "fn run() {\n    while !done {\n        step();\n    }\n}\n"},
        {"comment changed inside a function", "c",
         "int f(void) {\n    int x = 1; // one\n    return x;\n}\n",
         "int f(void) {\n    int x = 1; // the one\n    return x;\n}\n"},
        {"re-indented", "py", "def f(x):\n    if x:\n        return 1\n    return 2\n",
         "def f(x):\n  if x:\n    return 1\n  return 2\n"},
        {"blank line added", "java", "class A {\n    int f() { return 1; }\n}\n",
         "class A {\n\n    int f() { return 1; }\n}\n"},
        {"moved declarations", "go",
         "package main\n\nfunc a() {\n\tx()\n}\n\nfunc b() {\n\ty()\n}\n",
         "package main\n\nfunc b() {\n\ty()\n}\n\nfunc a() {\n\tx()\n}\n"},
        {"second declaration of a line changed", "js",
         "function f() { return 1; } function g() { return 2; }\n",
         "function f() { return 1; } function g() { return 3; }\n"},
    };
    for (const Case& c : cases) {
        const QByteArray patch =
            expectPatchGivesRight(c.left, c.right, QString::fromUtf8(c.extension), c.name);
        // Each pair differs in its text, so the patch must hold at least one hunk, even where the
        // declarations are equivalent.
        EXPECT_TRUE(patch.contains("@@")) << c.name;
    }
}

// Real source files of several languages, where the system has them, with a
// few lines changed, deleted, duplicated and moved.
TEST(SemanticProcess, UnifiedOutputOfMutatedRealFilesApplies) {
    const char* const paths[] = {
        "/usr/include/c++/12/bits/stl_tree.h",
        "/usr/include/c++/12/bits/basic_string.h",
        "/usr/include/zlib.h",
        "/usr/lib/python3.11/textwrap.py",
        "/usr/share/cargo/registry/cfg-if-1.0.0/src/lib.rs",
    };
    // name, text: the files above and a Java class from the JDK's sources.
    std::vector<std::pair<QString, QByteArray>> files;
    for (const char* path : paths)
        files.emplace_back(QString::fromUtf8(path), readAll(QString::fromUtf8(path)));
    // The first archive that yields the class is used and the rest are left alone. A missing unzip
    // gives -1 and a missing archive a nonzero code, and both just move on to the next.
    for (const QString& zip : {u"/usr/lib/jvm/java-17-openjdk-amd64/lib/src.zip"_s,
                               u"/usr/lib/jvm/temurin-25-jdk-amd64/lib/src.zip"_s}) {
        const Outcome unzip =
            run(u"unzip"_s, {u"-p"_s, zip, u"java.base/java/util/ArrayList.java"_s}, u"/"_s);
        if (unzip.code != 0 || unzip.out.isEmpty())
            continue;
        files.emplace_back(u"ArrayList.java"_s, unzip.out);
        break;
    }
    // The fixed seed repeats the same edits on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(808);
    int tried = 0;
    for (const auto& [path, text] : files) {
        if (text.isEmpty())
            continue;
        QList<QByteArray> lines = text.split('\n');
        // Each pass makes one kind of edit, on top of those before it. The size is checked again
        // each time because the deletion shortens the list.
        for (int edit = 0; edit < 5 && lines.size() > 40; ++edit) {
            // The upper bound leaves room for the 20-line block of the last edit and keeps the
            // final element out of it. With 41 elements, at is at most 20 and the block ends at
            // index 39. For a text that ends in a newline, element 40 is the empty piece after it,
            // so the file keeps its final newline.
            const auto at = std::uniform_int_distribution<qsizetype>(0, lines.size() - 21)(rng);
            switch (edit) {
            case 0:
                lines[at] += " x";
                break;
            case 1:
                lines.remove(at, 3);
                break;
            case 2:
                lines.insert(at, lines[at]);
                break;
            case 3:
                lines[at].prepend("    ");
                break;
            case 4: {
                // The block is copied before it is removed, then put back at indexes 0 to 19 in
                // ascending order, so it lands at the top of the file with its own order intact.
                const QList<QByteArray> block = lines.mid(at, 20);
                lines.remove(at, 20);
                for (qsizetype k = 0; k < block.size(); ++k)
                    lines.insert(k, block[k]);
                break;
            }
            }
        }
        // The last dot decides, so the version number in the cfg-if folder does no harm and its
        // file gives "rs". Headers under a c++ folder are renamed to hpp, while zlib.h keeps h.
        QString extension = path.section(u'.', -1);
        if (extension == u"h"_s && path.contains(u"c++"_s))
            extension = u"hpp"_s;
        expectPatchGivesRight(text, lines.join('\n'), extension, path.toStdString());
        ++tried;
    }
    // With no file to work on the loop has checked nothing, so the test reports itself as skipped
    // instead of passed.
    if (tried == 0)
        GTEST_SKIP() << "no real source files on this system";
}

TEST(SemanticProcess, SwappedFunctionsShowAsMovedRows) {
    TempDir t;
    t.write(u"a.rs"_s, "fn f() {\n    a();\n}\n\nfn g() {\n    b();\n}\n");
    t.write(u"b.rs"_s, "fn g() {\n    b();\n}\n\nfn f() {\n    a();\n}\n");
    const Outcome json = compare(t, {u"--algo"_s, u"semantic"_s, u"--format"_s, u"json"_s});
    ASSERT_EQ(json.code, 0) << json.err.constData();
    EXPECT_EQ(json.out.count("\"status\": \"moved\""), 6) << json.out.constData();
    // A move treated as a deletion in one place and an insertion in the other would show up in
    // these two counts.
    EXPECT_EQ(json.out.count("\"status\": \"added\""), 0);
    EXPECT_EQ(json.out.count("\"status\": \"removed\""), 0);
}

TEST(SemanticProcess, AChangedParameterTypeIsADifference) {
    TempDir t;
    t.write(u"a.rs"_s, "fn f(a: i32) {\n    g(a);\n}\n");
    t.write(u"b.rs"_s, "fn f(a: i64) {\n    g(a);\n}\n");
    const Outcome r = compare(t, {u"--algo"_s, u"semantic"_s, u"--exit-code"_s});
    EXPECT_EQ(r.code, 1) << r.out.constData();
    // One line is replaced and two are context, which makes three lines on each side of the hunk
    // header. A context line starts with a space before its own indentation, hence five spaces
    // before g(a).
    EXPECT_EQ(r.out, QByteArray("--- a.rs\n+++ b.rs\n@@ -1,3 +1,3 @@\n-fn f(a: i32) {\n"
                                "+fn f(a: i64) {\n     g(a);\n }\n"));
}

TEST(SemanticProcess, AStringThatHoldsACommentMarkerIsText) {
    TempDir t;
    t.write(u"a.rs"_s, "const URL: &str = \"http://a\";\nfn f() {}\n");
    t.write(u"b.rs"_s, "const URL: &str = \"http://b\";\nfn f() {}\n");
    // If the // inside the string were taken for the start of a comment, both lines would shrink
    // to the same text before it and the result would be 0.
    EXPECT_EQ(compare(t, {u"--algo"_s, u"semantic"_s, u"--exit-code"_s}).code, 1);
}

TEST(SemanticProcess, ALineInsideAMultiLineStringIsTextWhateverItStartsWith) {
    // A Go raw string: its "// b" line is part of the value, so dropping it is
    // a change; the near miss, the same line after the string has closed, is
    // a comment and dropping it is none.
    struct Case {
        const char* left;
        const char* right;
        // The expected exit code under --exit-code: 1 for a difference, 0 for none.
        int code;
    };
    const Case cases[] = {
        {"package p\n\nfunc f() string {\n\treturn `a\n// b\nc`\n}\n",
         "package p\n\nfunc f() string {\n\treturn `a\nc`\n}\n", 1},
        {"package p\n\nfunc f() string {\n\treturn `a\nc`\n// b\n}\n",
         "package p\n\nfunc f() string {\n\treturn `a\nc`\n}\n", 0},
    };
    for (const Case& c : cases) {
        TempDir t;
        t.write(u"a.go"_s, c.left);
        t.write(u"b.go"_s, c.right);
        const Outcome r = compare(t, {u"--algo"_s, u"semantic"_s, u"--exit-code"_s}, u"go"_s);
        EXPECT_EQ(r.code, c.code) << c.left << r.out.constData() << r.err.constData();
        if (c.code == 1) {
            EXPECT_TRUE(r.out.contains("\n-// b\n")) << r.out.constData();
        }
    }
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

// Joins randomly picked pieces, possibly the same one several times, so declarations can be
// duplicated. One piece is a lone closing brace, so some texts are not valid Rust, and zero pieces
// give an empty file.
QByteArray randomRust(std::mt19937& rng, int pieces) {
    QByteArray text;
    for (int i = 0; i < pieces; ++i)
        text += kPieces[std::uniform_int_distribution<int>(0, std::size(kPieces) - 1)(rng)];
    // About one nonempty text in four loses its last newline, so the patches must also cope with a
    // file whose last line is unterminated.
    if (!text.isEmpty() && std::uniform_int_distribution<int>(0, 3)(rng) == 0)
        text.chop(1);
    return text;
}

TEST(SemanticProcess, UnifiedOutputOfSemanticResultsApplies) {
    std::mt19937 rng(1221);
    int semanticResults = 0;
    for (int round = 0; round < 60; ++round) {
        // Left and right are drawn independently, with zero to eight pieces each, so either may be
        // empty. Both use the one generator in a fixed order, so adding or removing a draw changes
        // all later rounds.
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
        // The same pair is compared again as JSON, looking for a row with neither a left nor a
        // right line number. The text searched for includes the line break and indentation, so it
        // depends on the layout of the JSON output.
        if (compare(t, {u"--algo"_s, u"semantic"_s, u"--format"_s, u"json"_s})
                .out.contains("null,\n    \"rightLine\": null"))
            ++semanticResults; // a header row: the semantic path made the result

        if (!diff.out.contains("@@"))
            continue; // nothing that differs semantically: only the two header lines

        t.write(u"p/a.rs"_s, left);
        const Outcome patched =
            run(u"patch"_s, {u"--fuzz=0"_s, u"--batch"_s, u"--quiet"_s, u"a.rs"_s},
                t.filePath(u"p"_s), diff.out);
        EXPECT_EQ(patched.code, 0) << context << patched.out.constData() << patched.err.constData();
        EXPECT_TRUE(readAll(t.filePath(u"p/a.rs"_s)) == right) << context;

        // The header names are changed for the same reason as in expectPatchGivesRight: git drops
        // the first folder, and both names must lead to a.rs.
        QByteArray forGit = diff.out;
        forGit.replace("--- a.rs\n+++ b.rs\n", "--- a/a.rs\n+++ b/a.rs\n");
        t.write(u"g/a.rs"_s, left);
        const Outcome applied = run(u"git"_s, {u"apply"_s, u"--whitespace=nowarn"_s, u"-"_s},
                                    t.filePath(u"g"_s), forGit);
        EXPECT_EQ(applied.code, 0) << context << applied.err.constData();
        EXPECT_TRUE(readAll(t.filePath(u"g/a.rs"_s)) == right) << context;
    }
    // At least 31 of the 60 rounds must have a header row. Rounds whose output holds no hunk count
    // too, since the counter is raised before they are passed over.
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
    // The line belongs to the end of f and to g at once, so output written separately for each
    // declaration would hold it twice.
    EXPECT_EQ(diff.out.count("} fn g() {}"), 1) << diff.out.constData();
    t.write(u"p/a.rs"_s, left);
    const Outcome patched = run(u"patch"_s, {u"--fuzz=0"_s, u"--batch"_s, u"--quiet"_s, u"a.rs"_s},
                                t.filePath(u"p"_s), diff.out);
    EXPECT_EQ(patched.code, 0) << diff.out.constData() << patched.err.constData();
    // Comparing the whole patched file also catches a misplaced blank line: it has to vanish from
    // the top and appear after the shared line at the end.
    EXPECT_EQ(readAll(t.filePath(u"p/a.rs"_s)), right) << diff.out.constData();
}

} // namespace
