/*
 * Checks the TypeScript and JavaScript front ends in stages, mostly with tables of source text and
 * expected dump. The first stage looks at parsed statements, before lowering. The next ones look
 * at the lowered tree: function bodies with the names of the rewrite rules applied, then
 * declarations, then structural hashes of pairs of texts. The last tests go through the registry
 * by name and feed very deep nesting. The helpers at the top do the parsing, and tree_dump.h makes
 * the text, which leaves out residue nodes, so differences held there show only in the hashes.
 */
#include "frontends/front_ends.h"
#include "frontends/tsjs/tsjs_front_end.h"
#include "qstring_print.h"
#include "tree_dump.h"

#include <gtest/gtest.h>

namespace kestrany::frontends {
namespace {

using namespace Qt::StringLiterals;
using testing::dump;
using testing::dumpList;

// Parses text that is expected to be accepted. A failure is recorded with the source but does not
// stop the test, because EXPECT can be used in a function that returns a value and ASSERT cannot.
UsirNode parseTs(const QString& text) {
    std::optional<UsirNode> tree = parseTypeScriptSource(text);
    EXPECT_TRUE(tree.has_value()) << text.toStdString();
    // After a failed parse the caller gets a childless node of kind "none", so the later
    // comparisons fail with a readable dump instead of reading an empty optional.
    return tree.value_or(UsirNode(u"none"_s, 0, 0));
}

// The only top-level declaration of a TypeScript text.
UsirNode onlyDecl(const QString& text) {
    const UsirNode file = parseTs(text);
    EXPECT_EQ(file.children().size(), 1u) << dump(file).toStdString();
    // Falls back to the file node when there is no declaration, since front() on an empty list is
    // undefined. With several declarations the first is used and the size check above has already
    // failed the test.
    return file.children().empty() ? file : file.children().front();
}

// The body of the first function of a JavaScript text, as parsed statements.
QString bodyOf(const QString& text) {
    const std::optional<DeclList> decls = parseDeclarations(javaScriptFrontEnd(), text);
    if (!decls || decls->empty())
        return u"<none>"_s;
    return dumpList(decls->front()->body);
}

// One function body and the dump of its parsed statements, taken before any rewrite rule runs. The
// body is written without the function around it, which the test adds.
struct StatementCase {
    const char* name;
    const char16_t* body;
    const char16_t* expected;
};

// The expected texts show tokens joined by single blanks, so i++ reads i ++. A for loop already
// appears as a while here, with its whole header as the condition: for (let i = 0; i < n; i++)
// gives while(( let i = 0 ; i < n ; i ++ )). A branch or loop body without braces still becomes a
// block. Input that makes no statement, such as a lone semicolon or a stray parenthesis, leaves
// nothing behind, and the statements around it survive.
const StatementCase kStatementCases[] = {
    {"c-style for", u"for (let i = 0; i < n; i++) sum += i;",
     u"while(( let i = 0 ; i < n ; i ++ ))@1-1{{\"sum += i ;\"@1-1}}"},
    {"for of with a pattern", u"for (const [k, v] of m) { }",
     u"while(( const [ k , v ] of m ))@1-1{{}}"},
    {"do while", u"do x++; while (x < 3);", u"while(x < 3)@1-1{{\"x ++ ;\"@1-1}}"},
    {"while without braces", u"while (busy) wait();", u"while(busy)@1-1{{\"wait ( ) ;\"@1-1}}"},
    {"if else without braces", u"if (a) f(); else g();",
     u"if(a)@1-1{{\"f ( ) ;\"@1-1}}else{{\"g ( ) ;\"@1-1}}"},
    {"else if keeps the inner if", u"if (a) { } else if (b) { }",
     u"if(a)@1-1{{}}else{if(b)@1-1{{}}}"},
    {"if without a statement", u"if (a)", u"if(a)@1-1{{}}"},
    {"return without value and with one", u"return;\nreturn f(a, b);",
     u"return@1-1 return(f ( a , b ))@2-2"},
    {"value on the line after return", u"return\nvalue", u"return@1-1 \"value\"@2-2"},
    {"return ends at a comma", u"return a, b;", u"return(a)@1-1 \", b ;\"@1-1"},
    {"try catch finally", u"try { a(); } catch (e) { b(); } finally { c(); }",
     u"\"try { a ( ) ; }\"@1-1 \"catch ( e ) { b ( ) ; }\"@1-1 \"finally { c ( ) ; }\"@1-1"},
    {"switch is one statement", u"switch (k) { case 1: f(); break; default: g(); }",
     u"\"switch ( k ) { case 1 : f ( ) ; break ; default : g ( ) ; }\"@1-1"},
    {"arrow with a block runs to its semicolon", u"const f = () => { g(); }; h();",
     u"\"const f = ( ) => { g ( ) ; } ;\"@1-1 \"h ( ) ;\"@1-1"},
    {"lone semicolons make nothing", u";;\nx;", u"\"x ;\"@2-2"},
    {"a stray ) keeps both sides", u"a();\n)\nb();", u"\"a ( ) ;\"@1-1 \"b ( ) ;\"@3-3"},
    {"regular expression then a call", u"if (/x+/.test(s)) go()",
     u"if(/x+/ . test ( s ))@1-1{{\"go ( )\"@1-1}}"},
};

TEST(ScriptStatements, ParsesTheTable) {
    for (const StatementCase& c : kStatementCases) {
        const QString text = u"function f() {"_s + QString::fromUtf16(c.body) + u" }"_s;
        EXPECT_EQ(bodyOf(text), QString::fromUtf16(c.expected)) << c.name;
    }
}

// A function body, the lowered tree it must give and the names of the rules that must be reported
// for it. Tree and rules are checked separately, so a right tree reached by unexpected rules still
// fails.
struct RuleCase {
    const char* name;
    const char16_t* body;
    const char16_t* tree; // the function's children after name and signature
    QStringList rules;
};

// Several cases need rules to build on each other. In "negated fold", if (!c) return a; else
// return b; first gets its blocks, then loses the bang and swaps its branches, then folds into one
// return, which leaves c, b, a in that order. Neighbouring cases mark the limits: a guard that
// returns a value is swapped but not treated as a guard clause, and a breaking if is merged into
// the loop only when the loop runs on true or has an empty for header.
const RuleCase kRuleCases[] = {
    {"fold of two returns",
     u"if (x) { return 1; } else { return 2; }",
     u"usir.return[usir.if[usir.expr=x usir.expr=1 usir.expr=2]]",
     {u"return-if-fold"_s, u"ternary→if"_s}},
    {"negated fold",
     u"if (!c) return a; else return b;",
     u"usir.return[usir.if[usir.expr=c usir.expr=b usir.expr=a]]",
     {u"if-noblock"_s, u"if-neg-swap"_s, u"return-if-fold"_s, u"ternary→if"_s}},
    {"guard clause",
     u"if (!ok) return;\na();\nb();",
     u"usir.if[usir.expr=ok usir.block[usir.expr=a ( ) ; usir.expr=b ( ) ;]]",
     {u"guard-clause"_s}},
    {"a guard returning a value is no guard",
     u"if (!ok) return false;\na();\nb();",
     u"usir.if[usir.expr=ok usir.block usir.block[usir.return[usir.expr=false]]] "
     u"usir.expr=a ( ) ; usir.expr=b ( ) ;",
     {u"if-noblock"_s, u"if-neg-swap"_s}},
    {"while true with a breaking head",
     u"while (true) { if (done) break; step(); }",
     u"usir.while[usir.expr=! done usir.block[usir.expr=step ( ) ;]]",
     {u"while-true-break"_s}},
    {"for ever with a breaking head",
     u"for (;;) { if (!(i > 9)) break; i++; }",
     u"usir.while[usir.expr=( i > 9 ) usir.block[usir.expr=i ++ ;]]",
     {u"for→while"_s, u"while-true-break"_s}},
    {"for of with a breaking head",
     u"for (const x of xs) { if (stop) break; use(x); }",
     u"usir.while[usir.expr=( const x of xs ) usir.block[usir.if[usir.expr=stop "
     u"usir.block[usir.expr=break ;]] usir.expr=use ( x ) ;]]",
     {u"for-of→while"_s, u"if-noblock"_s}},
    {"only the first breaking if goes",
     u"while (true) { if (a) break; if (b) break; }",
     u"usir.while[usir.expr=! a usir.block[usir.if[usir.expr=b usir.block[usir.expr=break ;]]]]",
     {u"while-true-break"_s, u"if-noblock"_s}},
    {"a loop on another condition stays",
     u"while (x) { if (y) break; }",
     u"usir.while[usir.expr=x usir.block[usir.if[usir.expr=y usir.block[usir.expr=break ;]]]]",
     {u"if-noblock"_s}},
    // The "?" and ":" inside the regular expression are not the conditional's.
    {"a regular expression after return",
     u"return /a?b:c/.test(x) ? 1 : 2;",
     u"usir.return[usir.if[usir.expr=/a?b:c/ . test ( x ) usir.expr=1 usir.expr=2]]",
     {u"ternary→if"_s}},
    {"nested conditional in a return",
     u"return a ? b : c ? d : e;",
     u"usir.return[usir.if[usir.expr=a usir.expr=b usir.if[usir.expr=c usir.expr=d usir.expr=e]]]",
     {u"ternary→if"_s}},
    {"negated condition of a conditional keeps its bang",
     u"if (!a ? b : c) { f(); } else { g(); }",
     u"usir.if[usir.if[usir.expr=! a usir.expr=b usir.expr=c] usir.block[usir.expr=f ( ) ;] "
     u"usir.block[usir.expr=g ( ) ;]]",
     {u"ternary→if"_s}},
    {"fold whose condition is a conditional",
     u"if (a ? b : c) { return x; } else { return y; }",
     u"usir.return[usir.if[usir.if[usir.expr=a usir.expr=b usir.expr=c] usir.expr=x usir.expr=y]]",
     {u"return-if-fold"_s, u"ternary→if"_s}},
};

TEST(ScriptLowering, NormalisesTheTable) {
    for (const RuleCase& c : kRuleCases) {
        // The body stands on lines of its own here. That is harmless because the dump below is
        // made without line numbers.
        const UsirNode fn = onlyDecl(u"function f() {\n"_s + QString::fromUtf16(c.body) + u"\n}"_s);
        QStringList shown;
        for (const UsirNode& child : fn.children()) {
            // Name and signature are the same for the whole table, and residue nodes have no place
            // in the expected text, so only the lowered body is compared.
            if (child.kind() != u"usir.name" && child.kind() != u"usir.signature" &&
                child.kind() != u"usir.text")
                shown.append(dump(child));
        }
        EXPECT_EQ(shown.join(u' '), QString::fromUtf16(c.tree)) << c.name;
        // Compares two lists, so order and repetition count as well as the names themselves.
        EXPECT_EQ(fn.normRules(), c.rules) << c.name;
    }
}

// The binding supplies the name and the bare expression becomes a return inside a block. The
// conditional in it is then lowered like one in an ordinary return, so the rule is reported on the
// function.
TEST(ScriptLowering, ArrowFunctionBecomesAFunctionReturningItsExpression) {
    const UsirNode fn = onlyDecl(u"const area = (r) => r > 0 ? r * r : 0;"_s);
    EXPECT_EQ(dump(fn), u"usir.function[usir.name=area usir.signature=( r ) usir.block["
                        u"usir.return[usir.if[usir.expr=r > 0 usir.expr=r * r usir.expr=0]]]]"_s);
    EXPECT_EQ(fn.normRules(), QStringList{u"ternary→if"_s});
}

// A whole TypeScript text and the dumps of the nodes directly under its file node, joined by
// blanks. An empty expectation means that the file has no children.
struct DeclCase {
    const char* name;
    const char16_t* text;
    const char16_t* expected; // the file's children
};

// Names come from different places. A binding wins over the function it holds, so const g =
// function h() { } is called g, and a destructuring pattern gives no name. Imports are named by
// their module path without quotes. Exports that declare nothing share the import kind and use the
// path if there is one, otherwise "export" or "default". A constant's value runs through its
// semicolon, so PI holds "3.14 ;".
const DeclCase kDeclCases[] = {
    {"constant keeps its semicolon", u"const PI = 3.14;", u"usir.constant=3.14 ;[usir.name=PI]"},
    {"variable without value", u"let x;", u"usir.variable[usir.name=x]"},
    {"destructuring has no name", u"const { a, b } = obj;", u"usir.constant=obj ;"},
    {"function expression takes the binding's name", u"const g = function h() { }",
     u"usir.function[usir.name=g usir.signature=( )]"},
    {"import keeps the module path", u"import a, { b } from './m';", u"usir.import[usir.name=./m]"},
    {"bare import", u"import 'side';", u"usir.import[usir.name=side]"},
    {"export list", u"export { a, b };", u"usir.import[usir.name=export]"},
    {"re-export", u"export * from \"lib\";", u"usir.import[usir.name=lib]"},
    {"export default function", u"export default function () { }",
     u"usir.function[usir.name=default usir.signature=( )]"},
    {"export default value", u"export default 42;", u"usir.import[usir.name=default]"},
    {"class members",
     u"class A extends B {\n constructor() { }\n get size() { return 1 }\n"
     u" static make() { }\n *gen() { }\n count = 0\n [key] = 1\n}",
     u"usir.class[usir.name=A usir.function[usir.name=constructor usir.signature=( )] "
     u"usir.function[usir.name=size usir.signature=( ) usir.return[usir.expr=1]] "
     u"usir.function[usir.name=make usir.signature=( )] usir.function[usir.name=gen "
     u"usir.signature=( )] usir.variable[usir.name=count] usir.variable]"},
    {"decorator on its own line", u"@Component({a: 1})\nexport class C { }",
     u"usir.class[usir.name=C]"},
    {"top-level statements are no declarations", u"main();\nif (x) { y() }", u""},
    {"interface", u"interface Props {\n a: string;\n b?: number\n}",
     u"usir.class[usir.name=Props]"},
    {"type alias", u"type Fn<T> = (x: T) => void;",
     u"usir.type_alias=( x : T ) => void[usir.name=Fn]"},
    {"enum members", u"enum Color { Red, Green = f(1, 2), 'Blue' }",
     u"usir.enum[usir.name=Color usir.name=Red usir.name=Green usir.name='Blue']"},
    {"const enum and a const", u"const enum Flags { A = 1 << 0, B = 1 << 1 }\nconst x = 1;",
     u"usir.enum[usir.name=Flags usir.name=A usir.name=B] usir.constant=1 ;[usir.name=x]"},
    {"namespace", u"namespace A.B.C { export const x = 1; function f() { } }",
     u"ts.namespace[usir.name=A.B.C usir.constant=1 ;[usir.name=x] "
     u"usir.function[usir.name=f usir.signature=( )]]"},
    {"ambient constant", u"declare const VERSION: string;",
     u"usir.constant=declare:const VERSION : string[usir.name=VERSION]"},
    {"ambient module", u"declare module 'm' {\n export function f(): void\n}",
     u"usir.variable=declare:module 'm' { export function f ( ) : void }[usir.name=module]"},
    {"abstract class", u"abstract class Shape { abstract area(): number; }",
     u"usir.class[usir.name=Shape usir.function[usir.name=area usir.signature=( ) : number]]"},
};

TEST(ScriptDeclarations, LowersTheTable) {
    for (const DeclCase& c : kDeclCases) {
        const UsirNode file = parseTs(QString::fromUtf16(c.text));
        QStringList shown;
        // Nothing is filtered at this level, so a residue node directly under the file would
        // appear in the text and fail the case. Deeper ones are dropped by dump.
        for (const UsirNode& child : file.children())
            shown.append(dump(child));
        EXPECT_EQ(shown.join(u' '), QString::fromUtf16(c.expected)) << c.name;
    }
}

TEST(ScriptDeclarations, LinesOfMultiLineDeclarations) {
    const UsirNode file = parseTs(u"export {\n a,\n b\n} from 'x';\nconst o = {\n a: 1\n};"_s);
    ASSERT_EQ(file.children().size(), 2u);
    EXPECT_EQ(file.children()[0].startLine(), 0);
    EXPECT_EQ(file.children()[0].endLine(), 3);
    EXPECT_EQ(file.children()[1].startLine(), 4);
    EXPECT_EQ(file.children()[1].endLine(), 6);
    EXPECT_EQ(file.endLine(), 6);
}

// In JavaScript the words enum and interface open no declaration, so their two lines vanish and
// only the function is left. The same text must give three declarations in TypeScript, which shows
// that the language alone makes the difference.
TEST(ScriptDeclarations, TypeScriptFormsAreIdentifiersInJavaScript) {
    const QString text = u"enum E { A, B }\ninterface I { }\nfunction f() { }"_s;
    const std::optional<UsirNode> js = parseJavaScriptSource(text);
    ASSERT_TRUE(js);
    ASSERT_EQ(js->children().size(), 1u);
    EXPECT_EQ(js->children()[0].kind(), u"usir.function");
    EXPECT_EQ(parseTs(text).children().size(), 3u);
}

// Both methods need the negation swap, yet the class lists the rule a single time: rules of
// members are merged without duplicates.
TEST(ScriptDeclarations, ClassGathersItsMembersRulesOnce) {
    const UsirNode cls =
        onlyDecl(u"class K {\n a() { if (!x) { f() } }\n b() { if (!y) { g() } }\n}"_s);
    EXPECT_EQ(cls.normRules(), QStringList{u"if-neg-swap"_s});
}

// Unlike a class, a namespace reports no rules of its own. The function inside must still carry
// them, otherwise they would be lost altogether.
TEST(ScriptDeclarations, NamespaceDoesNotGatherRules) {
    const UsirNode ns = onlyDecl(u"namespace N { function f() { if (!x) { g() } } }"_s);
    // The function is the last child, because the name node comes before it.
    EXPECT_TRUE(ns.normRules().isEmpty());
    EXPECT_EQ(ns.children().back().normRules(), QStringList{u"if-neg-swap"_s});
}

// Two texts and whether their trees must have the same structural hash. The false cases matter as
// much as the true ones: they catch a rewrite that goes too far and hides a real change.
struct HashCase {
    const char* name;
    const char16_t* left;
    const char16_t* right;
    bool equal;
};

// Some of these differences are invisible in a dump. An interface prints only its name, so string
// against number in a member can be told apart by the hash alone. The loop cases fix which headers
// may be dropped: for (; c; ) equals while (c), but an init or a step keeps the loops different.
const HashCase kHashCases[] = {
    {"automatic and written semicolons", u"function f() {\n a = 1\n b()\n}",
     u"function f() { a = 1; b(); }", true},
    {"guard clause against the nested if", u"function f() { if (!ok) return; go(); run(); }",
     u"function f() { if (ok) { go(); run(); } }", true},
    {"fold against a conditional return", u"function f() { if (c) { return a } else { return b } }",
     u"function f() { return c ? a : b }", true},
    {"a changed parameter list", u"function f(a) { }", u"function f(a, b) { }", false},
    {"a changed field initialiser", u"class C { x = 1 }", u"class C { x = 2 }", false},
    {"a changed interface member", u"interface I { a: string }", u"interface I { a: number }",
     false},
    {"a changed regular expression", u"const r = /a+/g;", u"const r = /a*/g;", false},
    {"a changed regular expression after return", u"function f() { return /a?b:c/.test(x) }",
     u"function f() { return /a?b:d/.test(x) }", false},
    // A loop's header reaches the tree; only a for with neither init nor step
    // is the while loop on its condition.
    {"a changed loop bound", u"function f() { for (i = 0; i < 3; i++) { g() } }",
     u"function f() { for (i = 0; i < 4; i++) { g() } }", false},
    {"a changed loop step", u"function f() { for (i = 0; i < 3; i++) { g() } }",
     u"function f() { for (i = 0; i < 3; i += 2) { g() } }", false},
    {"a changed for-of collection", u"function f() { for (const x of xs) { g(x) } }",
     u"function f() { for (const x of ys) { g(x) } }", false},
    {"a changed for-in object", u"function f() { for (const k in a) { g(k) } }",
     u"function f() { for (const k in b) { g(k) } }", false},
    {"for-of against for-in", u"function f() { for (const x of xs) { g(x) } }",
     u"function f() { for (const x in xs) { g(x) } }", false},
    {"for await against for", u"async function f() { for await (const x of s) { g(x) } }",
     u"async function f() { for (const x of s) { g(x) } }", false},
    {"a for with an init is no while", u"function f() { for (i = 0; c; ) { g() } }",
     u"function f() { while (c) { g() } }", false},
    {"a for with a step is no while", u"function f() { for (; c; i++) { g() } }",
     u"function f() { while (c) { g() } }", false},
    {"a for on its condition alone is a while", u"function f() { for (; c; ) { g() } }",
     u"function f() { while (c) { g() } }", true},
    {"an endless for is a while on true", u"function f() { for (;;) { g() } }",
     u"function f() { while (true) { g() } }", true},
};

TEST(ScriptTrees, HashEqualExactlyWhenEquivalent) {
    for (const HashCase& c : kHashCases) {
        const UsirNode left = parseTs(QString::fromUtf16(c.left));
        const UsirNode right = parseTs(QString::fromUtf16(c.right));
        // Compares the result of the equality with the expectation, so one line covers both
        // directions. When a case fails, the two dumps may still look alike, because residue nodes
        // count for the hash but are not printed.
        EXPECT_EQ(left.structuralHash() == right.structuralHash(), c.equal)
            << c.name << "\n"
            << dump(left).toStdString() << "\n"
            << dump(right).toStdString();
    }
}

TEST(ScriptEntries, RegisteredUnderBothNames) {
    EXPECT_TRUE(hasFrontEnd(u"typescript"_s));
    EXPECT_TRUE(hasFrontEnd(u"javascript"_s));
    const std::optional<UsirNode> empty = parseWithFrontEnd(u"javascript"_s, QString());
    ASSERT_TRUE(empty);
    EXPECT_EQ(dump(*empty, true), u"usir.file@0-0"_s);
}

// Both inputs nest far deeper than plain recursion could be relied on to handle, so a missing
// depth limit may end the whole test process instead of failing one check.
TEST(ScriptEntries, DeepNestingCostsTheBodyNotTheProcess) {
    // The braces balance, so the end of f can be found however little of its body is kept.
    const QString deep = u"function f() { "_s + QString(20000, u'{') + QString(20000, u'}') +
                         u" }\nfunction g() { x() }"_s;
    const std::optional<UsirNode> tree = parseJavaScriptSource(deep);
    ASSERT_TRUE(tree);
    // The function f must still count as a declaration, and g after it must come out complete with
    // its call. The damage has to stay inside the body that is too deep.
    ASSERT_EQ(tree->children().size(), 2u);
    EXPECT_EQ(dump(tree->children()[1]), u"usir.function[usir.name=g usir.signature=( ) "
                                         u"usir.expr=x ( )]"_s);
    // Here the depth comes from 5000 ifs without braces, each the body of the one before, so a
    // limit that counted only braces would miss it. The check asks for a tree and says nothing
    // about its content.
    const QString deepIfs =
        u"function f() { "_s + QString(u"if (a) "_s).repeated(5000) + u"b() }"_s;
    EXPECT_TRUE(parseJavaScriptSource(deepIfs));
}

} // namespace
} // namespace kestrany::frontends
