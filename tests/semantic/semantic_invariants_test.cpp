// Semantic results of real parses: declarations that share a line, the row
// invariants on small pairs and on mutated real files of several languages,
// and the unified patch of every such result applied strictly.

#include "diff/language.h"
#include "frontends/front_ends.h"
#include "row_invariants.h"
#include "semantic/semantic_diff.h"
#include "semantic/semantic_rows.h"
#include "semantic_test_support.h"
#include "text/export/text_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <random>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::applyUnifiedPatchStrictly;
using testing::rowInvariantFaults;
using testing::rowTexts;

DiffOptions movesDetected(bool on) {
    DiffOptions options;
    options.detectMoves = on;
    return options;
}

QString describe(const DiffRows& rows) {
    return rowTexts(rows).join(u'\n');
}

// The semantic result of two texts, checked: the row invariants hold and the
// unified patch turns the left text into the right one. nullopt when a side
// does not parse.
std::optional<DiffRows> checkedDiff(const QString& leftText, const QString& rightText,
                                    const QString& language, bool detectMoves = true,
                                    const std::string& context = {}) {
    const QStringList left = leftText.split(u'\n');
    const QStringList right = rightText.split(u'\n');
    std::optional<DiffRows> rows = semanticDiff(left, right, language, movesDetected(detectMoves));
    if (!rows)
        return rows;
    // The rows of the two sides parsed apart, every field of every row: the
    // function bodies that both sides share are parsed once, which must
    // change nothing.
    const std::optional<UsirNode> leftTree = parseSource(language, leftText);
    const std::optional<UsirNode> rightTree = parseSource(language, rightText);
    EXPECT_TRUE(leftTree && rightTree &&
                *rows == diffUsirTrees(left, right, language, *leftTree, movesDetected(detectMoves),
                                       language, *rightTree))
        << context;
    const QStringList faults = rowInvariantFaults(*rows, left, right, language, language);
    EXPECT_TRUE(faults.isEmpty()) << context << "\n"
                                  << faults.join(u'\n').toStdString() << "\n"
                                  << (rows->size() < 200 ? describe(*rows).toStdString() : "");
    const QString patch = buildUnifiedPatch(*rows, u"a"_s, u"b"_s);
    const std::optional<QString> applied = applyUnifiedPatchStrictly(leftText, patch);
    EXPECT_TRUE(applied) << context << "\n" << patch.left(4000).toStdString();
    if (applied) {
        EXPECT_TRUE(*applied == rightText) << context << "\n" << patch.left(4000).toStdString();
    }
    return rows;
}

bool anyChange(const DiffRows& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const DiffLine& r) { return r.status != DiffStatus::same; });
}

// The strict applier the tests rely on: it takes a patch only where its
// headers say, and refuses what patch would take with an offset or fuzz.
TEST(SemanticInvariants, TheStrictApplierRefusesOffsetsAndWrongContext) {
    const QString text = u"a\nb\nc\n"_s;
    EXPECT_EQ(applyUnifiedPatchStrictly(text, u"--- x\n+++ y\n@@ -2,1 +2,2 @@\n b\n+B\n"_s),
              u"a\nb\nB\nc\n"_s);
    EXPECT_EQ(applyUnifiedPatchStrictly(text, u"--- x\n+++ y\n@@ -3,1 +3,1 @@\n-c\n+c\n\\ No "
                                              u"newline at end of file\n"_s),
              u"a\nb\nc"_s);
    EXPECT_FALSE(applyUnifiedPatchStrictly(text, u"--- x\n+++ y\n@@ -1,1 +1,2 @@\n b\n+B\n"_s));
    EXPECT_FALSE(applyUnifiedPatchStrictly(text, u"--- x\n+++ y\n@@ -2,1 +3,2 @@\n b\n+B\n"_s));
    EXPECT_FALSE(applyUnifiedPatchStrictly(text, u"--- x\n+++ y\n@@ -2,1 +2,2 @@\n X\n+B\n"_s));
    EXPECT_FALSE(applyUnifiedPatchStrictly(text, u"--- x\n+++ y\n@@ -2,2 +2,2 @@\n b\n+B\n"_s));
}

// ---- Declarations on one line ------------------------------------------------

struct SharedLineCase {
    const char* language;
    const char* prefix; // lines before the shared one
    const char* shared; // two declarations, the second one's body says %1
};

const SharedLineCase kSharedLine[] = {
    {"c", "", "int f(void) { return 1; } int g(void) { return %1; }"},
    {"cpp", "", "int f() { return 1; } int g() { return %1; }"},
    {"java", "", "class A { int f() { return 1; } } class B { int g() { return %1; } }"},
    {"javascript", "", "function f() { return 1; } function g() { return %1; }"},
    {"typescript", "", "function f(): number { return 1; } function g(): number { return %1; }"},
    {"go", "package main\n\n", "func f() int { return 1 }; func g() int { return %1 }"},
    {"rust", "", "fn f() -> i32 { 1 } fn g() -> i32 { %1 }"},
};

QString sharedLineText(const SharedLineCase& c, int value, const char* after = "\n") {
    return QString::fromUtf8(c.prefix) + QString::fromUtf8(c.shared).arg(value) +
           QString::fromUtf8(after);
}

TEST(SemanticSharedLines, AChangeInTheSecondDeclarationOfALineShows) {
    for (const SharedLineCase& c : kSharedLine) {
        const QString language = QString::fromUtf8(c.language);
        if (!frontends::hasFrontEnd(language))
            continue;
        const QString left = sharedLineText(c, 2);
        const std::optional<DiffRows> changed =
            checkedDiff(left, sharedLineText(c, 3), language, true, c.language);
        ASSERT_TRUE(changed) << c.language;
        // The shared line is one row, and a change.
        const int line = int(QString::fromUtf8(c.prefix).count(u'\n')) + 1;
        const auto onLine = [&](const DiffLine& r) { return r.rightLine == line; };
        EXPECT_EQ(std::count_if(changed->begin(), changed->end(), onLine), 1) << c.language;
        const auto row = std::find_if(changed->begin(), changed->end(), onLine);
        EXPECT_TRUE(row != changed->end() && row->status == DiffStatus::modified &&
                    row->leftLine == line)
            << c.language << "\n"
            << describe(*changed).toStdString();
        // The near miss: the same text on both sides is no change.
        const std::optional<DiffRows> equal = checkedDiff(left, left, language, true, c.language);
        ASSERT_TRUE(equal);
        EXPECT_FALSE(anyChange(*equal)) << c.language << "\n" << describe(*equal).toStdString();
    }
}

TEST(SemanticSharedLines, ADeclarationAddedOnAPairsLineIsLaidOutOnce) {
    // Right line 3 holds the end of f and all of a new g; left line 1 the end
    // of h and the start of a removed k.
    const QString left = u"fn h() {\n} fn k() {\n}\nfn f() {\n}\n"_s;
    const QString right = u"fn h() {\n}\nfn f() {\n} fn g() {}\n"_s;
    const std::optional<DiffRows> rows = checkedDiff(left, right, u"rust"_s, false);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(anyChange(*rows));
}

// ---- Small pairs that reach each layout path ----------------------------------

TEST(SemanticInvariants, HoldOnPairsThatReachEveryLayoutPath) {
    struct Case {
        const char* name;
        const char* language;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"swapped functions", "rust", "fn f() {\n    a();\n}\nfn g() {\n    b();\n}\n",
         "fn g() {\n    b();\n}\nfn f() {\n    a();\n}\n"},
        {"loop rewritten as while", "rust",
         "fn run() {\n    loop {\n        if done {\n            break;\n        }\n"
         "        step();\n    }\n}\n",
         "fn run() {\n    while !done {\n        step();\n    }\n}\n"},
        {"comment changed inside a function", "c",
         "int f(void) {\n    return 1; /* one */\n    // old\n}\n",
         "int f(void) {\n    return 1; /* one */\n    // new\n}\n"},
        {"re-indented", "python", "def f():\n    return 1\n", "def f():\n        return 1\n"},
        {"blank line added inside", "java", "class A {\n    int f() { return 1; }\n}\n",
         "class A {\n\n    int f() { return 1; }\n}\n"},
        {"removed, added and a gap", "go", "package main\n\nfunc a() {}\n\n// note\nfunc b() {}\n",
         "package main\n\nfunc c() {\n}\n\nfunc b() {}\nvar x = 1\n"},
        {"no final line end", "rust", "fn f() {}\nfn g() {}", "fn g() {}\nfn f() {}"},
        {"empty left", "rust", "", "fn f() {}\n"},
        {"empty right", "rust", "fn f() {}\n", ""},
        {"no declarations", "python", "# a\n# b\n", "# b\n# c\n"},
    };
    for (const Case& c : cases) {
        for (const bool moves : {true, false})
            EXPECT_TRUE(checkedDiff(QString::fromUtf8(c.left), QString::fromUtf8(c.right),
                                    QString::fromUtf8(c.language), moves, c.name))
                << c.name;
    }
}

// ---- Mutated real files ----------------------------------------------------------

// A few edits of the kinds people make: a line changed, a line or a run of
// lines deleted, a run moved elsewhere, a line duplicated, a blank line
// added, a line re-indented, two lines joined.
QString mutate(const QString& text, std::mt19937& rng) {
    QStringList lines = text.split(u'\n');
    const auto pick = [&](qsizetype n) {
        return n <= 0 ? qsizetype(0) : std::uniform_int_distribution<qsizetype>(0, n - 1)(rng);
    };
    const int edits = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int e = 0; e < edits && lines.size() > 2; ++e) {
        const qsizetype at = pick(lines.size());
        switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
        case 0:
            lines[at] += u" x"_s;
            break;
        case 1:
            lines[at].replace(u'1', u'2');
            lines[at].replace(u'e', u'a');
            break;
        case 2:
            lines.remove(at, std::min<qsizetype>(pick(12) + 1, lines.size() - at));
            break;
        case 3: {
            const qsizetype length = std::min<qsizetype>(pick(30) + 1, lines.size() - at);
            const QStringList block = lines.mid(at, length);
            lines.remove(at, length);
            const qsizetype to = pick(lines.size() + 1);
            for (qsizetype k = 0; k < block.size(); ++k)
                lines.insert(to + k, block[k]);
            break;
        }
        case 4:
            lines.insert(at, lines[at]);
            break;
        case 5:
            lines.insert(at, QString());
            break;
        case 6:
            lines[at].prepend(u"    "_s);
            break;
        case 7: // two lines joined: declarations come to share a line
            if (at + 1 < lines.size()) {
                lines[at] += u' ' + lines[at + 1].trimmed();
                lines.remove(at + 1);
            }
            break;
        }
    }
    return lines.join(u'\n');
}

struct RealFile {
    QString language;
    QString text;
    QString name;
};

std::optional<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

QByteArray unzipped(const QString& zip, const QString& member) {
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-p"_s, zip, member});
    if (!unzip.waitForFinished(20000) || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}

std::vector<RealFile> realFiles() {
    std::vector<RealFile> files;
    const auto add = [&](const QString& language, const QString& path) {
        if (const std::optional<QString> text = readText(path))
            files.push_back({language, *text, path});
    };
    for (const char* name : {"stl_tree.h", "basic_string.h", "stl_vector.h", "shared_ptr_base.h"})
        add(u"cpp"_s, u"/usr/include/c++/12/bits/"_s + QString::fromUtf8(name));
    for (const char* name : {"zlib.h", "stdio.h", "string.h", "expat.h", "argp.h"})
        add(u"c"_s, u"/usr/include/"_s + QString::fromUtf8(name));
    for (const char* name : {"argparse.py", "textwrap.py", "json/decoder.py", "dataclasses.py"})
        add(u"python"_s, u"/usr/lib/python3.11/"_s + QString::fromUtf8(name));
    for (const char* name : {"itertools-0.10.3/src/lib.rs", "cfg-if-1.0.0/src/lib.rs"})
        add(u"rust"_s, u"/usr/share/cargo/registry/"_s + QString::fromUtf8(name));
    for (const QString& zip : {u"/usr/lib/jvm/java-17-openjdk-amd64/lib/src.zip"_s,
                               u"/usr/lib/jvm/temurin-25-jdk-amd64/lib/src.zip"_s}) {
        if (!QFileInfo::exists(zip))
            continue;
        for (const char* name :
             {"java.base/java/util/ArrayList.java", "java.base/java/util/Optional.java",
              "java.base/java/lang/Integer.java"}) {
            const QByteArray bytes = unzipped(zip, QString::fromUtf8(name));
            if (!bytes.isEmpty())
                files.push_back({u"java"_s, QString::fromUtf8(bytes), QString::fromUtf8(name)});
        }
        break;
    }
    return files;
}

// KESTRANY_SOAK_FILES (paths separated by ":") and KESTRANY_SOAK_ROUNDS widen
// the run by hand; the language follows each file's extension.
TEST(SemanticInvariants, HoldOnMutatedRealFiles) {
    std::vector<RealFile> files = realFiles();
    const int rounds = 6 + qEnvironmentVariableIntValue("KESTRANY_SOAK_ROUNDS");
    for (const QString& path :
         qEnvironmentVariable("KESTRANY_SOAK_FILES").split(u':', Qt::SkipEmptyParts)) {
        const std::optional<QString> language = languageForPath(path);
        const std::optional<QString> text = readText(path);
        if (language && text)
            files.push_back({*language, *text, path});
    }
    if (files.empty())
        GTEST_SKIP() << "no real source files on this system";
    std::mt19937 rng(2718);
    int semanticResults = 0;
    for (const RealFile& file : files) {
        if (!frontends::hasFrontEnd(file.language))
            continue;
        for (int round = 0; round < rounds; ++round) {
            const QString right = mutate(file.text, rng);
            const std::string context = file.name.toStdString() + " round " + std::to_string(round);
            if (checkedDiff(file.text, right, file.language, round % 3 != 2, context))
                ++semanticResults;
            if (::testing::Test::HasFailure())
                return; // one broken pair says enough
        }
    }
    EXPECT_GT(semanticResults, 0);
}

} // namespace
} // namespace kestrany
