/*
 * Feeds short C and C++ texts to parseCSource and parseCppSource and checks the UsirNode tree that
 * comes back. The check takes one of two forms: the tree is dumped to a string and compared with
 * an expected one, or two variants of a text are parsed and their structural hashes compared,
 * which also shows edits that the dump does not print. Tables of cases drive the larger tests, and
 * where C and C++ must agree the same text goes through both parsers. Other tests cover failure:
 * nesting past the bound, too many failed declarations in a file, and the text a failed member
 * leaves behind.
 */
#include "frontends/c/c_front_end.h"
#include "frontends/front_ends.h"
#include "tree_dump.h"

#include <gtest/gtest.h>

namespace kestrany::frontends {
namespace {

using namespace Qt::StringLiterals;
using testing::dump;

// A text that gives no tree becomes "<no tree>" instead of a read from an empty optional, so a
// table case reports it as an ordinary mismatch and the loop goes on to the next case.
QString lowered(bool cpp, const QString& text, bool withLines = false) {
    const std::optional<UsirNode> tree = cpp ? parseCppSource(text) : parseCSource(text);
    return tree ? dump(*tree, withLines) : QStringLiteral("<no tree>");
}

// The first declaration of the file.
UsirNode firstDecl(bool cpp, const QString& text) {
    const std::optional<UsirNode> tree = cpp ? parseCppSource(text) : parseCSource(text);
    // The function returns a value, so it cannot use ASSERT_TRUE, which does a plain return on
    // failure. EXPECT_TRUE records the failure and carries on, which is why the next statement has
    // to test the same condition again.
    EXPECT_TRUE(tree && !tree->children().empty()) << text.toStdString();
    // The node is returned by value because tree is a local and its children go away with it. The
    // "none" node only lets the caller continue; the test has already failed by then.
    return tree && !tree->children().empty() ? tree->children().front()
                                             : UsirNode(QStringLiteral("none"), 0, 0);
}

// One text and the dump its tree must have. The dump writes a node as its kind, then = and its
// text if it prints one, then its children in square brackets: int x; becomes usir.variable=int
// x[usir.name=x] inside usir.file.
struct LoweringCase {
    const char* name;
    // Picks parseCppSource when true and parseCSource when false. Similar text can lower
    // differently in the two: struct point p; in C gives just the variable p, while struct stat
    // info; in C++ gives a class named stat and then the variable info.
    bool cpp;
    const char16_t* input;
    // An @ anywhere in this string makes the test dump line spans for the whole tree, so a row
    // either gives a span for every node or contains no @ at all.
    const char16_t* expected;
};

// For int add(int a, int b); the signature is the text without the name, int ( int a , int b ),
// and c.prototype stands where a body would be. Some rows fix what is passed over: in struct s the
// function pointer callback leaves no node, while flags and name do. Of int x = 1, y = 2; only x
// becomes a usir.name, and y stays in the variable's text.
const LoweringCase kLoweringCases[] = {
    {"empty text", false, u"", u"usir.file"},
    {"empty text in C++", true, u"", u"usir.file"},
    {"prototype", false, u"int add(int a, int b);",
     u"usir.file[usir.function[usir.name=add usir.signature=int ( int a , int b ) c.prototype]]"},
    {"static variable", false, u"static int counter = 0;",
     u"usir.file[usir.variable=int counter = 0[usir.name=counter]]"},
    {"variable without initialiser", false, u"int x;",
     u"usir.file[usir.variable=int x[usir.name=x]]"},
    {"define", false, u"#define LIMIT 100", u"usir.file[usir.constant=100[usir.name=LIMIT]]"},
    {"define in C++", true, u"#define LIMIT 100", u"usir.file[usir.constant=100[usir.name=LIMIT]]"},
    {"define without value", false, u"#define DEBUG", u"usir.file[usir.constant[usir.name=DEBUG]]"},
    {"include", false, u"#include <stdio.h>", u"usir.file[usir.import[usir.name=stdio.h]]"},
    {"quoted include", false, u"#include \"util.h\"", u"usir.file[usir.import[usir.name=util.h]]"},
    {"enum", false, u"enum color { RED, GREEN = 2, BLUE };",
     u"usir.file[usir.enum[usir.name=color usir.name=RED usir.name=GREEN usir.name=BLUE]]"},
    {"struct with fields", false, u"struct point { int x; int y; };",
     u"usir.file[usir.class[usir.name=point usir.variable=int x[usir.name=x] usir.variable=int "
     u"y[usir.name=y]]]"},
    {"struct fields: bit field, array, function pointer", false,
     u"struct s { unsigned flags : 4; char name[32]; void (*callback)(int); };",
     u"usir.file[usir.class[usir.name=s usir.variable=unsigned flags : 4[usir.name=flags] "
     u"usir.variable=char name [ 32 ][usir.name=name]]]"},
    {"struct-typed variable and forward declaration", false, u"struct point p;\nstruct point;",
     u"usir.file[usir.variable=p[usir.name=p] usir.variable[usir.name=point]]"},
    {"struct-returning prototype", false, u"struct point *make_point(void);",
     u"usir.file[usir.function[usir.name=make_point usir.signature=* ( void ) c.prototype]]"},
    {"typedef struct", false, u"typedef struct { int x; } Point;",
     u"usir.file[usir.class[usir.name=Point usir.variable=int x[usir.name=x]]]"},
    {"typedef of a tag", false, u"typedef struct node Node;",
     u"usir.file[usir.type_alias[usir.name=Node]]"},
    {"function pointer typedef", false, u"typedef int (*compare_fn)(const void *, const void *);",
     u"usir.file[usir.type_alias[usir.name=compare_fn]]"},
    {"unnamed declarator is passed over", false, u"int (*handler)(int);\nint x;",
     u"usir.file[usir.variable=int x[usir.name=x]]"},
    {"extern C block is passed over", false, u"extern \"C\" { int f(void); }", u"usir.file"},
    {"stray semicolon", false, u"int f() { return 1; };",
     u"usir.file[usir.function[usir.name=f usir.signature=int ( ) usir.return[usir.expr=1]]]"},
    {"several declarators", false, u"int x = 1, y = 2;",
     u"usir.file[usir.variable=int x = 1 , y = 2[usir.name=x]]"},
    {"namespace", true, u"namespace util { int f() { return 1; } }",
     u"usir.file[cpp.namespace[usir.name=util usir.function[usir.name=f usir.signature=int ( ) "
     u"usir.return[usir.expr=1]]]]"},
    {"qualified namespace", true, u"namespace a::b { int v; }",
     u"usir.file[cpp.namespace[usir.name=a::b usir.variable=int v[usir.name=v]]]"},
    {"class with bases and access sections", true,
     u"class Shape : public Base, private Logger { public: virtual ~Shape(); virtual double "
     u"area() const = 0; protected: int id_; };",
     u"usir.file[usir.class[usir.name=Shape usir.function[usir.name=~Shape usir.signature=( ) "
     u"c.prototype] usir.function[usir.name=area usir.signature=double ( ) const = 0 c.prototype] "
     u"usir.variable=int id_[usir.name=id_]]]"},
    {"qualified method and destructor", true,
     u"void Canvas::draw() const { }\nCanvas::~Canvas() { }",
     u"usir.file[usir.function[usir.name=Canvas::draw usir.signature=void ( ) const] "
     u"usir.function[usir.name=Canvas::~Canvas usir.signature=( )]]"},
    {"operators", true,
     u"bool operator==(const A& a, const A& b);\nT& Array::operator[](size_t i);",
     u"usir.file[usir.function[usir.name=operator== usir.signature=bool ( const A & a , const A "
     u"& b ) c.prototype] usir.function[usir.name=Array::operator[] usir.signature=T & ( size_t "
     u"i ) c.prototype]]"},
    {"template arguments in a type", true, u"std::map<std::string, int> counts;",
     u"usir.file[usir.variable=std :: map < std :: string , int > counts[usir.name=counts]]"},
    {"using forms", true, u"using namespace std;\nusing Vec = std::vector<int>;\nusing std::cout;",
     u"usir.file[usir.import[usir.name=std] usir.type_alias[usir.name=Vec] "
     u"usir.import[usir.name=std::cout]]"},
    {"scoped enums", true,
     u"enum class Color : unsigned char { Red, Green, Blue };\nenum class Mode;",
     u"usir.file[usir.enum[usir.name=Color usir.name=Red usir.name=Green usir.name=Blue] "
     u"usir.enum[usir.name=Mode]]"},
    {"attributes", true, u"[[nodiscard]] int compute(int x);\nclass [[deprecated]] Old { };",
     u"usir.file[usir.function[usir.name=compute usir.signature=int ( int x ) c.prototype] "
     u"usir.class[usir.name=Old]]"},
    {"struct keyword before a variable in C++", true, u"struct stat info;",
     u"usir.file[usir.class[usir.name=stat] usir.variable=info[usir.name=info]]"},
    {"template function", true, u"template <typename T>\nT id(T x) { return x; }",
     u"usir.file@0-1[usir.function@1-1[usir.name=id@1-1 usir.annotation=template@0-0 "
     u"usir.signature=T ( T x )@1-1 usir.return@1-1[usir.expr=x@1-1]]]"},
    {"template class", true, u"template <typename T> class Box { T value; };",
     u"usir.file[usir.class[usir.name=Box usir.annotation=template usir.variable=T "
     u"value[usir.name=value]]]"},
    {"friend class", true, u"class A { friend class Peer; };",
     u"usir.file[usir.class[usir.name=A usir.class[usir.name=Peer]]]"},
    {"static_assert is passed over", true, u"static_assert(sizeof(int) == 4, \"x\");",
     u"usir.file"},
};

TEST(CFrontEnd, LowersDeclarations) {
    for (const LoweringCase& c : kLoweringCases) {
        const QString input = QString::fromUtf16(c.input);
        const bool withLines = QString::fromUtf16(c.expected).contains(u'@');
        // All rows share this one assertion, so c.name is what tells which of them failed. EXPECT
        // rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(lowered(c.cpp, input, withLines).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << c.name;
    }
}

// A function body and what it lowers to. There is no language flag as in LoweringCase, because the
// same statements and rules must come out of both parsers.
struct BodyCase {
    const char* name;
    const char16_t* body;     // inside "int f(int p) { … }"
    // Sibling statements are separated by one space. In the guard clause row, if (!p) return -1;
    // use(p); return 0; becomes a single usir.if on p: the statements after the guard form the
    // first block and the guarded return forms the second, so dropping the ! keeps both paths as
    // they were.
    const char16_t* expected; // the function's statements
    // The rewrites the function must have recorded, in order. An empty list is a check too: x = c
    // ? 1 : 2; records nothing because its conditional stays text, whereas return a > b ? a : b;
    // records ternary→if.
    QStringList rules;
};

// Statements, normalisation and the conditional lowering, through whole
// functions so that the rule lists are those the tree carries.
const BodyCase kBodyCases[] = {
    {"c-style for",
     u"for (i = 0; i < n; i++) total += i;",
     u"usir.while[usir.expr=( i = 0 ; i < n ; i ++ ) usir.block[usir.expr=total += i ;]]",
     {u"for-c→while"_qs}},
    {"range for",
     u"for (auto& item : items) { use(item); }",
     u"usir.while[usir.expr=( auto & item : items ) usir.block[usir.expr=use ( item ) ;]]",
     {u"for-c→while"_qs}},
    {"do while",
     u"do x++; while (x < 3);",
     u"usir.while[usir.expr=x < 3 usir.block[usir.expr=x ++ ;]]",
     {u"do-while→while"_qs}},
    {"while without braces",
     u"while (busy) wait();",
     u"usir.while[usir.expr=busy usir.block[usir.expr=wait ( ) ;]]",
     {u"while-noblock"_qs}},
    {"while with braces records nothing",
     u"while (1) { if (done) break; }",
     u"usir.while[usir.expr=1 usir.block[usir.if[usir.expr=done usir.block[usir.expr=break ;]]]]",
     {u"if-noblock"_qs}},
    {"if else without braces",
     u"if (a) f(); else g();",
     u"usir.if[usir.expr=a usir.block[usir.expr=f ( ) ;] usir.block[usir.expr=g ( ) ;]]",
     {u"if-noblock"_qs}},
    {"return-if fold",
     u"if (a > b) { return a; } else { return b; }",
     u"usir.return[usir.if[usir.expr=a > b usir.expr=a usir.expr=b]]",
     {u"return-if-fold"_qs, u"ternary→if"_qs}},
    {"conditional return",
     u"return a > b ? a : b;",
     u"usir.return[usir.if[usir.expr=a > b usir.expr=a usir.expr=b]]",
     {u"ternary→if"_qs}},
    {"negated fold swaps first",
     u"if (!c) { return a; } else { return b; }",
     u"usir.return[usir.if[usir.expr=c usir.expr=b usir.expr=a]]",
     {u"if-neg-swap"_qs, u"return-if-fold"_qs, u"ternary→if"_qs}},
    {"guard clause",
     u"if (!p) return -1; use(p); return 0;",
     u"usir.if[usir.expr=p usir.block[usir.expr=use ( p ) ; usir.return[usir.expr=0]] "
     u"usir.block[usir.return[usir.expr=- 1]]]",
     {u"guard-clause"_qs}},
    {"nested conditionals split at the first ? and its :",
     u"return a ? b : c ? d : e;",
     u"usir.return[usir.if[usir.expr=a usir.expr=b usir.if[usir.expr=c usir.expr=d "
     u"usir.expr=e]]]",
     {u"ternary→if"_qs}},
    {"conditional in the then part",
     u"return a ? b ? c : d : e;",
     u"usir.return[usir.if[usir.expr=a usir.if[usir.expr=b usir.expr=c usir.expr=d] "
     u"usir.expr=e]]",
     {u"ternary→if"_qs}},
    {"negated condition of a conditional keeps its !",
     u"return !a ? b : c;",
     u"usir.return[usir.if[usir.expr=! a usir.expr=b usir.expr=c]]",
     {u"ternary→if"_qs}},
    {"conditional inside brackets is no conditional",
     u"return (a ? b : c);",
     u"usir.return[usir.expr=( a ? b : c )]",
     {}},
    {"assignment keeps its conditional as text",
     u"x = c ? 1 : 2;",
     u"usir.expr=x = c ? 1 : 2 ;",
     {}},
    {"return value ends at a comma",
     u"return f(a, b), c;",
     u"usir.return[usir.expr=f ( a , b )] usir.expr=, c ;",
     {}},
    {"switch is one statement",
     u"switch (k) { case 1: f(); break; default: g(); }",
     u"usir.expr=switch ( k ) { case 1 : f ( ) ; break ; default : g ( ) ; }",
     {}},
    {"case label takes its statement",
     u"case 1: x = 2; default: return 0;",
     u"usir.expr=case 1 : x = 2 ; usir.expr=default : return 0 ;",
     {}},
    {"try runs to the next semicolon",
     u"try { a(); } catch (E e) { b(); } c();",
     u"usir.expr=try { a ( ) ; } catch ( E e ) { b ( ) ; } c ( ) ;",
     {}},
    {"label and lone semicolon", u"label: x = 1; ;", u"usir.expr=label : x = 1 ; usir.expr=;", {}},
    {"if at the end gets an empty block", u"if (x)", u"usir.if[usir.expr=x usir.block]", {}},
};

TEST(CFrontEnd, LowersBodies) {
    for (const BodyCase& c : kBodyCases) {
        for (const bool cpp : {false, true}) {
            // The body is wrapped in a function with a fixed head, so differences between rows
            // come from the body alone. firstDecl takes that function out of the file node, since
            // the function is what carries the statements and their rules.
            const UsirNode f =
                firstDecl(cpp, u"int f(int p) {\n"_qs + QString::fromUtf16(c.body) + u"\n}"_qs);
            QString statements;
            for (const UsirNode& child : f.children()) {
                // The name and signature are the same for every row, and usir.text does not appear
                // in the expected strings, so skipping these kinds lets a row list only what its
                // own body produced.
                if (child.kind() == u"usir.name" || child.kind() == u"usir.signature" ||
                    child.kind() == u"usir.text")
                    continue;
                // The space goes before every statement but the first, as between siblings in a
                // dump. So return f(a, b), c; reads as usir.return[usir.expr=f ( a , b )]
                // usir.expr=, c ; with no space at either end.
                statements += (statements.isEmpty() ? QString() : u" "_qs) + dump(child);
            }
            EXPECT_EQ(statements.toStdString(), QString::fromUtf16(c.expected).toStdString())
                << c.name << (cpp ? " (C++)" : "");
            // Joining keeps the order, so the rules must match as a sequence and not just as a
            // set. For if (!c) { return a; } else { return b; } the swap comes first: it drops the
            // ! and exchanges a and b, then the two returns fold into one return of a conditional,
            // which adds ternary→if.
            EXPECT_EQ(f.normRules().join(u',').toStdString(), c.rules.join(u',').toStdString())
                << c.name << (cpp ? " (C++)" : "");
        }
    }
}

// A loop's header reaches the tree: two loops that differ only there differ.
// Only a for with neither init nor step is the while loop on its condition.
struct LoopPair {
    const char16_t* left;
    const char16_t* right;
    // True when both loops must hash alike. These rows matter as much as the false ones, since a
    // hash that changed with every difference in spelling would pass all the false rows.
    bool equal;
};

// A missing condition counts as true, so for (;;) equals while (true) but differs from for (; c;
// ). The equal rows also keep the recorded rules out of the hash: a for records for-c→while, and a
// while with braces does not. The last row differs in spacing only. A for with an init or a step
// keeps its whole header as the condition, as in ( i = 0 ; i < n ; i ++ ).
const LoopPair kLoopPairs[] = {
    {u"for (i = 0; i < 3; i++) { f(); }", u"for (i = 0; i < 4; i++) { f(); }", false},
    {u"for (i = 0; i < 3; i++) { f(); }", u"for (i = 1; i < 3; i++) { f(); }", false},
    {u"for (i = 0; i < 3; i++) { f(); }", u"for (i = 0; i < 3; i--) { f(); }", false},
    {u"for (auto& x : xs) { f(x); }", u"for (auto& x : ys) { f(x); }", false},
    {u"for (auto& x : xs) { f(x); }", u"for (const auto& x : xs) { f(x); }", false},
    {u"for (;;) { f(); }", u"for (; c; ) { f(); }", false},
    {u"for (i = 0; c; ) { f(); }", u"while (c) { f(); }", false},
    {u"for (; c; i++) { f(); }", u"while (c) { f(); }", false},
    {u"for (; c; ) { f(); }", u"while (c) { f(); }", true},
    {u"for (; a < b; ) { f(); }", u"while (a < b) { f(); }", true},
    {u"for (;;) { f(); }", u"while (true) { f(); }", true},
    {u"for (i = 0; i < 3; i++) { f(); }", u"for (i = 0 ; i < 3 ; i ++) { f(); }", true},
};

TEST(CFrontEnd, LoopHeadersReachTheTree) {
    for (const LoopPair& pair : kLoopPairs) {
        for (const bool cpp : {false, true}) {
            const QString left = u"void g() { "_s + QString::fromUtf16(pair.left) + u" }"_s;
            const QString right = u"void g() { "_s + QString::fromUtf16(pair.right) + u" }"_s;
            // Comparing the result of == with pair.equal lets one statement serve both kinds of
            // row. A loop that gives no tree cannot slip through as an equal pair, because
            // firstDecl records a failure of its own.
            EXPECT_EQ(firstDecl(cpp, left).structuralHash() ==
                          firstDecl(cpp, right).structuralHash(),
                      pair.equal)
                << left.toStdString() << " | " << right.toStdString() << (cpp ? " (C++)" : "");
        }
    }
}

// A header under an include guard is one conditional block; an edit anywhere
// inside it must still change the tree.
TEST(CFrontEnd, PreprocessorBlockTextReachesTheTree) {
    const QString header = u"#ifndef A_H\n#define A_H\nint f(int x);\n#endif\n"_s;
    // Only the parameter type changes, from int to long, between the guard lines. The dump prints
    // no text for the block, so this edit can be seen in the hash alone.
    const QString edited = u"#ifndef A_H\n#define A_H\nint f(long x);\n#endif\n"_s;
    for (const bool cpp : {false, true}) {
        const auto a = cpp ? parseCppSource(header) : parseCSource(header);
        const auto b = cpp ? parseCppSource(edited) : parseCSource(edited);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(dump(*a, true).toStdString(), "usir.file@0-4[c.preprocessor_block@0-3]");
        EXPECT_NE(a->structuralHash(), b->structuralHash()) << cpp;
        // Parsing the same text twice must give the same hash, otherwise the inequality above
        // would say nothing about the edit.
        const auto again = cpp ? parseCppSource(header) : parseCSource(header);
        EXPECT_EQ(a->structuralHash(), again->structuralHash());
    }
}

TEST(CFrontEnd, DirectivesInsideBodiesKeepTheirText) {
    const QString body = u"void f() {\n#ifdef DEBUG\n  log(1);\n#endif\n  run();\n}"_s;
    QString edited = body;
    edited.replace(u"log(1)"_s, u"log(2)"_s);
    const auto a = parseCSource(body);
    const auto b = parseCSource(edited);
    ASSERT_TRUE(a && b);
    // f refers into the tree held by a, so a has to stay alive and unchanged while f is used.
    const UsirNode& f = a->children().front();
    // The block's statement spans its lines.
    bool found = false;
    for (const UsirNode& child : f.children()) {
        if (child.kind() == u"usir.expr" && child.startLine() == 1) {
            EXPECT_EQ(child.endLine(), 3);
            found = true;
        }
    }
    // The span check inside the loop runs only for a matching child. Without this flag the test
    // would pass when no statement stands for the block.
    EXPECT_TRUE(found);
    EXPECT_NE(a->structuralHash(), b->structuralHash());
    // A #define is a single directive and not a conditional block, so it gets its own pair; here
    // only the macro's value changes, from 1 to 2.
    const auto d1 = parseCSource(u"void f() {\n#define N 1\n}"_s);
    const auto d2 = parseCSource(u"void f() {\n#define N 2\n}"_s);
    ASSERT_TRUE(d1 && d2);
    EXPECT_NE(d1->structuralHash(), d2->structuralHash());
}

// A directive the parsers do not read (#undef, #pragma, #error) is no
// declaration, but where no gap line diff would see it (inside a namespace, a
// class or a body) its text must still reach the hash.
TEST(CFrontEnd, OtherDirectivesReachTheHashWhereTheyStand) {
    const struct {
        const char* name;
        bool cpp;
        const char16_t* text;
        const char16_t* from;
        const char16_t* to;
    } cases[] = {
        {"in a namespace", true, u"namespace n {\nint x;\n#undef X\n}\n", u"#undef X", u"#undef Y"},
        {"in a class", true, u"class A {\n  int x;\n#pragma pack(1)\n};\n", u"pack(1)", u"pack(2)"},
        {"in a C struct", false, u"struct s {\n  int x;\n#pragma pack(1)\n};\n", u"pack(1)",
         u"pack(2)"},
        {"in a body", false, u"void f(void) {\n#undef X\n  g();\n}\n", u"#undef X", u"#undef Y"},
        {"removed from a body", false, u"void f(void) {\n#pragma omp parallel\n  g();\n}\n",
         u"#pragma omp parallel\n", u""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        QString edited = text;
        edited.replace(QString::fromUtf16(c.from), QString::fromUtf16(c.to));
        // replace() leaves the string as it is when from does not occur in it. A mistyped row
        // would then compare a text with itself, so the test stops here and names the row.
        ASSERT_NE(text, edited) << c.name;
        const auto parse = [&](const QString& t) {
            return c.cpp ? parseCppSource(t) : parseCSource(t);
        };
        const auto a = parse(text);
        const auto b = parse(edited);
        ASSERT_TRUE(a && b) << c.name;
        EXPECT_NE(a->structuralHash(), b->structuralHash()) << c.name;
        // The unchanged text must keep its hash from one parse to the next, so that the difference
        // above comes from the edit.
        EXPECT_EQ(a->structuralHash(), parse(text)->structuralHash()) << c.name;
    }
    // At the top level, on a line of its own, it is no declaration: the line
    // diff of the gaps compares it, and the declarations around it keep their
    // trees.
    const auto top = parseCSource(u"int x;\n#pragma once\nint y;\n"_s);
    ASSERT_TRUE(top);
    EXPECT_EQ(dump(*top).toStdString(),
              "usir.file[usir.variable=int x[usir.name=x] usir.variable=int y[usir.name=y]]");
}

TEST(CFrontEnd, ClassGathersRulesNamespaceDoesNot) {
    // f records if-noblock; g records for-c→while and then if-noblock again. The class lists each
    // rule once, at the place where it was first met, which gives if-noblock,for-c→while.
    const UsirNode cls = firstDecl(
        true, u"class A { void f() { if (a) x(); } void g() { for (;;) { } if (b) y(); } };"_s);
    EXPECT_EQ(cls.normRules().join(u',').toStdString(), "if-noblock,for-c→while");
    const UsirNode ns = firstDecl(true, u"namespace n { void f() { if (a) x(); } }"_s);
    // The namespace carries no attributes at all, not even an empty rule list; the rule stays on
    // the function inside it.
    EXPECT_FALSE(ns.attributes().has_value());
    // The namespace's first child is its usir.name, so the function is taken from the back.
    EXPECT_EQ(ns.children().back().normRules().join(u',').toStdString(), "if-noblock");
}

TEST(CFrontEnd, SignatureChangeChangesTheHash) {
    // All three functions have the same name and the body { return x; }, so a differing hash can
    // only come from the signature: the return type in b, the parameter list in c.
    for (const bool cpp : {false, true}) {
        const UsirNode a = firstDecl(cpp, u"int f(int x) { return x; }"_s);
        const UsirNode b = firstDecl(cpp, u"long f(int x) { return x; }"_s);
        const UsirNode c = firstDecl(cpp, u"int f(int x, int y) { return x; }"_s);
        EXPECT_NE(a.structuralHash(), b.structuralHash());
        EXPECT_NE(a.structuralHash(), c.structuralHash());
    }
}

TEST(CFrontEnd, GivesUpOnlyPastOneFailureInTen) {
    // A template header chain past the nesting bound fails its declaration;
    // the parser resynchronises at the next "static".
    QString deep;
    for (int i = 0; i < 1100; ++i)
        deep += u"template <class T> "_s;
    deep += u"int f();\n"_s;
    // One failing declaration followed by nine good ones is one failure in ten. That is still
    // within the limit, so the file keeps its tree.
    QString one = deep;
    for (int i = 0; i < 9; ++i)
        one += u"static int v%1;\n"_s.arg(i);
    // The same failing text twice against only two good declarations is far more than one in ten,
    // so the whole file gives no tree.
    const QString two = deep + deep + u"static int a;\nstatic int b;\n"_s;
    const auto kept = parseCppSource(one);
    ASSERT_TRUE(kept.has_value());
    // The nine static variables are the only children; the failed declaration leaves no node in
    // its place.
    EXPECT_EQ(kept->children().size(), 9u);
    EXPECT_FALSE(parseCppSource(two).has_value());
    // Failures inside a namespace or a class body never count.
    EXPECT_TRUE(parseCppSource(u"namespace n { "_s + two + u" }"_s).has_value());
    // The 1101 closing braces added below match class A and the 1100 nested class B, so the text
    // is balanced and it is the depth that is being tested.
    QString classes = u"class A { "_s;
    for (int i = 0; i < 1100; ++i)
        classes += u"class B { "_s;
    classes += QString(1101, u'}') + u";\n"_s;
    EXPECT_TRUE(parseCppSource(classes).has_value());
}

TEST(CFrontEnd, DeepNestingNeverOverflows) {
    // The ifs have no braces, so each one is the body of the one before and the nesting grows by
    // one level per if, up to 20000.
    QString ifs = u"int f() { "_s;
    for (int i = 0; i < 20000; ++i)
        ifs += u"if (a) "_s;
    ifs += u"x(); }"_s;
    const auto tree = parseCSource(ifs);
    // The function is the only declaration in the text, yet the file must still give a tree:
    // nesting this deep in a body does not make the parser give up the file.
    ASSERT_TRUE(tree.has_value());
    QString classes;
    for (int i = 0; i < 5000; ++i)
        classes += u"class C%1 { "_s.arg(i);
    classes += QString(5000, u'}');
    // The result is ignored on purpose, as either outcome is accepted. What counts is that the
    // call returns, since running out of stack would end the whole test program.
    EXPECT_NO_FATAL_FAILURE(parseCppSource(classes));
    QString templates = QString();
    for (int i = 0; i < 5000; ++i)
        templates += u"template <class T> "_s;
    templates += u"int f();"_s;
    EXPECT_NO_FATAL_FAILURE(parseCppSource(templates));
}

TEST(CFrontEnd, RegisteredUnderTheirLanguageNames) {
    // These calls go through the lookup by language name and not straight to a parser. Each text
    // is a simple declaration in its own language, so an empty result points to the name.
    EXPECT_TRUE(parseWithFrontEnd(u"c"_s, u"int x;"_s).has_value());
    EXPECT_TRUE(parseWithFrontEnd(u"cpp"_s, u"namespace n { }"_s).has_value());
    EXPECT_TRUE(parseWithFrontEnd(u"dart"_s, u"class A { }"_s).has_value());
}

// A member class nested past the bound fails; nothing stands for it, so its
// text stays in the outer class's hash.
TEST(CFrontEnd, AFailedMemberKeepsItsTextInTheHash) {
    // Builds struct S with the plain methods a and b around a member nested 1100 levels deep, and
    // puts inner at the innermost level. The edit therefore sits inside the part that fails, while
    // the members on both sides stay the same.
    const auto deep = [](const char16_t* inner) {
        QString text = u"struct S {\n  void a() { f(); }\n"_s;
        for (int i = 0; i < 1100; ++i)
            text += u"struct B { "_s;
        text += QString::fromUtf16(inner);
        text += QString(1100, u'}');
        return text + u"\n  void b() { g(); }\n};\n"_s;
    };
    struct Pair {
        const char16_t* left;
        const char16_t* right;
        bool equal;
    };
    // The first two rows change a token inside the failed member, a number and then a type, and
    // must change the hash. The third changes spacing only and must not, so the kept text is not
    // compared character by character.
    const Pair pairs[] = {
        {u"void m() { x = 1; }", u"void m() { x = 2; }", false},
        {u"int x = 1;", u"long x = 1;", false},
        {u"void m() { x = 1; }", u"void m()  { x  = 1; }", true},
    };
    for (const Pair& pair : pairs) {
        const auto a = parseCppSource(deep(pair.left));
        const auto b = parseCppSource(deep(pair.right));
        // A failed member does not cost the file its tree, even though S is the only declaration
        // in it.
        ASSERT_TRUE(a && b) << QString::fromUtf16(pair.left).toStdString();
        EXPECT_EQ(a->structuralHash() == b->structuralHash(), pair.equal)
            << QString::fromUtf16(pair.left).toStdString();
    }
}

} // namespace
} // namespace kestrany::frontends
