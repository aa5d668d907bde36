/*
 * Feeds small Go sources to the Go front end and compares trees, recorded rewrites and hashes with
 * written expectations. Two routes are covered: go::parseGoDeclarations gives a body as parsed,
 * while parseGoSource gives the usir tree with its normalisations applied. Dumps pin the visible
 * shape of a tree, and structural hashes pin details the dump leaves out, such as an import alias.
 * The tests share only constant tables and helpers, so they can run in any order, but within a
 * test the optional tree has to be asserted before it is dereferenced.
 */
#include "frontends/go/go_front_end.h"
#include "tree_dump.h"

#include <gtest/gtest.h>
#include <random>

namespace kestrany::frontends {
namespace {

using testing::dump;

// A missing tree becomes a marker text, so a refused input shows up as a mismatch in the dump and
// the empty optional is never dereferenced.
QString lowered(const QString& text, bool withLines = false) {
    const std::optional<UsirNode> tree = parseGoSource(text);
    return tree ? dump(*tree, withLines) : QStringLiteral("<no tree>");
}

// The statements of the first function's body, as parsed.
QString bodyOf(const QString& text) {
    const std::optional<go::GoParse> parsed = go::parseGoDeclarations(text);
    // front() needs a non-empty list, so a failed parse and a source without declarations both end
    // here. Declarations after the first are ignored, which is why the statement cases hold a
    // single function.
    if (!parsed || parsed->declarations.empty())
        return QStringLiteral("<none>");
    return testing::dumpList(parsed->declarations.front()->body);
}

// Both texts are read by QString::fromUtf16 without a length, so they end at the first zero
// character. The name is only printed when a case fails.
struct Case {
    const char* name;
    const char16_t* input;
    const char16_t* expected;
};

// Expected trees read kind=value, then @first-last, then the children in brackets. Lines count
// from 0 here: the four-line import group is usir.file@0-3, and a trailing line feed opens one
// more line, so the bodyless function sits at 0-0 in a file of 0-1. A receiver gives its bare type
// name to the method, (s *Stack[T]) Push becoming Stack.Push, while the star and the type
// parameter stay in the signature.
const Case kDeclarationCases[] = {
    {"package and two functions", u"package main\nfunc a() {}\nfunc b() {}",
     u"usir.file[usir.function[usir.name=a usir.signature=( )] usir.function[usir.name=b "
     u"usir.signature=( )]]"},
    {"import group", u"import (\n\t\"fmt\"\n\t\"os\"\n)",
     u"usir.file@0-3[usir.import@1-1[usir.name=fmt@1-1] usir.import@2-2[usir.name=os@2-2]]"},
    {"import aliases are dropped from the path",
     u"import f \"fmt\"\nimport _ \"embed\"\nimport . \"math\"",
     u"usir.file[usir.import[usir.name=fmt] usir.import[usir.name=embed] "
     u"usir.import[usir.name=math]]"},
    {"method named by its receiver", u"func (s *Server) Start() error {\n\treturn nil\n}",
     u"usir.file@0-2[usir.function@0-2[usir.name=Server.Start@0-0 usir.signature=( s * Server ) "
     u"( ) error@0-0 usir.return@1-1[usir.expr=nil@1-1]]]"},
    {"generic receiver", u"func (s *Stack[T]) Push(v T) {}",
     u"usir.file[usir.function[usir.name=Stack.Push usir.signature=( s * Stack [ T ] ) ( v T )]]"},
    {"function without body ends on its semicolon", u"func external(x int) int\n",
     u"usir.file@0-1[usir.function@0-0[usir.name=external@0-0 usir.signature=( x int ) int@0-0]]"},
    {"constant group counts each name", u"const (\n\tA = iota\n\tB\n\tC\n)",
     u"usir.file[usir.constant=A = iota[usir.name=A] usir.constant=B[usir.name=B] "
     u"usir.constant=C[usir.name=C]]"},
    {"var with type and value", u"var x int = 5",
     u"usir.file[usir.variable=x int = 5[usir.name=x]]"},
    {"var declaration with two names", u"var a, b = 1, 2",
     u"usir.file[usir.variable=a , b = 1 , 2[usir.name=a]]"},
    {"empty var group", u"var ()", u"usir.file"},
    {"struct fields per line", u"type Point struct {\n\tX, Y int\n\tLabel string\n}",
     u"usir.file@0-3[usir.class@0-3[usir.name=Point@0-0 usir.variable=X , Y int@1-1 "
     u"usir.variable=Label string@2-2]]"},
    {"interface methods", u"type Reader interface { Read(p []byte) (n int, err error) }",
     u"usir.file[usir.class[usir.name=Reader usir.function=Read ( p [ ] byte ) ( n int , err "
     u"error )]]"},
    {"nested struct cut at semicolons only",
     u"type T struct {\n\tInner struct {\n\t\tX int\n\t\tY int\n\t}\n}",
     u"usir.file[usir.class[usir.name=T usir.variable=Inner struct { X int usir.variable=Y int "
     u"usir.variable=}]]"},
    {"defined type and alias group", u"type (\n\tA int\n\tB = string\n)",
     u"usir.file[usir.type_alias=int[usir.name=A] usir.type_alias=string[usir.name=B]]"},
    {"stray closing brace is stepped over", u"}\nfunc f() {}",
     u"usir.file[usir.function[usir.name=f usir.signature=( )]]"},
    {"import group left open swallows the function header",
     u"import (\n\"fmt\"\nfunc main() {\n}\n", u"usir.file[usir.import[usir.name=fmt]]"},
};

TEST(GoFrontEnd, LowersDeclarations) {
    for (const Case& c : kDeclarationCases) {
        const QString input = QString::fromUtf16(c.input);
        // An @ anywhere in the expected text switches the line ranges on for the whole dump. A row
        // therefore gives ranges for each node that has them or for none, and an @ used for
        // another purpose would change the comparison.
        const bool withLines = QStringView(c.expected).contains(u'@');
        EXPECT_EQ(lowered(input, withLines).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << c.name;
    }
}

// Lines count from 1 here, unlike in the trees: x := 1 on the second line is @2-2. The outer
// braces hold a branch or loop body and the inner ones the block itself, so an empty branch prints
// {{}}, while an else-if hangs directly in the else without a block. A brace after a type name
// opens the body: with range List{1, 2} { use(v) } the loop gets "1 , 2" and { use ( v ) } follows
// as a block of its own.
const Case kStatementCases[] = {
    {"statements end at their semicolons", u"func f() {\n\tx := 1\n\ty := 2\n}",
     u"\"x := 1 ;\"@2-2 \"y := 2 ;\"@3-3"},
    {"last call before the brace has no semicolon", u"func f() { f(x) }", u"\"f ( x )\"@1-1"},
    {"bare return on its line", u"func f() {\n\treturn\n}", u"return@2-2"},
    {"return of two results keeps the first", u"func f() { return a, b }",
     u"return(a)@1-1 \", b\"@1-1"},
    {"negated condition", u"func f() { if !ok { return } }", u"if(! ok)@1-1{{return@1-1}}"},
    {"init statement stays in the condition", u"func f() { if v, ok := m[k]; ok { use(v) } }",
     u"if(v , ok := m [ k ] ; ok)@1-1{{\"use ( v )\"@1-1}}"},
    {"else-if chain", u"func f() {\n\tif a {\n\t} else if b {\n\t} else {\n\t}\n}",
     u"if(a)@2-5{{}}else{if(b)@3-5{{}}else{{}}}"},
    {"three-clause loop keeps its header", u"func f() { for i := 0; i < n; i++ { s() } }",
     u"while(i := 0 ; i < n ; i ++)@1-1{{\"s ( )\"@1-1}}"},
    {"endless loop runs on true", u"func f() { for { s() } }", u"while(true)@1-1{{\"s ( )\"@1-1}}"},
    {"composite literal after a type name opens the body",
     u"func f() { for _, v := range []int{1, 2} { use(v) } }",
     u"while(_ , v := range [ ] int)@1-1{{\"1 , 2\"@1-1}} {\"use ( v )\"@1-1}"},
    {"the same with a named type", u"func f() { for _, v := range List{1, 2} { use(v) } }",
     u"while(_ , v := range List)@1-1{{\"1 , 2\"@1-1}} {\"use ( v )\"@1-1}"},
    {"brace right after a bracket belongs to the header",
     u"func f() { for _, k := range m[k]{} { use(k) } }",
     u"while(_ , k := range m [ k ] { })@1-1{{\"use ( k )\"@1-1}}"},
    {"switch is one statement",
     u"func f() {\n\tswitch x {\n\tcase 1:\n\t\ta()\n\tdefault:\n\t\tb()\n\t}\n}",
     u"\"switch x { case 1 : a ( ) ; default : b ( ) ; } ;\"@2-7"},
    {"deferred closure", u"func f() { defer func() { cleanup() }() }",
     u"\"defer func ( ) { cleanup ( ) } ( )\"@1-1"},
    {"a stray else stays in the statement after the if", u"func f() { if a { } else x() }",
     u"if(a)@1-1{{}} \"else x ( )\"@1-1"},
    {"unmatched brace left by a broken call", u"func f() {\n\tuse(func() { x := 1 )\n\t}\n\ty()\n}",
     u"\"use ( func ( ) { x := 1 ) ;\"@2-2 \"y ( ) ;\"@4-4"},
};

// Conditions are checked before any rewriting: if !ok keeps "! ok" here, whereas the normalising
// tests expect the negation to be gone from the tree.
TEST(GoStatements, ParsesBodies) {
    for (const Case& c : kStatementCases)
        EXPECT_EQ(bodyOf(QString::fromUtf16(c.input)).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << c.name;
}

TEST(GoFrontEnd, FileCarriesThePackageName) {
    const std::optional<UsirNode> tree =
        parseGoSource(QStringLiteral("package main\nfunc main() { for { work() } }"));
    ASSERT_TRUE(tree);
    // attributes() has to be tested before the arrow is used on it, since a source without a
    // package clause has none, as the bare function further down shows.
    ASSERT_TRUE(tree->attributes());
    EXPECT_EQ(tree->attributes()->value(QStringLiteral("package")).toString(),
              QStringLiteral("main"));
    // The package clause adds an attribute and no child, so the function is child 0. The assertion
    // also guards the indexing that follows.
    ASSERT_EQ(tree->children().size(), 1u);
    // The rewrite is recorded on the function, not on the loop node inside it. The loop has no
    // condition in the source and gets the expression true in the tree.
    EXPECT_EQ(tree->children()[0].normRules(), QStringList{QStringLiteral("for→while")});
    EXPECT_EQ(
        dump(*tree),
        QStringLiteral(
            "usir.file[usir.function[usir.name=main "
            "usir.signature=( ) usir.while[usir.expr=true usir.block[usir.expr=work ( )]]]]"));

    const std::optional<UsirNode> bare = parseGoSource(QStringLiteral("func f() {}"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->attributes());
    const std::optional<UsirNode> empty = parseGoSource(QString());
    ASSERT_TRUE(empty);
    EXPECT_EQ(dump(*empty, true), QStringLiteral("usir.file@0-0"));
    EXPECT_FALSE(empty->attributes());
}

// The rules are compared as a whole list, order included, so an empty list demands that no rewrite
// was recorded.
struct RuleCase {
    const char* name;
    const char16_t* input;
    const char16_t* expected;
    QStringList rules;
};

TEST(GoFrontEnd, NormalisesBodies) {
    // In the guard clause the return vanishes and the statements after the if move into its block
    // under the bare condition ok. Without following statements, if !done { step() } keeps its
    // negated branch as the second block behind an empty first one. Only a leading ! counts: err
    // != nil holds the single token !=, and in x := g(); !x the init comes first, so both stay as
    // written and record nothing.
    const RuleCase cases[] = {
        {"guard clause",
         u"func f() {\n\tif !ok {\n\t\treturn\n\t}\n\ta()\n\tb()\n}",
         u"usir.file[usir.function[usir.name=f usir.signature=( ) usir.if[usir.expr=ok "
         u"usir.block[usir.expr=a ( ) ; usir.expr=b ( ) ;]]]]",
         {QStringLiteral("guard-clause")}},
        {"not-equal is no negation",
         u"func f() error {\n\tif err != nil {\n\t\treturn err\n\t}\n}",
         u"usir.file[usir.function[usir.name=f usir.signature=( ) error usir.if[usir.expr=err != "
         u"nil usir.block[usir.return[usir.expr=err]]]]]",
         {}},
        {"negated if swaps",
         u"func f() {\n\tif !done {\n\t\tstep()\n\t}\n}",
         u"usir.file[usir.function[usir.name=f usir.signature=( ) usir.if[usir.expr=done "
         u"usir.block usir.block[usir.expr=step ( ) ;]]]]",
         {QStringLiteral("if-neg-swap")}},
        {"negation after an init is kept in place",
         u"func f() {\n\tif x := g(); !x {\n\t\tstep()\n\t}\n}",
         u"usir.file[usir.function[usir.name=f usir.signature=( ) usir.if[usir.expr=x := g ( ) ; "
         u"! x usir.block[usir.expr=step ( ) ;]]]]",
         {}},
    };
    for (const RuleCase& c : cases) {
        const std::optional<UsirNode> tree = parseGoSource(QString::fromUtf16(c.input));
        // ASSERT leaves the whole test, so the cases after a missing tree are not run, while a
        // failed EXPECT lets the loop go on.
        ASSERT_TRUE(tree) << c.name;
        EXPECT_EQ(dump(*tree).toStdString(), QString::fromUtf16(c.expected).toStdString())
            << c.name;
        ASSERT_EQ(tree->children().size(), 1u) << c.name;
        EXPECT_EQ(tree->children()[0].normRules(), c.rules) << c.name;
    }
}

// Two texts whose trees must hash apart: what the tree leaves out of its
// modelled parts is still compared.
TEST(GoFrontEnd, ChangesOutsideTheModelledPartsChangeTheHash) {
    // Each pair differs in one detail: a parameter type, result type, receiver star, import alias,
    // type constraint, loop bound, init call or the presence of a body. Some of these are
    // invisible in a dump: func f() {} and func f() print the same children, so only the hash can
    // tell them apart.
    const std::pair<const char16_t*, const char16_t*> pairs[] = {
        {u"func f(a int) {}", u"func f(a string) {}"},
        {u"func f() int { return 1 }", u"func f() int64 { return 1 }"},
        {u"func (s *S) f() {}", u"func (s S) f() {}"},
        {u"import f \"fmt\"", u"import g \"fmt\""},
        {u"type L[T any] []T", u"type L[T comparable] []T"},
        {u"func f() { for i := 0; i < n; i++ { s() } }",
         u"func f() { for i := 0; i < m; i++ { s() } }"},
        {u"func f() { if err := a(); err != nil { return } }",
         u"func f() { if err := b(); err != nil { return } }"},
        {u"func f() {}", u"func f()"},
    };
    for (const auto& [left, right] : pairs) {
        const std::optional<UsirNode> a = parseGoSource(QString::fromUtf16(left));
        const std::optional<UsirNode> b = parseGoSource(QString::fromUtf16(right));
        ASSERT_TRUE(a && b) << QString::fromUtf16(left).toStdString();
        EXPECT_NE(a->structuralHash(), b->structuralHash())
            << QString::fromUtf16(left).toStdString();
    }
    // Layout alone does not.
    const std::optional<UsirNode> a = parseGoSource(QStringLiteral("func f(a int) {\n\tx()\n}"));
    // The extra blanks and the comment leave the token sequence alone. The automatic semicolon
    // after x() is still placed before the comment, so both bodies read x ( ) ; and have to hash
    // alike.
    const std::optional<UsirNode> b =
        parseGoSource(QStringLiteral("func f(a   int) {\n\tx() // call\n}"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->structuralHash(), b->structuralHash());
}

TEST(GoFrontEnd, DeepNestingCostsTheBodyNotTheProcess) {
    QString text = QStringLiteral("func f() {");
    // None of the 5000 blocks is closed, so the input is both very deep and unterminated. A parser
    // that recursed once per level without a limit could exhaust the stack here and take the whole
    // test program down.
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral(" if a {");
    const std::optional<UsirNode> tree = parseGoSource(text);
    ASSERT_TRUE(tree);
    // The body past the bound is kept as one statement of its text.
    ASSERT_EQ(tree->children().size(), 1u);
    QStringList statements;
    for (const UsirNode& child : tree->children()[0].children()) {
        // Name and signature are children of the function too, so the kind filter leaves just its
        // direct expression statements. The first 13 characters are exactly "if a { if a {",
        // enough to show that the text begins at the outermost if.
        if (child.kind() == QStringLiteral("usir.expr"))
            statements.append(child.value().value_or(QString()).left(13));
    }
    EXPECT_EQ(statements, QStringList{QStringLiteral("if a { if a {")});
}

// A loop's header reaches the tree; a loop on its condition alone is the same
// loop however its empty clauses are written.
TEST(GoFrontEnd, LoopHeadersReachTheTree) {
    struct LoopPair {
        const char16_t* left;
        const char16_t* right;
        bool equal;
    };
    // An init or post clause counts even when the condition matches, so for i := 0; c; and for ;
    // c; i++ both differ from for c. Empty clauses do not count, and for true equals for {}
    // because an endless loop is given the condition true.
    const LoopPair pairs[] = {
        {u"for i := 0; i < 3; i++ { f() }", u"for i := 0; i < 4; i++ { f() }", false},
        {u"for i := 0; i < 3; i++ { f() }", u"for i := 1; i < 3; i++ { f() }", false},
        {u"for _, x := range xs { f(x) }", u"for _, x := range ys { f(x) }", false},
        {u"for x := range xs { f(x) }", u"for _, x := range xs { f(x) }", false},
        {u"for c { f() }", u"for d { f() }", false},
        {u"for { f() }", u"for c { f() }", false},
        {u"for i := 0; c; { f() }", u"for c { f() }", false},
        {u"for ; c; i++ { f() }", u"for c { f() }", false},
        {u"for ; c; { f() }", u"for c { f() }", true},
        {u"for ;; { f() }", u"for { f() }", true},
        {u"for true { f() }", u"for { f() }", true},
    };
    for (const LoopPair& pair : pairs) {
        // A loop is a statement and cannot stand at top level, so it is wrapped in the same
        // one-line function on both sides, leaving the loop as the only difference.
        const auto inFunction = [](const char16_t* loop) {
            return QStringLiteral("func g() { ") + QString::fromUtf16(loop) + QStringLiteral(" }");
        };
        const QString left = inFunction(pair.left);
        const QString right = inFunction(pair.right);
        const std::optional<UsirNode> a = parseGoSource(left);
        const std::optional<UsirNode> b = parseGoSource(right);
        ASSERT_TRUE(a && b) << left.toStdString();
        EXPECT_EQ(a->structuralHash() == b->structuralHash(), pair.equal)
            << left.toStdString() << " | " << right.toStdString();
    }
}

// Token soup: every input gives a tree or none, never a crash or a hang.
TEST(GoRobustness, ArbitraryTokenSoup) {
    const QStringList pieces =
        QString::fromUtf16(
            u"func type var const import package struct interface if else for return range x y ( ) "
            u"[ ] { } ; , . : := = ! != + ++ * & <- \" ' ` /* */ // \n \t 0x1 1.5")
            .split(u' ');
    // The fixed seed makes each run build the same 2000 texts. The standard fixes the output of
    // mt19937 but not that of the distributions, hence the plain remainders. Adding a piece or
    // another draw changes the texts that follow.
    std::mt19937 random(20261221);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // The length runs from 0 to 59, so empty texts occur as well.
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) {
            text += pieces[static_cast<qsizetype>(random() % pieces.size())];
            // About one separator in three is a line feed, which brings automatic semicolons into
            // play. The other remainders, 1 and 2, give a blank.
            text += random() % 3 == 0 ? u'\n' : u' ';
        }
        const std::optional<UsirNode> tree = parseGoSource(text);
        if (tree) {
            EXPECT_EQ(tree->kind(), QStringLiteral("usir.file"));
        }
    }
}

// Top-level tokens that belong to no declaration but share a line with one
// reach that declaration's hash: the line diff of the gaps never compares
// such a line. On a line of their own they are left to that line diff.
TEST(GoFrontEnd, LooseTokensOnADeclarationsLineReachItsHash) {
    struct Pair {
        const char16_t* left;
        const char16_t* right;
        bool equal;
    };
    // The loose token stands after a declaration, before one, inside an import group or behind a
    // semicolon in a constant group, and each time x against y must change the hash. The last two
    // pairs differ by a written semicolon only. The tokenizer would insert one at that line feed
    // anyway and does not double it, so both sides give the same tokens.
    const Pair pairs[] = {
        {u"func f() {} x\nfunc g() {}", u"func f() {} y\nfunc g() {}", false},
        {u"func f() {}\nx; func g() {}", u"func f() {}\ny; func g() {}", false},
        {u"import \"fmt\" x\nfunc g() {}", u"import \"fmt\" y\nfunc g() {}", false},
        {u"import ( \"fmt\" x )", u"import ( \"fmt\" y )", false},
        {u"const (\n\tA = 1; 2\n)", u"const (\n\tA = 1; 3\n)", false},
        {u"func f() {}\nx\nfunc g() {}", u"func f() {}\ny\nfunc g() {}", true},
        {u"func f() {};\nfunc g() {}", u"func f() {}\nfunc g() {}", true},
        {u"import \"fmt\";\nfunc g() {}", u"import \"fmt\"\nfunc g() {}", true},
    };
    for (const Pair& pair : pairs) {
        const QString left = QString::fromUtf16(pair.left);
        const QString right = QString::fromUtf16(pair.right);
        const std::optional<UsirNode> a = parseGoSource(left);
        const std::optional<UsirNode> b = parseGoSource(right);
        ASSERT_TRUE(a && b) << left.toStdString();
        EXPECT_EQ(a->structuralHash() == b->structuralHash(), pair.equal)
            << left.toStdString() << " | " << right.toStdString();
    }
}

// A struct or interface type among the results is part of the signature; the
// "{" after it opens the body.
TEST(GoFrontEnd, TypeLiteralResultsEndBeforeTheBody) {
    // The braces of struct{} and interface{} belong to the signature, and the next { starts the
    // body, so return becomes a child of the function. In the third case the literal is the result
    // of a function type that is itself the result.
    const Case cases[] = {
        {"a channel of empty structs", u"func (c *C) Done() <-chan struct{} {\n\treturn c.done\n}",
         u"usir.file@0-2[usir.function@0-2[usir.name=C.Done@0-0 "
         u"usir.signature=( c * C ) ( ) <- chan struct { }@0-0 usir.return@1-1[usir.expr=c . "
         u"done@1-1]]]"},
        {"an empty interface on one line", u"func f(x int) interface{} { return nil }",
         u"usir.file@0-0[usir.function@0-0[usir.name=f@0-0 usir.signature=( x int ) interface { "
         u"}@0-0 "
         u"usir.return@0-0[usir.expr=nil@0-0]]]"},
        {"a function type returning one", u"func g() func() interface{} {\n\treturn nil\n}",
         u"usir.file@0-2[usir.function@0-2[usir.name=g@0-0 usir.signature=( ) func ( ) interface { "
         u"}@0-0 "
         u"usir.return@1-1[usir.expr=nil@1-1]]]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lowered(QString::fromUtf16(c.input), true).toStdString(),
                  QString::fromUtf16(c.expected).toStdString())
            << c.name;
    // The one-line body is compared as a body.
    const std::optional<UsirNode> a =
        parseGoSource(QStringLiteral("func f() interface{} { return nil }"));
    const std::optional<UsirNode> b =
        parseGoSource(QStringLiteral("func f() interface{} { return x }"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->structuralHash(), b->structuralHash());
}

// White space inside a member's token (a tag in a raw string) is content, not
// layout: the member line folds it, the residue keeps it.
TEST(GoFrontEnd, WhiteSpaceInsideAMemberTokenReachesTheHash) {
    struct Pair {
        const char16_t* left;
        const char16_t* right;
        bool equal;
    };
    // The first three pairs change white space between the backquotes, a line feed included, since
    // a raw string over two lines is still one token. The last pair changes only the blanks
    // between tokens and must hash alike.
    const Pair pairs[] = {
        {u"A string `x:\"a  b\"`", u"A string `x:\"a b\"`", false},
        {u"A string `x:\"a\tb\"`", u"A string `x:\"a b\"`", false},
        {u"Read(p string) `a\nb`", u"Read(p string) `a b`", false},
        {u"A   string `x:\"a b\"`", u"A string  `x:\"a b\"`", true},
    };
    for (const Pair& pair : pairs) {
        // The member is always followed by B int, so the test also has to find the right end of a
        // member whose raw string contains a line feed.
        const auto inStruct = [](const char16_t* member) {
            return QStringLiteral("type T struct {\n\t") + QString::fromUtf16(member) +
                   QStringLiteral("\n\tB int\n}");
        };
        const std::optional<UsirNode> a = parseGoSource(inStruct(pair.left));
        const std::optional<UsirNode> b = parseGoSource(inStruct(pair.right));
        ASSERT_TRUE(a && b) << inStruct(pair.left).toStdString();
        EXPECT_EQ(a->structuralHash() == b->structuralHash(), pair.equal)
            << inStruct(pair.left).toStdString();
    }
}

} // namespace
} // namespace kestrany::frontends
