#include "diff/line_diff.h"
#include "row_invariants.h"
#include "semantic/semantic_rows.h"
#include "semantic_test_support.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <unordered_map>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::decl;
using testing::fileOf;
using testing::lines;
using testing::rowTexts;

DiffOptions withoutMoves() {
    DiffOptions options;
    options.detectMoves = false;
    return options;
}

// The rows of two trees, which must keep the invariants of every semantic
// result.
DiffRows diff(const QStringList& left, const UsirNode& leftTree, const QStringList& right,
              const UsirNode& rightTree, const DiffOptions& options = withoutMoves(),
              const QString& language = u"rust"_s) {
    DiffRows rows = diffUsirTrees(left, right, language, leftTree, options, language, rightTree);
    const QStringList faults = testing::rowInvariantFaults(rows, left, right, language, language);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString() << "\n"
                                  << rowTexts(rows).join(u'\n').toStdString();
    // Lines prepared ahead for the matching must not change a row.
    PreparedLines prepared = prepareLines(left, language, right, language);
    const DiffRows fromPrepared =
        diffUsirTrees(left, right, language, leftTree, options, language, rightTree, &prepared);
    EXPECT_EQ(rowTexts(fromPrepared), rowTexts(rows)) << "with prepared lines";
    EXPECT_TRUE(fromPrepared == rows) << "with prepared lines";
    // Nor must the inner line diff of the first declarations' slices worked
    // out ahead.
    if (!leftTree.children().empty() && !rightTree.children().empty()) {
        const UsirNode& l = leftTree.children().front();
        const UsirNode& r = rightTree.children().front();
        RowsAhead ahead;
        prepared.ahead = &ahead;
        workOutRowsAhead(left, language, right, language, prepared, l.startLine(), l.endLine(),
                         r.startLine(), r.endLine(), ahead);
        const DiffRows fromAhead =
            diffUsirTrees(left, right, language, leftTree, options, language, rightTree, &prepared);
        EXPECT_EQ(rowTexts(fromAhead), rowTexts(rows)) << "with rows worked out ahead";
        EXPECT_TRUE(fromAhead == rows) << "with rows worked out ahead";
    }
    return rows;
}

TEST(SemanticLayout, SwappedFunctionsPairByStructureAndShowAsGapsAroundOnePair) {
    const QStringList left = lines("fn f() {\n    a();\n}\nfn g() {\n    b();\n}");
    const QStringList right = lines("fn g() {\n    b();\n}\nfn f() {\n    a();\n}");
    const UsirNode l =
        fileOf(6, {decl("usir.function", "f", 0, 2, "a"), decl("usir.function", "g", 3, 5, "b")});
    const UsirNode r =
        fileOf(6, {decl("usir.function", "g", 0, 2, "b"), decl("usir.function", "f", 3, 5, "a")});
    // (g, g) comes first and emits f's left lines before it; (f, f) then
    // crosses and is skipped; the final gap shows the right f.
    EXPECT_EQ(
        rowTexts(diff(left, l, right, r)),
        QStringList({u"removed 1/- #1*"_s, u"removed 2/- #1"_s, u"removed 3/- #1"_s,
                     u"[same g fn] #2"_s, u"same 4/1 #2*"_s, u"same 5/2 #2"_s, u"same 6/3 #2"_s,
                     u"added -/4 #3*"_s, u"added -/5 #3"_s, u"added -/6 #3"_s}));
    // With moves detected the equal lines pair as moved, one id per line.
    EXPECT_EQ(
        rowTexts(diff(left, l, right, r, DiffOptions())),
        QStringList({u"moved 1/- #1* ^1"_s, u"moved 2/- #1 ^2"_s, u"moved 3/- #1 ^3"_s,
                     u"[same g fn] #2"_s, u"same 4/1 #2*"_s, u"same 5/2 #2"_s, u"same 6/3 #2"_s,
                     u"moved -/4 #3* ^1"_s, u"moved -/5 #3 ^2"_s, u"moved -/6 #3 ^3"_s}));
}

// Two different bodies must never pair as one structure: texts whose 30-bit
// string hashes are equal (they exist among a few tens of thousands of names)
// still make two declarations differ, so the pair shows its changed line.
TEST(SemanticLayout, BodiesWhoseShortStringHashesCollideStillDiffer) {
    std::unordered_map<std::uint32_t, QString> seen;
    QString a;
    QString b;
    for (int n = 0; a.isEmpty(); ++n) {
        const QString text = u"call_%1();"_s.arg(n);
        const auto [it, added] = seen.emplace(usirStringHash(text), text);
        if (!added) {
            a = it->second;
            b = text;
        }
    }
    ASSERT_EQ(usirStringHash(a), usirStringHash(b));
    const QStringList left{u"fn f() {"_s, u"    "_s + a, u"}"_s};
    const QStringList right{u"fn f() {"_s, u"    "_s + b, u"}"_s};
    const UsirNode l = fileOf(3, {decl("usir.function", "f", 0, 2, a.toUtf8().constData())});
    const UsirNode r = fileOf(3, {decl("usir.function", "f", 0, 2, b.toUtf8().constData())});
    EXPECT_NE(l.children().front().structuralHash(), r.children().front().structuralHash());
    EXPECT_EQ(rowTexts(diff(left, l, right, r)),
              QStringList({u"[modified f fn] #1"_s, u"same 1/1 #1*"_s, u"modified 2/2 #1"_s,
                           u"same 3/3 #1"_s}));
}

TEST(SemanticLayout, MatchesByNameThenByPositionWithinAKind) {
    struct Case {
        const char* name;
        UsirNode left;
        UsirNode right;
        QStringList expected;
    };
    const QStringList left = lines("x = 1\ny = 2");
    const QStringList right = lines("x = 1\ny = 3");
    const Case cases[] = {
        {"same name, changed body",
         fileOf(2, {decl("usir.function", "f", 0, 1, "one")}),
         fileOf(2, {decl("usir.function", "f", 0, 1, "two")}),
         {u"[modified f fn] #1"_s, u"same 1/1 #1*"_s, u"modified 2/2 #1"_s}},
        {"name and body changed: position within the kind",
         fileOf(2, {decl("usir.function", "f", 0, 1, "one")}),
         fileOf(2, {decl("usir.function", "g", 0, 1, "two")}),
         {u"[modified g fn] #1"_s, u"same 1/1 #1*"_s, u"modified 2/2 #1"_s}},
        {"a class and a function of one name: the right kind shows",
         fileOf(2, {decl("usir.class", "Foo", 0, 1, "one")}),
         fileOf(2, {decl("usir.function", "Foo", 0, 1, "two")}),
         {u"[modified Foo fn] #1"_s, u"same 1/1 #1*"_s, u"modified 2/2 #1"_s}},
        {"different kinds and names do not pair",
         fileOf(2, {decl("usir.class", "A", 0, 1, "one")}),
         fileOf(2, {decl("usir.function", "B", 0, 1, "two")}),
         {u"[added B fn] #1"_s, u"added -/1 #1*"_s, u"added -/2 #1"_s, u"[removed A class] #2"_s,
          u"removed 1/- #2*"_s, u"removed 2/- #2"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowTexts(diff(left, c.left, right, c.right)), c.expected) << c.name;
}

TEST(SemanticLayout, ReformattedPairsAndBlankOrCommentGapsAreSame) {
    // Different structure, equal comparison text: paired line by line, the
    // surplus line of the longer side one-sided and same.
    const QStringList left = lines("fn f() {\n  a(); // old\n}");
    const QStringList right = lines("fn f() {\n        a();\n\n}");
    const DiffRows rows = diff(left, fileOf(3, {decl("usir.function", "f", 0, 2, "x")}), right,
                               fileOf(4, {decl("usir.function", "f", 0, 3, "y")}));
    EXPECT_EQ(rowTexts(rows), QStringList({u"[same f fn] #1"_s, u"same 1/1 #1*"_s, u"same 2/2 #1"_s,
                                           u"same 3/3 #1"_s, u"same -/4 #1"_s}));

    // A gap that adds only a blank line and a comment line.
    const QStringList gapLeft = lines("fn f() {}");
    const QStringList gapRight = lines("fn f() {}\n\n// note");
    EXPECT_EQ(
        rowTexts(diff(gapLeft, fileOf(1, {decl("usir.function", "f", 0, 0)}), gapRight,
                      fileOf(3, {decl("usir.function", "f", 0, 0)}))),
        QStringList({u"[same f fn] #1"_s, u"same 1/1 #1*"_s, u"same -/2 #2*"_s, u"same -/3 #2"_s}));
}

TEST(SemanticLayout, GapsPairTheirEqualEndsAndLayOutTheRestAsTheLineDiffDoes) {
    // Lines compare without their comments; where the line diff's equal head
    // and tail leave lines on one side only, those are all removed or all
    // added (a blank or comment-only one same), and the head is taken first.
    struct Case {
        const char* left;
        const char* right;
        QStringList rows;
    };
    const Case cases[] = {
        {"x\n}",
         "x\na\nb\n}",
         {u"same 1/1 #7*"_s, u"added -/2 #7"_s, u"added -/3 #7"_s, u"same 2/4 #7"_s}},
        {"x\na\nb\n}",
         "x\n}",
         {u"same 1/1 #7*"_s, u"removed 2/- #7"_s, u"removed 3/- #7"_s, u"same 4/2 #7"_s}},
        {"a\na", "a", {u"same 1/1 #7*"_s, u"removed 2/- #7"_s}},
        {"a", "a\na", {u"same 1/1 #7*"_s, u"added -/2 #7"_s}},
        {"x",
         "x\n\n// note\ny",
         {u"same 1/1 #7*"_s, u"same -/2 #7"_s, u"same -/3 #7"_s, u"added -/4 #7"_s}},
        {"x // one\n}", "x // two\nq\n}", {u"same 1/1 #7*"_s, u"added -/2 #7"_s, u"same 2/3 #7"_s}},
        // Lines between on both sides: the line diff pairs them.
        {"x\np\n}", "x\nq\n}", {u"same 1/1 #7*"_s, u"modified 2/2 #7"_s, u"same 3/3 #7"_s}},
        {"p\nx", "x\nq", {u"removed 1/- #7*"_s, u"same 2/1 #7"_s, u"added -/2 #7"_s}},
    };
    for (const Case& c : cases) {
        const QStringList left = lines(c.left);
        const QStringList right = lines(c.right);
        const SemanticDiffer differ{
            left,      right,    fileOf(int(left.size()), {}), fileOf(int(right.size()), {}),
            u"rust"_s, u"rust"_s};
        EXPECT_EQ(rowTexts(gapLines(differ, 0, int(left.size()) - 1, 0, int(right.size()) - 1, 7)),
                  c.rows)
            << c.left << " / " << c.right;
    }
}

TEST(SemanticLayout, PreparedLinesGiveTheRowsOfSlicesStrippedOneByOne) {
    // The matching may take each line stripped and interned ahead, over the
    // whole file, in place of stripping each slice from its first line. Where
    // the whole file's stripping stands inside a comment or literal at a
    // slice's first line, the slice strips otherwise, and must still do so:
    // below, gaps start inside a raw string that f's line opens, where "//"
    // is text to the file but a comment to the gap alone.
    struct Case {
        const char* language;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"cpp", "int f() {} /* note\n   old words */\nint g() {}",
         "int f() {} /* note\n   new words */\nint g() {}"},
        {"cpp", "int f() {} /* note\n   old words */\nint g() {}",
         "int f() {} /* note\n   old words */ x();\nint g() {}"},
        // The gap on one side only, a line comment to a slice of its own.
        {"cpp", "int f() { auto s = R\"(\n  // one\nint g() {}",
         "int f() { auto s = R\"( )\";\nint g() {}"},
        {"cpp", "int f() { auto s = R\"(\n  // one\n)\"; }\n// two\nint g() {}",
         "int f() { auto s = R\"(\n  // three\n)\"; }\nint g() {}"},
        {"rust", "fn f() {} // a\n\nfn g() { let s = \"\n  x\"; }",
         "fn f() {}\n// b\nfn g() { let s = \"\n  y\"; }"},
        // Indentation is structure in Python: kept in the prepared lines too.
        {"python", "def f():\n    if p:\n        x()\n    y()",
         "def f():\n    if p:\n        x()\n        y()"},
    };
    for (const Case& c : cases) {
        const QStringList left = lines(c.left);
        const QStringList right = lines(c.right);
        const int lastLeft = int(left.size()) - 1;
        const int lastRight = int(right.size()) - 1;
        // The first and the last line are declarations of their own, their
        // bodies different so that the pair is diffed line by line; all
        // between is a gap. Then the whole file as one changed declaration.
        const QString language = QString::fromLatin1(c.language);
        diff(left,
             fileOf(int(left.size()), {decl("usir.function", "f", 0, 0, "a"),
                                       decl("usir.function", "g", lastLeft, lastLeft, "b")}),
             right,
             fileOf(int(right.size()), {decl("usir.function", "f", 0, 0, "c"),
                                        decl("usir.function", "g", lastRight, lastRight, "d")}),
             DiffOptions(), language);
        diff(left, fileOf(int(left.size()), {decl("usir.function", "f", 0, lastLeft, "a")}), right,
             fileOf(int(right.size()), {decl("usir.function", "f", 0, lastRight, "b")}),
             DiffOptions(), language);
        // Slices that start on every line of each side.
        for (int from = 0; from <= lastLeft; ++from) {
            for (int to = 0; to <= lastRight; ++to) {
                const UsirNode leftTree =
                    fileOf(int(left.size()), {decl("usir.function", "f", from, lastLeft, "a")});
                const UsirNode rightTree =
                    fileOf(int(right.size()), {decl("usir.function", "f", to, lastRight, "b")});
                diff(left, leftTree, right, rightTree, withoutMoves(), language);
            }
        }
    }
}

// Rows worked out ahead are taken only by the matching they were made for:
// for exactly their slices, once, and only where the work began before the
// matching did (the matching then waits for it to end).
TEST(SemanticLayout, RowsWorkedOutAheadAreTakenOnlyForTheirSlicesOnce) {
    const QStringList left = lines("fn f() {\n    a();\n    b();\n}");
    const QStringList right = lines("fn f() {\n    a();\n    c();\n}");
    PreparedLines prepared = prepareLines(left, u"rust"_s, right, u"rust"_s);
    const RowsAhead::Slices whole{0, 4, 0, 4};
    const RowsAhead::Slices body{1, 3, 1, 3};
    {
        RowsAhead ahead;
        workOutRowsAhead(left, u"rust"_s, right, u"rust"_s, prepared, 0, 3, 0, 3, ahead);
        EXPECT_FALSE(ahead.take(body));
        const std::optional<DiffRows> rows = ahead.take(whole);
        ASSERT_TRUE(rows);
        // The slices' rows, all but their group: the files' lines and
        // contents, as the line diff of the stripped lines pairs them.
        EXPECT_EQ(rowTexts(*rows), (QStringList{u"same 1/1 #0"_s, u"same 2/2 #0"_s,
                                                u"modified 3/3 #0"_s, u"same 4/4 #0"_s}));
        ASSERT_EQ(rows->size(), 4u);
        EXPECT_EQ(rows->at(2).leftContent, left[2]);
        EXPECT_EQ(rows->at(2).rightContent, right[2]);
        EXPECT_FALSE(ahead.take(whole));
    }
    {
        // Work not begun when the matching begins is never begun.
        RowsAhead ahead;
        ahead.matchingBegins();
        EXPECT_FALSE(ahead.begin(whole));
        EXPECT_FALSE(ahead.take(whole));
    }
    {
        // The matching waits for work under way.
        RowsAhead ahead;
        ASSERT_TRUE(ahead.begin(whole));
        std::unique_ptr<QThread> worker(QThread::create([&ahead] {
            QThread::msleep(50);
            ahead.finish(DiffRows(3));
        }));
        worker->start();
        ahead.matchingBegins();
        const std::optional<DiffRows> rows = ahead.take(whole);
        worker->wait();
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->size(), 3u);
    }
}

TEST(SemanticLayout, PairsOfOtherStructureCompareByTheirWordsAcrossLines) {
    // Different structure: the pair is same exactly when the stripped lines
    // hold the same words in the same order, wherever the line breaks fall.
    struct Case {
        const char* left;
        const char* right;
        bool same;
    };
    const Case cases[] = {
        {"fn f() { a b\nc }", "fn f() { a\nb c }", true},
        {"fn f() {\ta  b }", "fn f() { a b }", true},
        {"fn f() { a(); // one\n}", "fn f() { a();\n// two\n\n}", true},
        {"fn f() { ab }", "fn f() { a b }", false},
        {"fn f() { a b }", "fn f() { a b c }", false},
        {"fn f() { a b c }", "fn f() { a b }", false},
    };
    for (const Case& c : cases) {
        const QStringList left = lines(c.left);
        const QStringList right = lines(c.right);
        const DiffRows rows = diff(
            left,
            fileOf(int(left.size()), {decl("usir.function", "f", 0, int(left.size()) - 1, "x")}),
            right,
            fileOf(int(right.size()), {decl("usir.function", "f", 0, int(right.size()) - 1, "y")}));
        EXPECT_EQ(rowTexts(rows).first(), c.same ? u"[same f fn] #1"_s : u"[modified f fn] #1"_s)
            << c.left << " / " << c.right;
    }
}

TEST(SemanticLayout, FilesWithoutDeclarationsGiveTheLineDiff) {
    const QStringList left = lines("a\nb\nc");
    const QStringList right = lines("a\nc\nd");
    DiffRows expected = computeLineDiff(left, right);
    EXPECT_EQ(diff(left, fileOf(3, {}), right, fileOf(3, {})), expected);
}

TEST(SemanticLayout, DeclarationsThatShareALineAreOneUnit) {
    // Right line 2 holds the end of f and all of g: f and g are one unit,
    // named f, which pairs with the left f; the shared line shows once, and as
    // a change.
    const QStringList left = lines("fn f() {\n}");
    const QStringList right = lines("fn f() {\n} fn g() {}");
    const DiffRows rows =
        diff(left, fileOf(2, {decl("usir.function", "f", 0, 1)}), right,
             fileOf(2, {decl("usir.function", "f", 0, 1), decl("usir.function", "g", 1, 1, "g")}));
    EXPECT_EQ(rowTexts(rows),
              QStringList({u"[modified f fn] #1"_s, u"same 1/1 #1*"_s, u"modified 2/2 #1"_s}));

    // Units on both sides: a change in the second member shows, though the
    // first members are equal; the same units unchanged pair as same.
    const QStringList one = lines("fn f() { a(); } fn g() { b(); }");
    const QStringList two = lines("fn f() { a(); } fn g() { c(); }");
    const auto tree = [](const char* body) {
        return fileOf(
            1, {decl("usir.function", "f", 0, 0, "a"), decl("usir.function", "g", 0, 0, body)});
    };
    EXPECT_EQ(rowTexts(diff(one, tree("b"), two, tree("c"))),
              QStringList({u"[modified f fn] #1"_s, u"modified 1/1 #1*"_s}));
    EXPECT_EQ(rowTexts(diff(one, tree("b"), one, tree("b"))),
              QStringList({u"[same f fn] #1"_s, u"same 1/1 #1*"_s}));
    // The near miss: declarations on neighbouring lines stay apart.
    const QStringList apart = lines("fn f() {}\nfn g() {}");
    EXPECT_EQ(rowTexts(diff(apart,
                            fileOf(2, {decl("usir.function", "f", 0, 0, "a"),
                                       decl("usir.function", "g", 1, 1, "b")}),
                            apart,
                            fileOf(2, {decl("usir.function", "f", 0, 0, "a"),
                                       decl("usir.function", "g", 1, 1, "b")}))),
              QStringList({u"[same f fn] #1"_s, u"same 1/1 #1*"_s, u"[same g fn] #2"_s,
                           u"same 2/2 #2*"_s}));
}

TEST(SemanticLayout, DeclarationsBeyondTheTextAreCutAndStillUseTheirNumber) {
    const QStringList left = lines("fn f() {}\n// tail");
    const QStringList right = lines("fn f() {}");
    const DiffRows rows = diff(
        left, fileOf(2, {decl("usir.function", "f", 0, 0)}), right,
        fileOf(1, {decl("usir.function", "f", 0, 0), decl("usir.function", "ghost", 5, 9, "z")}));
    // The empty gap before ghost and ghost itself use up 2 and 3; the left
    // comment line after the last declaration still shows.
    EXPECT_EQ(rowTexts(rows),
              QStringList({u"[same f fn] #1"_s, u"same 1/1 #1*"_s, u"same 2/- #4*"_s}));
}

TEST(SemanticLayout, EveryLineShowsWhateverRangeTheRootClaims) {
    // A root that ends before the text does (a front end that stops short)
    // still gets every line laid out, once.
    const QStringList text = lines("fn f() {}\nx\ny");
    const DiffRows rows = diff(text, fileOf(1, {decl("usir.function", "f", 0, 0)}), text,
                               fileOf(1, {decl("usir.function", "f", 0, 0)}));
    EXPECT_EQ(rowTexts(rows), QStringList({u"[same f fn] #1"_s, u"same 1/1 #1*"_s,
                                           u"same 2/2 #2*"_s, u"same 3/3 #2"_s}));
}

TEST(SemanticLayout, DeclarationRangesOfAnyShapeStillShowEveryLineOnce) {
    // Front ends may report declarations out of order, nested in one another,
    // with an end before the start or reaching past the text: the rows keep
    // their invariants (checked by `diff`) whatever the ranges.
    struct Case {
        const char* name;
        std::vector<UsirNode> left;
        std::vector<UsirNode> right;
    };
    const QStringList text = lines("fn a() {\n}\nfn b() {\n}\nfn c() {}\n");
    const QStringList other = lines("fn c() {}\nfn a() {\n  x();\n}\nfn b() {\n}\n");
    const Case cases[] = {
        {"out of order",
         {decl("usir.function", "b", 2, 3, "b"), decl("usir.function", "a", 0, 1, "a")},
         {decl("usir.function", "a", 1, 3, "ax"), decl("usir.function", "c", 0, 0, "c")}},
        {"nested",
         {decl("usir.function", "a", 0, 4, "a"), decl("usir.function", "b", 2, 3, "b")},
         {decl("usir.function", "a", 1, 3, "ax"), decl("usir.function", "x", 2, 2, "x")}},
        {"end before start",
         {decl("usir.function", "a", 3, 1, "a"), decl("usir.function", "c", 4, 4, "c")},
         {decl("usir.function", "c", 0, 0, "c"), decl("usir.function", "a", 3, 1, "ax")}},
        {"past the text and before it",
         {decl("usir.function", "a", -3, 1, "a"), decl("usir.function", "z", 40, 50, "z")},
         {decl("usir.function", "a", 1, 30, "ax"), decl("usir.function", "z", 40, 50, "z")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const DiffOptions& options : {withoutMoves(), DiffOptions()})
            diff(text, fileOf(6, c.left), other, fileOf(7, c.right), options);
    }
}

// A header names the rules that made two different texts equal: those applied
// more often on one side than on the other. Two identical texts, and a rule
// applied alike on both sides, claim none.
TEST(SemanticLayout, HeadersNameOnlyTheRulesThatMadeDifferentTextsEqual) {
    const auto header = [](const char* left, const char* right) {
        const DiffRows rows = diff(
            lines(left),
            fileOf(1, {decl("usir.function", "f", 0, 0, "", {u"loop→while"_s, u"if-neg-swap"_s})}),
            lines(right),
            fileOf(1, {decl("usir.function", "f", 0, 0, "",
                            {u"for-in→while"_s, u"for-c→while"_s, u"if-neg-swap"_s})}));
        return rowTexts(rows).first();
    };
    EXPECT_EQ(header("fn f() {}", "fn f() { }"), u"[same f fn loop→while,for ↔ while] #1"_s);
    EXPECT_EQ(header("fn f() {}", "fn f() {}"), u"[same f fn] #1"_s);

    // Rule lists of each side against texts that differ: the same list (in
    // any order) names nothing; one rule applied once more on one side is
    // named.
    const auto headerOfRules = [](QStringList leftRules, QStringList rightRules) {
        const DiffRows rows =
            diff(lines("fn f() {}"),
                 fileOf(1, {decl("usir.function", "f", 0, 0, "", std::move(leftRules))}),
                 lines("fn f() { }"),
                 fileOf(1, {decl("usir.function", "f", 0, 0, "", std::move(rightRules))}));
        return rowTexts(rows).first();
    };
    EXPECT_EQ(headerOfRules({u"if-neg-swap"_s}, {u"if-neg-swap"_s}), u"[same f fn] #1"_s);
    EXPECT_EQ(
        headerOfRules({u"if-neg-swap"_s, u"guard-clause"_s}, {u"guard-clause"_s, u"if-neg-swap"_s}),
        u"[same f fn] #1"_s);
    EXPECT_EQ(headerOfRules({u"if-neg-swap"_s, u"if-neg-swap"_s}, {u"if-neg-swap"_s}),
              u"[same f fn negated if] #1"_s);
}

struct StripCase {
    const char* language;
    const char16_t* line;
    const char16_t* expected;
};

TEST(SemanticCompareText, StripsLineCommentsOutsideStringLiterals) {
    const StripCase cases[] = {
        {"python", u"x = 1  # set", u"x = 1"},
        {"c", u"p = q; // r", u"p = q;"},
        {"c", u"// whole line", u""},
        {"c", u"s = \"a//b\";", u"s = \"a//b\";"},
        {"c", u"s = \"a\\\"//b\"; // c", u"s = \"a\\\"//b\";"},
        {"python", u"u = 'http://x#y'  # note", u"u = 'http://x#y'"},
        {"rust", u"url = \"http://a\"", u"url = \"http://a\""},
        {"rust", u"fn f<'a>(x: &'a str) // c", u"fn f<'a>(x: &'a str)"},
        {"rust", u"let q = '\"'; // c", u"let q = '\"';"},
        {"javascript", u"t = `a//b` // c", u"t = `a//b`"},
        {"go", u"p := `C:\\` // c", u"p := `C:\\`"},
        {"ruby", u"x = 2 # two", u"x = 2"},
        {"rust", u"", u""},
    };
    for (const StripCase& c : cases)
        EXPECT_EQ(stripLineComment(QString::fromUtf16(c.line), QString::fromUtf8(c.language)),
                  QString::fromUtf16(c.expected))
            << c.language << " " << QString::fromUtf16(c.line).toStdString();

    EXPECT_EQ(declarationCompareText(lines("  fn f() {  // x\n\n\t a(  1 );\n}"), u"rust"_s),
              u"fn f() { a( 1 ); }"_s);
    // Two lines that differ only inside a string literal differ.
    EXPECT_NE(declarationCompareText({u"url = \"http://a\""_s}, u"rust"_s),
              declarationCompareText({u"url = \"http://b\""_s}, u"rust"_s));
}

TEST(SemanticCompareText, ALineInsideAMultiLineLiteralIsTextNotAComment) {
    // Each text holds the line "<marker> b"; the case says whether dropping it
    // changes the comparison text: inside a literal that runs on over lines
    // it must, and the near miss, the same line once the literal has closed,
    // is a comment and must not.
    struct Case {
        const char* language;
        const char* text; // "@" marks the line that is dropped
        bool counts;
    };
    const Case cases[] = {
        {"go", "return `a\n@// b\nc`", true},
        {"go", "return `a`\n@// b\nc()", false},
        {"go", "x := `a\nc` // one\n@// b", false},
        // Go's raw strings know no escapes; templates do.
        {"go", "x := `a\\`\n@// b", false},
        {"javascript", "x = `a\\`\n@// b\n`", true},
        {"javascript", "t = `a\n@// b\n${c}`", true},
        {"typescript", "t = `a\n  @// b\n`;", true},
        {"typescript", "t = `a`;\n@// b", false},
        {"python", "\"\"\"Doc.\n@# not a comment\n\"\"\"", true},
        {"python", "s = '''a\n    @# b\n'''", true},
        {"python", "s = \"\"\"a \\\"\"\" # still inside\n@# b\n\"\"\"", true},
        {"python", "s = \"\"\"a\"\"\"  # after\n@# b", false},
        {"python", "s = '''a''' + \"\"\"b\"\"\"\n@# b", false},
        {"rust", "let s = \"a\n@// b\n\";", true},
        {"rust", "let s = r#\"a \"quoted\"\n@// b\n\"#;", true},
        {"rust", "let s = r\"C:\\\"; // raw: no escapes\n@// b", false},
        {"rust", "fn f<'a>(x: &'a str) {\n@// b\n}", false},
        {"rust", "let s = \"a\";\n@// b", false},
        {"cpp", "auto s = R\"(a\n@// b\n)\";", true},
        {"cpp", "auto s = u8R\"x(a )\"\n@// b\n)x\";", true},
        {"cpp", "auto s = R\"(a)\"; // c\n@// b", false},
        // C has no raw strings: the quote ends with its line.
        {"c", "s = R\"(a\n@// b\n)\";", false},
        {"java", "String s = \"\"\"\n    @// b\n    \"\"\";", true},
        {"java", "String s = \"\"\"\n    a\"\"\";\n@// b", false},
        {"dart", "var s = '''\n@// b\n''';", true},
        {"dart", "var s = \"\"\"a\n@// b\n\"\"\";", true},
        {"dart", "var s = '''a\\''' + x;\n@// b\n''';", true},
        {"dart", "var s = r'''a\\''';\n@// b", false},
    };
    for (const Case& c : cases) {
        const QString language = QString::fromUtf8(c.language);
        QStringList with = lines(c.text);
        QStringList without;
        for (QString& line : with) {
            const bool marked = line.contains(u'@');
            line.remove(u'@');
            if (!marked)
                without.append(line);
        }
        EXPECT_EQ(declarationCompareText(with, language) !=
                      declarationCompareText(without, language),
                  c.counts)
            << c.language << ": " << c.text;
        // The rows agree: the line removed is a change exactly when it counts.
        const int n = int(with.size());
        const int m = int(without.size());
        const DiffRows rows =
            diff(with, fileOf(n, {decl("usir.function", "f", 0, n - 1, "x")}), without,
                 fileOf(m, {decl("usir.function", "f", 0, m - 1, "y")}), withoutMoves(), language);
        EXPECT_EQ(rowTexts(rows).first(), c.counts ? u"[modified f fn] #1"_s : u"[same f fn] #1"_s)
            << c.language << ": " << c.text;
    }
}

TEST(SemanticCompareText, LinesAddedInsideALiteralAreAddedWhereverTheyStand) {
    // A gap whose left side is empty is laid out without a line diff; one
    // with lines on both sides through it: in both the "// b" line of the
    // raw string is added, and the comment after it is no change.
    const QStringList left = lines("func f() {}");
    const QStringList right = lines("func f() {}\nvar s = `a\n// b\n`\n// c");
    EXPECT_EQ(
        rowTexts(diff(left, fileOf(1, {decl("usir.function", "f", 0, 0)}), right,
                      fileOf(5, {decl("usir.function", "f", 0, 0)}), withoutMoves(), u"go"_s)),
        QStringList({u"[same f fn] #1"_s, u"same 1/1 #1*"_s, u"added -/2 #2*"_s, u"added -/3 #2"_s,
                     u"added -/4 #2"_s, u"same -/5 #2"_s}));
    const QStringList both = lines("func f() {}\nvar s = `a\n`");
    const QStringList more = lines("func f() {}\nvar s = `a\n// b\n`\n// c");
    EXPECT_EQ(
        rowTexts(diff(both, fileOf(3, {decl("usir.function", "f", 0, 0)}), more,
                      fileOf(5, {decl("usir.function", "f", 0, 0)}), withoutMoves(), u"go"_s)),
        QStringList({u"[same f fn] #1"_s, u"same 1/1 #1*"_s, u"same 2/2 #2*"_s, u"added -/3 #2"_s,
                     u"same 3/4 #2"_s, u"same -/5 #2"_s}));
    EXPECT_EQ(stripLineComments(more, u"go"_s),
              QStringList({u"func f() {}"_s, u"var s = `a"_s, u"// b"_s, u"`"_s, QString()}));
}

TEST(SemanticCompareText, AnyRunOfLeadingWhiteSpaceIsTrimmed) {
    // Blanks alone, across the eight-unit steps the trim takes, and blanks
    // mixed with tabs and other white space after them.
    QStringList given;
    QStringList expected;
    for (int blanks = 0; blanks <= 18; ++blanks) {
        given << QString(blanks, u' ') + u"x = 1; // c"_s << QString(blanks, u' ') + u"\ty"_s
              << QString(blanks, u' ') + u"\u00a0 z"_s << QString(blanks, u' ')
              << QString(blanks, u' ') + u"// only"_s;
        expected << u"x = 1;"_s << u"y"_s << u"z"_s << QString() << QString();
    }
    given << u"\t  \tw"_s << u"   a b  "_s;
    expected << u"w"_s << u"a b  "_s; // trailing white space goes only before a comment
    for (const QString& language : {u"rust"_s, u"cpp"_s, u"go"_s}) {
        const QStringList stripped = stripLineComments(given, language);
        ASSERT_EQ(stripped.size(), expected.size());
        for (qsizetype i = 0; i < stripped.size(); ++i)
            EXPECT_EQ(stripped[i].toStdString(), expected[i].toStdString())
                << language.toStdString() << " line " << i;
    }
}

TEST(SemanticCompareText, NamesKindsAndLabels) {
    const UsirNode named(
        u"usir.class"_s, 0, 0, std::nullopt,
        {UsirNode(u"usir.expr"_s, 0, 0, u"x"_s), UsirNode(u"type_identifier"_s, 0, 0, u"T"_s)});
    EXPECT_EQ(findDeclarationName(named), u"T"_s);
    EXPECT_EQ(findDeclarationName(UsirNode(u"usir.function"_s, 0, 0)), std::nullopt);
    EXPECT_EQ(entityKindOf(UsirNode(u"usir.type_alias"_s, 0, 0)), EntityKind::typeAlias);
    EXPECT_EQ(entityKindOf(UsirNode(u"rust.module"_s, 0, 0)), EntityKind::other);
    EXPECT_EQ(ruleLabelsOf(decl("usir.function", "f", 0, 0, "",
                                {u"for→while"_s, u"for-of→while"_s, u"while-let"_s})),
              QStringList({u"for ↔ while"_s, u"while-let"_s}));
}

} // namespace
} // namespace kestrany
