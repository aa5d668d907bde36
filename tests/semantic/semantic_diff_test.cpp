#include "diff/line_diff.h"
#include "frontends/front_ends.h"
#include "frontends/source_parser.h"
#include "row_invariants.h"
#include "semantic/semantic_diff.h"
#include "semantic/semantic_rows.h"
#include "semantic_test_support.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::lines;
using testing::rowTexts;

DiffOptions semantic(std::optional<QString> language = u"rust"_s) {
    DiffOptions options;
    options.diffAlgorithm = DiffAlgorithm::semantic;
    options.language = std::move(language);
    return options;
}

// The driver's rows of a Rust pair, which must keep the invariants of every
// semantic result.
DiffRows checkedDiff(const QStringList& left, const QStringList& right,
                     const DiffOptions& options) {
    DiffRows rows = computeDiff(left, right, options);
    const QStringList faults = testing::rowInvariantFaults(rows, left, right, u"rust"_s, u"rust"_s);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString() << "\n"
                                  << rowTexts(rows).join(u'\n').toStdString();
    return rows;
}

DiffOptions myers() {
    DiffOptions options;
    options.diffAlgorithm = DiffAlgorithm::myers;
    return options;
}

bool hasHeader(const DiffRows& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const DiffLine& r) { return r.isHeader; });
}

bool allSame(const DiffRows& rows) {
    return std::all_of(rows.begin(), rows.end(),
                       [](const DiffLine& r) { return r.status == DiffStatus::same; });
}

// A body nested `depth` blocks deep.
QString nested(int depth) {
    return u"fn f() {\n"_s + u"{"_s.repeated(depth) + u"x();"_s + u"}"_s.repeated(depth) + u"\n}"_s;
}

// A body the front end gives up on: every guard nests the rest one level deeper.
QStringList unparsable() {
    return (u"fn f() {\n"_s + u"if !a { return; }\n"_s.repeated(frontends::kMaxNestingDepth + 5) +
            u"x();\n}"_s)
        .split(u'\n');
}

const QStringList kLoop = lines("fn run() {\n    loop {\n        if done {\n            break;\n"
                                "        }\n        step();\n    }\n}");
const QStringList kWhile = lines("fn run() {\n    while !done {\n        step();\n    }\n}");

TEST(SemanticDiff, EquivalentLoopsCompareSameThroughTheDriver) {
    const DiffRows rows = checkedDiff(kLoop, kWhile, semantic());
    ASSERT_TRUE(hasHeader(rows));
    EXPECT_TRUE(allSame(rows)) << rowTexts(rows).join(u'\n').toStdString();
    EXPECT_EQ(rowTexts(rows).first(), u"[same run fn loop→while,loop-break→while] #1"_s);
    EXPECT_FALSE(allSame(computeDiff(kLoop, kWhile)));
}

TEST(SemanticDiff, ForLoopsShowTheirLabelOnlyWhereTheyMadeTwoTextsEqual) {
    // A loop against a while on true: the rewrite made them equal, and the
    // header says so.
    const DiffRows rewritten =
        checkedDiff(lines("fn f() {\n    loop {\n        step();\n    }\n}"),
                    lines("fn f() {\n    while true {\n        step();\n    }\n}"), semantic());
    EXPECT_EQ(rowTexts(rewritten).first(), u"[same f fn loop→while] #1"_s);
    // A for loop on both sides, only laid out anew: no rule made them equal.
    const DiffRows rows =
        checkedDiff(lines("fn f() {\n    for x in xs { g(x); }\n}"),
                    lines("fn f() {\n    for x in xs {\n        g(x);\n    }\n}"), semantic());
    EXPECT_EQ(rowTexts(rows).first(), u"[same f fn] #1"_s);
    // Two byte-identical files claim no rule either.
    const DiffRows identical =
        checkedDiff(lines("fn f() {\n    for x in xs { g(x); }\n}"),
                    lines("fn f() {\n    for x in xs { g(x); }\n}"), semantic());
    EXPECT_EQ(rowTexts(identical).first(), u"[same f fn] #1"_s);
    // The loop's pattern is part of the loop: another name is another program.
    const DiffRows renamed =
        checkedDiff(lines("fn f() {\n    for x in xs { g(x); }\n}"),
                    lines("fn f() {\n    for y in xs { g(x); }\n}"), semantic());
    EXPECT_EQ(rowTexts(renamed).first(), u"[modified f fn] #1"_s);
}

// Two declarations whose trees differ are shown as the same only when their
// texts differ in layout and comments alone. What the words do not show still
// counts: white space inside a string literal, and Python's indentation.
TEST(SemanticDiff, LayoutTheWordsDoNotShowStillCounts) {
    const struct {
        const char* name;
        const char* language;
        const char* left;
        const char* right;
        bool same;
    } cases[] = {
        {"literal white space", "go", "package p\n\nfunc f() {\n\tg(\"a  b\")\n}",
         "package p\n\nfunc f() {\n\tg(\"a b\")\n}", false},
        {"literal white space (java)", "java", "class A {\n  void f() {\n    g(\"a  b\");\n  }\n}",
         "class A {\n  void f() {\n    g(\"a b\");\n  }\n}", false},
        {"layout outside literals", "java", "class A {\n  void f() {\n    g(\"a  b\",  x);\n  }\n}",
         "class A {\n  void f() {\n    g(\"a  b\", x);\n  }\n}", true},
        {"a statement moved out of a block", "python",
         "def f():\n    while n:\n        if p:\n            x()\n            y()",
         "def f():\n    while n:\n        if p:\n            x()\n        y()", false},
        {"a comment changed", "python", "def f():\n    x()  # one\n    y()",
         "def f():\n    x()  # two\n    y()", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DiffRows rows =
            checkedDiff(lines(c.left), lines(c.right), semantic(QString::fromUtf8(c.language)));
        ASSERT_TRUE(hasHeader(rows));
        EXPECT_EQ(allSame(rows), c.same) << rowTexts(rows).join(u'\n').toStdString();
    }
}

TEST(SemanticDiff, AChangedSignatureIsAChange) {
    const DiffRows rows = checkedDiff(lines("fn f(a: i32) {\n    g(a);\n}"),
                                      lines("fn f(a: i64) {\n    g(a);\n}"), semantic());
    EXPECT_EQ(rowTexts(rows), QStringList({u"[modified f fn] #1"_s, u"modified 1/1 #1*"_s,
                                           u"same 2/2 #1"_s, u"same 3/3 #1"_s}));
}

TEST(SemanticDiff, FallsBackToMyersWithoutAFrontEnd) {
    const QStringList left = lines("a\nb\nc\nd");
    const QStringList right = lines("a\nc\nb\nd");
    const DiffRows fallback = computeDiff(left, right, myers());
    EXPECT_FALSE(parseSource(u"kotlin"_s, u"fun f() {}"_s));
    EXPECT_FALSE(semanticDiff(left, right, u"ruby"_s, semantic(u"ruby"_s)));
    EXPECT_EQ(computeDiff(left, right, semantic(u"ruby"_s)), fallback);
    EXPECT_EQ(computeDiff(left, right, semantic(std::nullopt)), fallback);
    // A side that does not parse falls back as well.
    EXPECT_EQ(computeDiff(unparsable(), kWhile, semantic()),
              computeDiff(unparsable(), kWhile, myers()));
}

TEST(SemanticDiff, TheRightLanguageIsHonouredOnlyWhenSemantic) {
    DiffOptions options = semantic();
    options.rightLanguage = u"ruby"_s; // not a semantic language: both sides are Rust
    const std::optional<DiffRows> rows = semanticDiff(kLoop, kWhile, u"rust"_s, options);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, *semanticDiff(kLoop, kWhile, u"rust"_s, semantic()));

    // A semantic right language parses the right side: Go text has a function
    // for the Go front end and none for Rust's.
    options.rightLanguage = u"go"_s;
    const std::optional<DiffRows> mixed =
        semanticDiff(kLoop, lines("package main\n\nfunc helper() {\n}"), u"rust"_s, options);
    if (!frontends::hasFrontEnd(u"go"_s)) {
        EXPECT_FALSE(mixed); // no Go front end in this build: the right side has no tree
        return;
    }
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(std::any_of(mixed->begin(), mixed->end(), [](const DiffLine& r) {
        return r.isHeader && r.declarationName == u"helper"_s;
    }));
}

TEST(SemanticDiff, AnchoredSegmentsCarryAbsoluteLinesAndCounterparts) {
    // Segment 2 (after the anchor on line 2/2) moves g below h.
    const QStringList left = lines("fn a() {}\n// anchor\nfn g() { x(); }\nfn h() { y(); }");
    const QStringList right = lines("fn a() {}\n// anchor\nfn h() { y(); }\nfn g() { x(); }");
    DiffOptions options = semantic();
    options.anchors = {{2, 2}};
    const DiffRows rows = checkedDiff(left, right, options);
    const QStringList texts = rowTexts(rows);
    EXPECT_TRUE(texts.contains(u"same 2/2"_s)) << texts.join(u'\n').toStdString();
    for (const DiffLine& row : rows) {
        if (row.leftLine) {
            EXPECT_EQ(*row.leftContent, left.at(*row.leftLine - 1));
        }
        if (row.rightLine) {
            EXPECT_EQ(*row.rightContent, right.at(*row.rightLine - 1));
        }
    }
    DiffLine row;
    row.leftLine = 1;
    row.rightLine = 2;
    row.leftContent = u"a"_s;
    row.rightContent = u"b"_s;
    row.counterpartLeftLine = 3;
    row.counterpartRightLine = 4;
    DiffLine shifted = row;
    shifted.leftLine = 11;
    shifted.rightLine = 22;
    shifted.counterpartLeftLine = 13;
    shifted.counterpartRightLine = 24;
    EXPECT_EQ(shiftLineNumbers(row, 10, 20), shifted);
}

TEST(SemanticDiff, RequestsReportAnUnparsableSideAsNoResult) {
    SemanticDiffRequest request{kLoop, kWhile, u"rust"_s, u"rust"_s, DiffOptions()};
    const std::optional<DiffRows> rows = runSemanticDiffRequest(request);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(allSame(*rows));
    request.rightLines = unparsable();
    EXPECT_FALSE(runSemanticDiffRequest(request));
}

// The parse runs on a stack of its own, so a caller on a small stack (a
// worker thread on macOS has 512 KiB) can diff input nested up to the bound.
TEST(SemanticDiff, DeepInputWithinTheBoundNeedsNoLargeCallerStack) {
    const QStringList deep = nested(frontends::kMaxNestingDepth - 5).split(u'\n');
    std::optional<DiffRows> rows;
    std::unique_ptr<QThread> caller(QThread::create([&] {
        rows = runSemanticDiffRequest({deep, deep, u"rust"_s, u"rust"_s, DiffOptions()});
    }));
    caller->setStackSize(256 * 1024);
    caller->start();
    caller->wait();
    ASSERT_TRUE(rows);
    EXPECT_TRUE(hasHeader(*rows));
    EXPECT_TRUE(allSame(*rows));
}

// `count` Rust functions, and on the right the same in reverse order with one
// in every `editEvery` edited.
std::pair<QString, QString> reversedFunctions(int count, int editEvery) {
    QString left;
    QString right;
    for (int n = 0; n < count; ++n) {
        const QString body = u"fn f%1() {\n    if !ready(%1) { return; }\n    g(%2);\n}\n"_s;
        left += body.arg(n).arg(n);
        right += body.arg(count - 1 - n).arg(n % editEvery == 7 ? n + 1 : count - 1 - n);
    }
    return {left, right};
}

// Comparisons started at once from more threads than the semantic workers
// number: some find a worker for each side and helpers for the bodies, some
// parse both sides on one worker, some wait for one. Each gives the rows of
// the same comparison run alone.
TEST(SemanticDiff, ComparisonsAtOnceGiveTheRowsOfOneAlone) {
    const auto [left, right] = reversedFunctions(400, 40);
    const SemanticDiffRequest request{left.split(u'\n'), right.split(u'\n'), u"rust"_s, u"rust"_s,
                                      DiffOptions()};
    const std::optional<DiffRows> alone = runSemanticDiffRequest(request);
    ASSERT_TRUE(alone);
    ASSERT_TRUE(hasHeader(*alone));
    ASSERT_FALSE(allSame(*alone));
    const int callers = 3 * std::max(2, QThread::idealThreadCount());
    std::vector<std::optional<DiffRows>> rows(static_cast<std::size_t>(callers));
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back(QThread::create([&rows, &request, i] {
            rows[static_cast<std::size_t>(i)] = runSemanticDiffRequest(request);
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    for (int i = 0; i < callers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(rows[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(*rows[static_cast<std::size_t>(i)] == *alone);
    }
}

// Where both sides parse in stages (Rust, C, C++, TypeScript, JavaScript,
// Dart), each set of equal function
// bodies is parsed once for all its copies, on whichever side: the rows must be
// those of the two trees parsed apart. The cases put equal bodies where their
// sharing could show: moved, at other lines, repeated within one side, equal
// in tokens but not in line breaks, nested in impls, classes and namespaces,
// left open, past the nesting bound on one side.
TEST(SemanticDiff, SharedBodiesGiveTheRowsOfSeparateParses) {
    const QString deepRust = u"fn deep() {\n"_s +
                             u"if !a { return; }\n"_s.repeated(frontends::kMaxNestingDepth + 5) +
                             u"x();\n}"_s;
    struct Case {
        const char* name;
        QString language;
        QString left;
        QString right;
    };
    // Enough bodies for the workers beyond the two sides' to take part.
    const auto [manyLeft, manyRight] = reversedFunctions(300, 50);
    // Large files: every helper takes part, with long comments, raw strings
    // and conditional blocks between the bodies and, in one, a body past the
    // bound among thousands of others.
    QString largeLeft;
    QString largeRight;
    QString largeCpp;
    QString largeCppRight;
    for (int n = 0; n < 2000; ++n) {
        const QString body =
            u"fn f%1(a: u32) -> u32 {\n    if !ready(a) { return 0; }\n    a + %2\n}\n"_s;
        largeLeft += body.arg(n).arg(n);
        largeRight += body.arg(n).arg(n % 97 == 5 ? n + 1 : n);
        const QString cpp = u"int g%1(int a) {\n    if (!a) return 0;\n    return a + %2;\n}\n"_s;
        largeCpp += cpp.arg(n).arg(n);
        largeCppRight += cpp.arg(n).arg(n % 89 == 3 ? n + 1 : n);
        if (n == 500 || n == 1000 || n == 1500) {
            const QString inside = u"fn hidden() { \"\n"_s.repeated(300);
            largeLeft +=
                u"/*\n"_s + inside + u"*/\nconst S: &str = r#\"\n"_s + inside + u"\"#;\n"_s;
            largeRight += u"const S: &str = r#\"\n"_s + inside + u"\"#;\n"_s;
            largeCpp += u"#if 0\n"_s + u"int hidden() { \"\n"_s.repeated(300) + u"#endif\n"_s;
            largeCppRight += u"/*\n"_s + u"int hidden() { \"\n"_s.repeated(300) + u"*/\n"_s;
        }
    }
    const qsizetype deepAt = largeLeft.indexOf(u"fn f1700("_s);
    const QString largeDeep = largeLeft.left(deepAt) + deepRust + u"\n"_s + largeLeft.mid(deepAt);
    const Case cases[] = {
        {"many bodies", u"rust"_s, manyLeft, manyRight},
        {"large files", u"rust"_s, largeLeft, largeRight},
        {"large files, one past the bound", u"rust"_s, largeDeep, largeRight},
        {"large c++ files", u"cpp"_s, largeCpp, largeCppRight},
        {"moved and edited", u"rust"_s,
         u"fn a() {\n    loop {\n        if done { break; }\n        step();\n    }\n}\n\n"
         "fn b(x: u32) -> u32 {\n    x + 1\n}\n\nfn c() { let t = 1 ? 2 : 3; }\n"_s,
         u"fn c() { let t = 1 ? 2 : 3; }\n\nfn b(x: u32) -> u32 {\n    x + 2\n}\n\n"
         "fn a() {\n    loop {\n        if done { break; }\n        step();\n    }\n}\n"_s},
        {"edited in place", u"rust"_s, u"fn a() {\n    f(1);\n}\nfn b() {\n    g();\n}\n"_s,
         u"fn a() {\n    f(2);\n}\nfn b() {\n    g();\n}\n"_s},
        {"equal tokens, other line breaks", u"rust"_s,
         u"fn a() {\n    f(1,\n      2);\n}\nfn b() {\n    f(1, 2);\n}\n"_s,
         u"fn a() {\n    f(1, 2);\n}\nfn b() {\n    f(1,\n      2);\n}\n"_s},
        {"repeated in impls", u"rust"_s,
         u"impl A {\n    fn name(&self) -> &str { &self.name }\n}\n"
         "impl B {\n    fn name(&self) -> &str { &self.name }\n}\n"_s,
         u"impl B {\n    fn name(&self) -> &str { &self.name }\n}\n"
         "impl A {\n    fn name(&self) -> &str { &self.other }\n}\n"_s},
        {"left open", u"rust"_s, u"fn a() { x();\nfn b() { y(); }\n"_s,
         u"fn b() { y(); }\nfn a() { x();\n"_s},
        {"past the bound on the left", u"rust"_s, deepRust + u"\nfn g() { y(); }\n"_s,
         u"fn g() { y(); }\n"_s},
        {"past the bound on the right", u"rust"_s, u"fn g() { y(); }\n"_s,
         u"fn g() { y(); }\n"_s + deepRust},
        {"c", u"c"_s,
         u"int f(int a) {\n    if (!a) return 0;\n    return a ? 1 : 2;\n}\n"
         "static int g(void) { return 3; }\n"_s,
         u"static int g(void) { return 3; }\n"
         "int f(int a) {\n    if (!a) return 0;\n    return a ? 1 : 2;\n}\n"_s},
        {"typescript", u"typescript"_s,
         u"function f(a: number) {\n    if (!a) return;\n    g(a);\n}\n"
         "class K {\n    m() { return 1; }\n}\nconst h = (x) => { return x ? 1 : 2; };\n"_s,
         u"class K {\n    m() { return 1; }\n}\nconst h = (x) => { return x ? 1 : 3; };\n"
         "function f(a: number) {\n    if (!a) return;\n    g(a);\n}\n"_s},
        {"dart", u"dart"_s,
         u"int f(int x) {\n  for (var i = 0; i < x; i++) {\n    g(i);\n  }\n  return x;\n}\n"
         "class C {\n  void m() { h(); }\n}\n"_s,
         u"class C {\n  void m() { h(); }\n}\n"
         "int f(int x) {\n  for (var i = 0; i < x; i++) {\n    g(i);\n  }\n  return x + 1;\n}\n"_s},
        {"c++ namespace and class", u"cpp"_s,
         u"namespace n {\nclass R {\n  public:\n    int id() const { return id_; }\n};\n"
         "int f(int x) {\n    if (x > 0) {\n        return x;\n    } else {\n        return -x;\n"
         "    }\n}\n}\n"_s,
         u"namespace n {\nint f(int x) {\n    return x > 0 ? x : -x;\n}\n"
         "class R {\n  public:\n    int id() const { return id_; }\n};\n}\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList left = c.left.split(u'\n');
        const QStringList right = c.right.split(u'\n');
        DiffOptions options = semantic(c.language);
        const std::optional<UsirNode> leftTree = parseSource(c.language, c.left);
        const std::optional<UsirNode> rightTree = parseSource(c.language, c.right);
        const std::optional<DiffRows> staged = semanticDiff(left, right, c.language, options);
        ASSERT_EQ(staged.has_value(), leftTree && rightTree);
        if (!staged)
            continue;
        const DiffRows apart =
            diffUsirTrees(left, right, c.language, *leftTree, options, c.language, *rightTree);
        EXPECT_EQ(rowTexts(*staged), rowTexts(apart));
        EXPECT_TRUE(*staged == apart);
        const std::optional<DiffRows> request =
            runSemanticDiffRequest({left, right, c.language, c.language, options});
        ASSERT_TRUE(request);
        EXPECT_TRUE(*request == apart);
    }
}

} // namespace
} // namespace kestrany
