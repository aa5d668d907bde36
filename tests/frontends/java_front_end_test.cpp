/*
 * Runs Java source through the front end and compares the outcome with compact one-line dumps, or
 * compares the structural hashes of two sources with each other. The statement table stops after
 * parseDeclarations and prints a method's parsed body; the other tests go on to the lowered tree
 * through parseJavaSource. Lines count from 1 in the parsed statements but from 0 in the lowered
 * tree, so an expected span cannot be carried over from one kind of dump to the other.
 */
#include "frontends/front_ends.h"
#include "frontends/java/java_front_end.h"
#include "qstring_print.h"
#include "tree_dump.h"

#include <gtest/gtest.h>

namespace kestrany::frontends {
namespace {

using namespace Qt::StringLiterals;
using testing::dump;
using testing::dumpList;

// A text that gives no tree is reported here along with the text, and a placeholder node goes back
// so that the calling test can run on. This has to be EXPECT: a failing ASSERT returns without a
// value, which does not compile in a function that returns a node.
UsirNode parse(const QString& text) {
    std::optional<UsirNode> tree = parseJavaSource(text);
    EXPECT_TRUE(tree.has_value()) << text.toStdString();
    return tree.value_or(UsirNode(u"none"_s, 0, 0));
}

// The file node itself is not shown, so an empty result means that nothing at the top level was
// lowered.
QString fileDump(const QString& text) {
    const UsirNode file = parse(text);
    QStringList shown;
    for (const UsirNode& child : file.children())
        shown.append(dump(child));
    return shown.join(u' ');
}

// The body of the only method of class C.
QString bodyOf(const QString& body) {
    // The wrapper adds no line feed, so a snippet written on one line has its statements at @1-1.
    const std::optional<DeclList> decls =
        parseDeclarations(javaFrontEnd(), u"class C { void m() {"_s + body + u"} }"_s);
    // Unless there is exactly one type with exactly one member, the marker is returned. A snippet
    // that closes the class early then fails as a plain mismatch instead of indexing past the end.
    if (!decls || decls->size() != 1 || (*decls)[0]->children.size() != 1)
        return u"<none>"_s;
    return dumpList((*decls)[0]->children[0]->body);
}

struct StatementCase {
    const char* name;
    const char16_t* body;
    // In dumpList's notation: a control statement shows its condition, its first and last line and
    // its body in double braces; other statements are quoted, with a blank between tokens.
    const char16_t* expected;
};

// A for loop becomes a while whose condition is the whole header, parentheses included, and an
// unbraced body becomes a list of one statement. Statements without a form of their own stay as
// text: try ends at its closing brace, but the catch text runs on through "c();". A return value
// ends at a top-level comma, so "return a, b;" gives return(a) and then the text ", b ;", while
// the comma inside "f(a, b)" does not split it.
const StatementCase kStatementCases[] = {
    {"c-style for", u"for (int i = 0; i < n; i++) sum += i;",
     u"while(( int i = 0 ; i < n ; i ++ ))@1-1{{\"sum += i ;\"@1-1}}"},
    {"do while", u"do x++; while (x < 3);", u"while(x < 3)@1-1{{\"x ++ ;\"@1-1}}"},
    {"if with an else if", u"if (a) { } else if (b) { }", u"if(a)@1-1{{}}else{{if(b)@1-1{{}}}}"},
    {"return values", u"return; return f(a, b); return a, b;",
     u"return@1-1 return(f ( a , b ))@1-1 return(a)@1-1 \", b ;\"@1-1"},
    {"try and a catch that runs on", u"try { a(); } catch (E e) { b(); } c();",
     u"\"try { a ( ) ; }\"@1-1 \"catch ( E e ) { b ( ) ; } c ( ) ;\"@1-1"},
    {"switch is one statement", u"switch (k) { case 1: f(); break; default: g(); }",
     u"\"switch ( k ) { case 1 : f ( ) ; break ; default : g ( ) ; }\"@1-1"},
    {"lambdas stay inside their statements",
     u"Runnable r = () -> { run(); }; list.forEach(x -> { f(x); });",
     u"\"Runnable r = ( ) -> { run ( ) ; } ;\"@1-1 \"list . forEach ( x -> { f ( x ) ; } ) "
     u";\"@1-1"},
    {"a lone semicolon", u";", u"\";\"@1-1"},
};

TEST(JavaStatements, ParsesTheTable) {
    for (const StatementCase& c : kStatementCases)
        EXPECT_EQ(bodyOf(QString::fromUtf16(c.body)), QString::fromUtf16(c.expected)) << c.name;
}

struct RuleCase {
    const char* name;
    const char16_t* body;
    const char16_t* tree;
    // Compared as an ordered list, so the sequence of the recorded rules matters as well as their
    // names.
    QStringList rules;
};

// The negated fold shows how rules combine: "if (!c) return a, else b" loses its "!" and swaps its
// branches, giving c, b, a, and the two returns then merge into one around the if. In the guard
// clause the statements after the if move into the branch for "ok", and the early return becomes
// the other branch. In a for header a ":" is enough to record for-each→while, even one that
// belongs to a conditional; the header text is kept whole, so the tree loses nothing by it.
const RuleCase kRuleCases[] = {
    {"fold",
     u"if (x > 0) { return 1; } else { return 2; }",
     u"usir.return[usir.if[usir.expr=x > 0 usir.expr=1 usir.expr=2]]",
     {u"return-if-fold"_s, u"ternary→if"_s}},
    {"negated fold",
     u"if (!c) { return a; } else { return b; }",
     u"usir.return[usir.if[usir.expr=c usir.expr=b usir.expr=a]]",
     {u"if-neg-swap"_s, u"return-if-fold"_s, u"ternary→if"_s}},
    {"guard clause with a value",
     u"if (!ok) { return null; } work(); more();",
     u"usir.if[usir.expr=ok usir.block[usir.expr=work ( ) ; usir.expr=more ( ) ;] "
     u"usir.block[usir.return[usir.expr=null]]]",
     {u"guard-clause"_s}},
    {"swap without else",
     u"if (!ok) { a(); }",
     u"usir.if[usir.expr=ok usir.block usir.block[usir.expr=a ( ) ;]]",
     {u"if-neg-swap"_s}},
    {"for each without braces",
     u"for (String s : list) foo(s);",
     u"usir.while[usir.expr=( String s : list ) usir.block[usir.expr=foo ( s ) ;]]",
     {u"for-each→while"_s}},
    {"conditional in the header counts as for each",
     u"for (i = c ? 1 : 2; i < n; i++) { }",
     u"usir.while[usir.expr=( i = c ? 1 : 2 ; i < n ; i ++ ) usir.block]",
     {u"for-each→while"_s}},
    {"while without braces and nested loops",
     u"while (busy) wait(); for (;;) { do { } while (x); }",
     u"usir.while[usir.expr=busy usir.block[usir.expr=wait ( ) ;]] usir.while[usir.expr=true "
     u"usir.block[usir.while[usir.expr=x usir.block]]]",
     {u"while-noblock"_s, u"for-c→while"_s, u"do-while→while"_s}},
    {"else if records if-noblock",
     u"if (a) { f(); } else if (b) { g(); }",
     u"usir.if[usir.expr=a usir.block[usir.expr=f ( ) ;] usir.block[usir.if[usir.expr=b "
     u"usir.block[usir.expr=g ( ) ;]]]]",
     {u"if-noblock"_s}},
    {"no loop rewrite in Java",
     u"while (true) { if (done) break; step(); }",
     u"usir.while[usir.expr=true usir.block[usir.if[usir.expr=done usir.block[usir.expr=break ;]] "
     u"usir.expr=step ( ) ;]]",
     {u"if-noblock"_s}},
    {"conditional in a condition",
     u"if (a ? b : c) { f(); }",
     u"usir.if[usir.if[usir.expr=a usir.expr=b usir.expr=c] usir.block[usir.expr=f ( ) ;]]",
     {u"ternary→if"_s}},
    {"a wildcard in a for-each header is no conditional",
     u"for (Class<?> c : types) { use(c); }",
     u"usir.while[usir.expr=( Class < ? > c : types ) usir.block[usir.expr=use ( c ) ;]]",
     {u"for-each→while"_s}},
    {"wildcard question marks are no conditional",
     u"return (List<?>) x;",
     u"usir.return[usir.expr=( List < ? > ) x]",
     {}},
};

TEST(JavaLowering, NormalisesTheTable) {
    for (const RuleCase& c : kRuleCases) {
        const UsirNode file =
            parse(u"class C {\nvoid m() {\n"_s + QString::fromUtf16(c.body) + u"\n}\n}"_s);
        ASSERT_EQ(file.children().size(), 1u) << c.name;
        const UsirNode& cls = file.children()[0];
        // The class's name is its first child, so the last child is the snippet's method.
        const UsirNode& fn = cls.children().back();
        QStringList shown;
        for (const UsirNode& child : fn.children()) {
            // Name and signature are the same for each case; what remains is the lowered body.
            if (child.kind() != u"usir.name" && child.kind() != u"usir.signature")
                shown.append(dump(child));
        }
        EXPECT_EQ(shown.join(u' '), QString::fromUtf16(c.tree)) << c.name;
        EXPECT_EQ(fn.normRules(), c.rules) << c.name;
        // The class holds just this one method, so the rules it reports must be the method's own,
        // in the same order.
        EXPECT_EQ(cls.normRules(), c.rules) << c.name;
    }
}

struct DeclCase {
    const char* name;
    const char16_t* text;
    // A node's value follows "=", and a field's value text itself begins with "=". That second
    // sign is written "\\=" here and unescaped by the test, so "usir.variable=\\= 5" is compared
    // as "usir.variable== 5".
    const char16_t* expected;
};

// Several cases fix what is left out. "int a, b;" gives one variable, a, with ", b" as its value;
// b gets no node. Enum constants keep their names but not their arguments or bodies, so the f()
// inside GREEN does not appear. Brackets after a parameter list belong to the signature, as in "(
// ) [ ]". A member with an annotation after a modifier is dropped alone, and the field behind it
// is still read.
const DeclCase kDeclCases[] = {
    {"package and imports",
     u"package a.b;\nimport java.util.List;\nimport static java.util.Map.entry;",
     u"usir.import[usir.name=java.util.List] usir.import[usir.name=java.util.Map.entry]"},
    {"class with clauses", u"public final class A<T extends B> extends C implements D, E { }",
     u"usir.class[usir.name=A]"},
    {"record components are no members", u"record P(int x, int y) { }", u"usir.class[usir.name=P]"},
    {"annotation type element", u"@interface Marker { int value() default 0; }",
     u"usir.class[usir.name=Marker usir.function[usir.name=value usir.signature=( )]]"},
    {"enum with constants and body",
     u"enum Color { RED, GREEN(2) { void f() { } }, BLUE; int v; Color() { } }",
     u"usir.enum[usir.name=Color usir.name=RED usir.name=GREEN usir.name=BLUE "
     u"usir.variable[usir.name=v] usir.function[usir.name=Color usir.signature=( )]]"},
    {"annotations on a method", u"class K { @Deprecated @Retention(RUNTIME) public void f() { } }",
     u"usir.class[usir.name=K usir.function[usir.name=f usir.annotation=Deprecated "
     u"usir.annotation=Retention usir.signature=( )]]"},
    {"annotation after a modifier skips the member",
     u"class K { public @Nullable String name; int ok; }",
     u"usir.class[usir.name=K usir.variable[usir.name=ok]]"},
    {"initializer blocks give nothing", u"class K { static { init(); } { init(); } }",
     u"usir.class[usir.name=K]"},
    {"generic method and array return", u"class K { <T> T first(List<T> xs) { } int foo()[] { } }",
     u"usir.class[usir.name=K usir.function[usir.name=first usir.signature=( List < T > xs )] "
     u"usir.function[usir.name=foo usir.signature=( ) [ ]]]"},
    {"field values",
     u"class K { int x = 5; int a, b; int y; Map<String, List<Integer>> index = m; }",
     u"usir.class[usir.name=K usir.variable=\\= 5[usir.name=x] usir.variable=, b[usir.name=a] "
     u"usir.variable[usir.name=y] usir.variable=\\= m[usir.name=index]]"},
    {"lambda field", u"class K { Runnable r = () -> { go(); }; }",
     u"usir.class[usir.name=K usir.variable=\\= ( ) -> { go ( ) ; }[usir.name=r]]"},
    {"sealed and non-sealed", u"sealed interface S permits A, B { }\nnon-sealed class A { }",
     u"usir.class[usir.name=S] usir.class[usir.name=A]"},
    {"a method outside any type", u"void f() { }", u""},
};

TEST(JavaDeclarations, LowersTheTable) {
    for (const DeclCase& c : kDeclCases) {
        QString expected = QString::fromUtf16(c.expected);
        expected.replace(u"\\="_s, u"="_s);
        EXPECT_EQ(fileDump(QString::fromUtf16(c.text)), expected) << c.name;
    }
}

TEST(JavaDeclarations, AnnotationsStandOnTheDeclarationsLine) {
    const UsirNode file = parse(u"class K {\n  @Override\n  public String toString() {\n"
                                u"    return s;\n  }\n}"_s);
    const UsirNode& fn = file.children()[0].children().back();
    EXPECT_EQ(dump(fn, true),
              u"usir.function@2-4[usir.name=toString@2-2 usir.annotation=Override@2-2 "
              u"usir.signature=( )@2-2 usir.return@3-3[usir.expr=s@3-3]]"_s);
}

TEST(JavaDeclarations, ClassLeftOpenEndsAtEof) {
    const UsirNode file = parse(u"class A {\n int x;\n void f() {\n"_s);
    ASSERT_EQ(file.children().size(), 1u);
    EXPECT_EQ(dump(file.children()[0], true),
              u"usir.class@0-3[usir.name=A@0-0 usir.variable@1-1[usir.name=x@1-1] "
              u"usir.function@2-3[usir.name=f@2-2 usir.signature=( )@2-2]]"_s);
}

TEST(JavaEntry, DeepTypeNestingCostsTheInnerTypesOnly) {
    // Past the recursion bound the innermost member fails and its enclosing
    // body drops the rest; the file and the declarations after it stay.
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += u"class N {"_s;
    // As many closers as openers, so that After stands at the top level, beside the outermost N.
    text += QString(5000, u'}') + u"\nclass After { int x; }"_s;
    const std::optional<UsirNode> tree = parseJavaSource(text);
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->children().size(), 2u);
    EXPECT_EQ(dump(tree->children()[1]),
              u"usir.class[usir.name=After usir.variable[usir.name=x]]"_s);
    EXPECT_TRUE(hasFrontEnd(u"java"_s));
}

TEST(JavaTrees, ChangedSignatureOrAnnotationChangesTheHash) {
    const auto hash = [](const char16_t* text) {
        return parse(QString::fromUtf16(text)).structuralHash();
    };
    // Both forms lower to one return around an if with the same condition and values, so the way
    // the choice was written must not reach the hash.
    EXPECT_EQ(hash(u"class K { int f() { if (c) { return a; } else { return b; } } }"),
              hash(u"class K { int f() { return c ? a : b; } }"));
    EXPECT_NE(hash(u"class K { int f(int a) { } }"), hash(u"class K { int f(long a) { } }"));
    EXPECT_NE(hash(u"class K { @A int f() { } }"), hash(u"class K { @B int f() { } }"));
}

// A loop's header reaches the tree: two loops that differ only there differ.
// Only a for with neither init nor step is the while loop on its condition.
struct LoopPair {
    const char16_t* left;
    const char16_t* right;
    bool equal;
};

// An init or a step has no place in a plain condition, so such a loop must differ from "while
// (c)". In the last pair the for records for-c→while and the while records nothing, yet the hashes
// must agree: recorded rules are no part of the hash.
const LoopPair kLoopPairs[] = {
    {u"for (int i = 0; i < 3; i++) { f(); }", u"for (int i = 0; i < 4; i++) { f(); }", false},
    {u"for (int i = 0; i < 3; i++) { f(); }", u"for (int i = 1; i < 3; i++) { f(); }", false},
    {u"for (int i = 0; i < 3; i++) { f(); }", u"for (int i = 0; i < 3; i += 2) { f(); }", false},
    {u"for (String s : xs) { f(s); }", u"for (String s : ys) { f(s); }", false},
    {u"for (String s : xs) { f(s); }", u"for (Object s : xs) { f(s); }", false},
    {u"for (;;) { f(); }", u"for (; c; ) { f(); }", false},
    {u"for (int i = 0; c; ) { f(); }", u"while (c) { f(); }", false},
    {u"for (; c; i++) { f(); }", u"while (c) { f(); }", false},
    {u"for (; c; ) { f(); }", u"while (c) { f(); }", true},
    {u"for (; !done; ) { f(); }", u"while (!done) { f(); }", true},
    {u"for (;;) { f(); }", u"while (true) { f(); }", true},
};

TEST(JavaTrees, LoopHeadersReachTheTree) {
    for (const LoopPair& pair : kLoopPairs) {
        const QString left = u"class K { void g() { "_s + QString::fromUtf16(pair.left) + u" } }"_s;
        const QString right =
            u"class K { void g() { "_s + QString::fromUtf16(pair.right) + u" } }"_s;
        // Comparing the outcome of == with the flag checks both directions in one line, and no
        // hash value has to be written down.
        EXPECT_EQ(parse(left).structuralHash() == parse(right).structuralHash(), pair.equal)
            << left.toStdString() << " | " << right.toStdString();
    }
}

// A member nested past the nesting bound fails; nothing stands for it, so its
// text stays in the class's hash: one token of it changed still changes the
// class, and layout alone still does not.
TEST(JavaTrees, AFailedMemberKeepsItsTextInTheHash) {
    const auto deep = [](const char16_t* inner) {
        QString text = u"class K { void a() { f(); } "_s;
        for (int i = 0; i < 1100; ++i)
            text += u"class N { "_s;
        text += QString::fromUtf16(inner);
        // Closes the N classes exactly, so b() is again a member of K and stands after the failed
        // member, as a() stands before it.
        text += QString(1100, u'}');
        return text + u" void b() { g(); } }"_s;
    };
    struct Pair {
        const char16_t* left;
        const char16_t* right;
        bool equal;
    };
    const Pair pairs[] = {
        {u"void m() { x = 1; }", u"void m() { x = 2; }", false},
        {u"int x = 1;", u"int y = 1;", false},
        {u"void m() { x = 1; }", u"void m()  {  x = 1 ; }", true},
    };
    for (const Pair& pair : pairs) {
        const UsirNode left = parse(deep(pair.left));
        const UsirNode right = parse(deep(pair.right));
        EXPECT_EQ(left.structuralHash() == right.structuralHash(), pair.equal)
            << QString::fromUtf16(pair.left).toStdString();
    }
}

} // namespace
} // namespace kestrany::frontends
