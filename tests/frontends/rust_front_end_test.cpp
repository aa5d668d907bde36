/*
 * Checks how Rust source text is lowered to a tree and how that tree is hashed. The item and body
 * tables compare dumps of the tree with expected text; the pair tables compare the structural
 * hashes of two texts and state whether they must be equal. The body tests wrap each snippet in a
 * function f and look only at that function. The remaining tests cover the rule names gathered by
 * containers, line ranges, malformed bodies and random mixes of fragments. Line numbers in these
 * trees count from 0.
 */
#include "frontends/rust/rust_front_end.h"
#include "tree_dump.h"

#include <gtest/gtest.h>
#include <random>

namespace kestrany::frontends {
namespace {

using namespace Qt::StringLiterals;
using testing::dump;

// Parses the text and returns its tree as one dump. With withLines the nodes carry @start-end
// after their text, as in usir.name=f@1-1; without it the result does not depend on where the
// lines break.
QString lowered(const QString& text, bool withLines = false) {
    const std::optional<UsirNode> tree = parseRustSource(text);
    // A failed parse becomes a text of its own, so a comparison reports it and no empty optional
    // is dereferenced.
    return tree ? dump(*tree, withLines) : QStringLiteral("<no tree>");
}

struct LoweringCase {
    const char* name;
    const char16_t* input;
    // A node is written as its kind, then = and its text if it has one, then its children in
    // square brackets. In values, signatures and expressions the tokens are joined by blanks. A
    // constant's text is what follows its name, without the semicolon: const MAX: usize = 10;
    // gives : usize = 10.
    const char16_t* expected;
};

// Items and their lowering, from the item parser's and the lowering's cases.
const LoweringCase kItemCases[] = {
    {"main alone", u"fn main() {}", u"usir.file[usir.function[usir.name=main usir.signature=( )]]"},
    {"attributes and modifiers before fn", u"#[inline]\npub(crate) async unsafe fn f() {}",
     u"usir.file@0-1[usir.function@1-1[usir.name=f@1-1 usir.signature=( )@1-1]]"},
    {"const fn is a function", u"const fn f() -> u8 { 1 }",
     u"usir.file[usir.function[usir.name=f usir.signature=( ) -> u8 usir.expr=1]]"},
    {"const named by an underscore", u"const _: () = ();",
     u"usir.file[usir.constant=: ( ) = ( )[usir.name=_]]"},
    {"const keeps its type in the value", u"const MAX: usize = 10;",
     u"usir.file[usir.constant=: usize = 10[usir.name=MAX]]"},
    {"static mut", u"static mut N: u32 = 0;", u"usir.file[usir.variable=: u32 = 0[usir.name=N]]"},
    {"extern with ABI and fn", u"extern \"C\" fn f() {}",
     u"usir.file[usir.function[usir.name=f usir.signature=( )]]"},
    {"extern block is skipped", u"extern \"C\" { fn g(); }", u"usir.file"},
    {"extern crate", u"extern crate serde as sd;", u"usir.file[usir.import[usir.name=serde]]"},
    {"use list", u"use a::{b, c};", u"usir.file[usir.import[usir.name=a::{b,c}]]"},
    {"use path", u"use std::io;", u"usir.file[usir.import[usir.name=std::io]]"},
    {"top-level macro call is skipped", u"lazy_static! { static ref X: u8 = 1; }\nfn f() {}",
     u"usir.file[usir.function[usir.name=f usir.signature=( )]]"},
    {"impl Trait for Type with where clause",
     u"impl<T> fmt::Display for Wrapper<T> where T: Clone { }",
     u"usir.file[usir.class[usir.name=impl:Display:Wrapper]]"},
    {"impl for a type without identifier", u"impl Foo for () {}",
     u"usir.file[usir.class[usir.name=impl:Foo:?]]"},
    {"inherent impl", u"impl Point { fn x(&self) {} }",
     u"usir.file[usir.class[usir.name=impl:Point usir.function[usir.name=x usir.signature=( & self "
     u")]]]"},
    {"tuple and unit structs have no fields", u"struct A(u8);\nstruct B;",
     u"usir.file[usir.class[usir.name=A] usir.class[usir.name=B]]"},
    {"struct fields", u"struct S { a: u8, #[x] pub(crate) b: Vec<u8> }",
     u"usir.file[usir.class[usir.name=S usir.variable=u8[usir.name=a] usir.variable=Vec < u8 "
     u">[usir.name=b]]]"},
    {"enum variants by name", u"enum E { A, B(u8), C { x: i32 }, D = 4 }",
     u"usir.file[usir.enum[usir.name=E usir.name=A usir.name=B usir.name=C usir.name=D]]"},
    {"module with items", u"mod m { fn f() {} struct S; }",
     u"usir.file[rust.module[usir.name=m usir.function[usir.name=f usir.signature=( )] "
     u"usir.class[usir.name=S]]]"},
    {"trait prototype", u"trait T {\n    fn f(&self);\n}",
     u"usir.file@0-2[usir.class@0-2[usir.name=T@0-0 usir.function@1-1[usir.name=f@1-1 "
     u"usir.signature=( & self )@1-1 rust.prototype@1-1]]]"},
    {"macro_rules then semicolon", u"macro_rules! m { () => {} };\nfn f() {}",
     u"usir.file[rust.macro[usir.name=m] usir.function[usir.name=f usir.signature=( )]]"},
    {"type alias", u"type R<T> = Result<T, E>;", u"usir.file[usir.type_alias[usir.name=R]]"},
    {"stray closing brace at top level", u"}\nfn f() {}",
     u"usir.file[usir.function[usir.name=f usir.signature=( )]]"},
};

TEST(RustFrontEnd, LowersTheItemTable) {
    for (const LoweringCase& c : kItemCases) {
        const QString input = QString::fromUtf16(c.input);
        const QString expected = QString::fromUtf16(c.expected);
        // The expected text decides whether line ranges are dumped: an @ anywhere in it turns them
        // on. A row that wants one range must therefore spell out the ranges of all its nodes.
        EXPECT_EQ(lowered(input, expected.contains(u'@')).toStdString(), expected.toStdString())
            << c.name;
    }
}

// Function bodies: statements, normalisation passes and their rule names.
struct BodyCase {
    const char* name;
    const char16_t* body;
    const char16_t* expectedChildren; // the function node's children after its signature
    const char16_t* expectedRules;    // "normRules", comma-separated
};

// In the first row the loop becomes a while on true, then the leading if with its break moves into
// the header as ! done, which records two rules in that order. A condition that is already negated
// loses its ! instead of gaining a second, and a compound one is put in parentheses so that !
// covers all of it: ! ( a && b ). A labelled break is not moved, as it may leave another loop.
const BodyCase kBodyCases[] = {
    {"loop breaking at its head is a while", u"loop { if done { break; } step(); }",
     u"usir.while[usir.expr=! done usir.block[usir.expr=step ( ) ;]]",
     u"loop→while,loop-break→while"},
    {"loop breaking on a negation", u"loop { if !ok { break; } step(); }",
     u"usir.while[usir.expr=ok usir.block[usir.expr=step ( ) ;]]", u"loop→while,loop-break→while"},
    {"loop breaking on a compound condition", u"loop { if a && b { break; } step(); }",
     u"usir.while[usir.expr=! ( a && b ) usir.block[usir.expr=step ( ) ;]]",
     u"loop→while,loop-break→while"},
    {"a labelled break stays in the loop", u"loop { if done { break 'outer; } step(); }",
     u"usir.while[usir.expr=true usir.block[usir.if[usir.expr=done "
     u"usir.block[usir.expr=break 'outer ;]] usir.expr=step ( ) ;]]",
     u"loop→while"},
    {"a loop label is a statement before its loop", u"'a: loop { step(); }",
     u"usir.expr='a : usir.while[usir.expr=true usir.block[usir.expr=step ( ) ;]]", u"loop→while"},
    {"loop without a break stays a loop on true", u"loop { step(); }",
     u"usir.while[usir.expr=true usir.block[usir.expr=step ( ) ;]]", u"loop→while"},
    // The return leaves the function, not the loop: it stays as the else branch.
    {"for loop then guard clause", u"for x in items { if !x.ok() { return; } use_it(x); }",
     u"usir.while[usir.expr=x in items usir.block[usir.if[usir.expr=x . ok ( ) "
     u"usir.block[usir.expr=use_it ( x ) ;] usir.block[usir.return]]]]",
     u"for-in→while,guard-clause"},
    {"for keeps its pattern", u"for (i, x) in v.iter().enumerate() { }",
     u"usir.while[usir.expr=( i , x ) in v . iter ( ) . enumerate ( ) usir.block]",
     u"for-in→while"},
    {"while let keeps its pattern", u"while let Some(x) = it.next() { f(x); }",
     u"usir.while[usir.expr=let Some ( x ) = it . next ( ) usir.block[usir.expr=f ( x ) ;]]",
     u"while-let"},
    {"if let on a negation is no negated if", u"if let P = !x { a(); }",
     u"usir.if[usir.expr=let P = ! x usir.block[usir.expr=a ( ) ;]]", u"if-let"},
    {"guard clause wraps the rest", u"if !x { return; }\na();\nb();",
     u"usir.if[usir.expr=x usir.block[usir.expr=a ( ) ; usir.expr=b ( ) ;]]", u"guard-clause"},
    // A guard's returned value stays, as the else branch.
    {"two guards nest", u"if !x { return; }\nif !y { return 1; }\na();",
     u"usir.if[usir.expr=x usir.block[usir.if[usir.expr=y usir.block[usir.expr=a ( ) ;] "
     u"usir.block[usir.return[usir.expr=1]]]]]",
     u"guard-clause"},
    {"a lone negated if is swapped, not a guard", u"if !x { return; }",
     u"usir.if[usir.expr=x usir.block usir.block[usir.return]]", u"if-neg-swap"},
    {"negated if with else swaps its branches", u"if !(a) { p(); } else { q(); }",
     u"usir.if[usir.expr=( a ) usir.block[usir.expr=q ( ) ;] usir.block[usir.expr=p ( ) ;]]",
     u"if-neg-swap"},
    {"else-if chain of if-let records the rule once",
     u"if let Some(a) = x { } else if let Some(b) = y { } else { }",
     u"usir.if[usir.expr=let Some ( a ) = x usir.block usir.if[usir.expr=let Some ( b ) = y "
     u"usir.block usir.block]]",
     u"if-let"},
    {"let with if is one statement", u"let x = if a { 1 } else { 2 };",
     u"usir.expr=let x = if a { 1 } else { 2 } ;", u""},
    {"match is opaque", u"match x { A => 1, B => { 2 } }\nf();",
     u"usir.expr=match x { A => 1 , B => { 2 } } usir.expr=f ( ) ;", u""},
    {"return value and bare return", u"return a + b;", u"usir.return[usir.expr=a + b]", u""},
    {"break and continue are simple", u"while a { break 'x; continue; }",
     u"usir.while[usir.expr=a usir.block[usir.expr=break 'x ; usir.expr=continue ;]]", u""},
    {"attributes before a statement", u"#[allow(x)] #[cfg(y)]\nf();",
     u"usir.expr=# [ allow ( x ) ] # [ cfg ( y ) ] usir.expr=f ( ) ;", u""},
    {"an attribute closing a block", u"{ f(); #![x] }",
     u"usir.block[usir.expr=f ( ) ; usir.expr=# ! [ x ]]", u""},
    {"stray closing parenthesis leaves the rest", u"a(); ) b();",
     u"usir.expr=a ( ) ; usir.expr=) b ( ) ;", u""},
};

// A guard is an if on a negation that returns, with statements after it: the negation goes and
// those statements move into the then branch. A bare return at function level is dropped, while
// return 1 remains as the else branch. With nothing after it, the same if merely has its branches
// swapped and records if-neg-swap. A rule that applies twice in a function, as with two nested
// guards, is listed once.
TEST(RustFrontEnd, NormalisesTheBodyTable) {
    for (const BodyCase& c : kBodyCases) {
        const QString text =
            QStringLiteral("fn f() {\n") + QString::fromUtf16(c.body) + QStringLiteral("\n}");
        const std::optional<UsirNode> tree = parseRustSource(text);
        // ASSERT, as the tree is dereferenced below; a failure here ends the test and leaves the
        // later rows unrun.
        ASSERT_TRUE(tree) << c.name;
        // The snippet must stay inside f: exactly one child shows that nothing of it was read as a
        // further item, and makes front() valid.
        ASSERT_EQ(tree->children().size(), 1u) << c.name;
        const UsirNode& function = tree->children().front();
        QStringList children;
        // The dumps in the tables show no residue, yet it counts here: the first body statement is
        // child 3, though only the name and the signature stand before it in a dump.
        for (std::size_t i = 3; i < function.children().size(); ++i) // name, residue, signature
            children.append(dump(function.children()[i]));
        EXPECT_EQ(children.join(u' ').toStdString(),
                  QString::fromUtf16(c.expectedChildren).toStdString())
            << c.name;
        // A row without rules expects the empty text, which is what joining an empty list gives.
        EXPECT_EQ(function.normRules().join(u',').toStdString(),
                  QString::fromUtf16(c.expectedRules).toStdString())
            << c.name;
    }
}

TEST(RustFrontEnd, EquivalentLoopsHashEqualAndChangedSignaturesDoNot) {
    // Hashes the first item of the text, not the file node, so each text needs at least one item
    // and whatever follows the first goes unseen.
    const auto hashOf = [](const char16_t* text) {
        const std::optional<UsirNode> tree = parseRustSource(QString::fromUtf16(text));
        // EXPECT, since gtest's ASSERT returns without a value and cannot be used in a lambda that
        // returns a hash.
        EXPECT_TRUE(tree);
        // Two failed parses would compare equal as 0 and 0; the EXPECT above still fails the test
        // then.
        return tree ? tree->children().front().structuralHash() : 0;
    };
    // The left text reaches the while on ! done through two rules, the right one is written that
    // way and on other lines. Equal hashes thus also show that neither rule names nor line numbers
    // enter the hash.
    EXPECT_EQ(hashOf(u"fn f() { loop { if done { break; } step(); } }"),
              hashOf(u"fn f() {\n    while !done {\n        step();\n    }\n}"));
    // The call after the guard moves into the then branch and the bare return is dropped, which
    // leaves if a { b(); } on both sides.
    EXPECT_EQ(hashOf(u"fn f() { if !a { return; } b(); }"), hashOf(u"fn f() { if a { b(); } }"));
    // Same body, different parameter type or return type: a real change.
    EXPECT_NE(hashOf(u"fn f(a: i32) { g(a); }"), hashOf(u"fn f(a: i64) { g(a); }"));
    // The return type is part of the signature's text, ( ) -> u8 against ( ) -> u16, while the
    // bodies are the same.
    EXPECT_NE(hashOf(u"fn f() -> u8 { g() }"), hashOf(u"fn f() -> u16 { g() }"));
    // The hash compared is the trait's, and the change lies in the signature of its prototype, so
    // a container's hash must take in its members.
    EXPECT_NE(hashOf(u"trait T { fn f(&self); }"), hashOf(u"trait T { fn f(&mut self); }"));
}

// What the tree does not model still counts: a declaration's tokens outside
// the bodies its children stand for.
TEST(RustFrontEnd, ChangesOutsideModelledPartsChangeTheStructure) {
    const auto hashOf = [](const char16_t* text) {
        const std::optional<UsirNode> tree = parseRustSource(QString::fromUtf16(text));
        EXPECT_TRUE(tree);
        return tree ? tree->children().front().structuralHash() : 0;
    };
    struct Case {
        const char* name;
        const char16_t* left;
        const char16_t* right;
        // True asks for equal hashes, false for different ones.
        bool equal;
    };
    // A dump of an enum lists the variants by name only, so A = 1 and A = 2 look alike there and
    // the hash must get the value from elsewhere. Method bodies are left to the child nodes, or
    // the two loop forms inside impl A would differ by their tokens. Lifetimes count by name, so
    // even a consistent change from 'a to 'b is a difference. Comments and line breaks do not
    // count.
    const Case cases[] = {
        {"a macro body", u"macro_rules! m { () => { a() }; }", u"macro_rules! m { () => { b() }; }",
         false},
        {"an attribute on a method", u"impl A {\n    #[inline]\n    fn f() {}\n}",
         u"impl A {\n    fn f() {}\n}", false},
        {"generics", u"fn f<T: Clone>(t: T) {}", u"fn f<T: Copy>(t: T) {}", false},
        {"visibility", u"pub fn f() {}", u"fn f() {}", false},
        {"an enum discriminant", u"enum E { A = 1 }", u"enum E { A = 2 }", false},
        {"layout and comments only", u"fn f(a: u8) { g(a); } // x",
         u"fn f(\n  a: u8\n) {\n g(a); /* y */\n}", true},
        {"a body rewritten equivalently", u"impl A { fn f() { loop { if d { break; } s(); } } }",
         u"impl A { fn f() { while !d { s(); } } }", true},
        {"a module's item rewritten equivalently", u"mod m { fn f() { if !a { return; } b(); } }",
         u"mod m { fn f() { if a { b(); } } }", true},
        {"a renamed lifetime", u"fn f<'a>(x: &'a str) {}", u"fn f<'b>(x: &'b str) {}", false},
        {"'static against an elided lifetime", u"fn f(x: &'static str) {}", u"fn f(x: &str) {}",
         false},
        {"a field's lifetime", u"struct S<'a> { x: &'a str }", u"struct S<'a> { x: &'static str }",
         false},
        {"an impl's lifetime", u"impl<'a> A<'a> { fn f() {} }", u"impl<'b> A<'b> { fn f() {} }",
         false},
        {"a trait's lifetime bound", u"trait T: 'static { fn f(&self); }",
         u"trait T { fn f(&self); }", false},
    };
    // Comparing the result of == with the expected flag lets one loop check both directions. A
    // failure shows booleans and not the two texts, so the row's name is what identifies the pair.
    for (const Case& c : cases)
        EXPECT_EQ(hashOf(c.left) == hashOf(c.right), c.equal) << c.name;
}

// Bodies that must differ, next to the rewrites that must stay equal.
TEST(RustFrontEnd, StatementPairs) {
    // Wraps a body in fn f() and hashes that function; name and signature are the same for both
    // sides, so a difference can come from the statements alone.
    const auto hashOf = [](const char16_t* body) {
        const std::optional<UsirNode> tree =
            parseRustSource(u"fn f() {\n"_s + QString::fromUtf16(body) + u"\n}"_s);
        EXPECT_TRUE(tree);
        return tree ? tree->children().front().structuralHash() : 0;
    };
    struct Case {
        const char* name;
        const char16_t* left;
        const char16_t* right;
        bool equal;
    };
    // Some pairs hold the same calls in the same order and differ in nesting alone: x(); y();
    // under if p, against x(); before it. The hash must therefore depend on which block holds a
    // statement, not only on the sequence. A label renamed in both its places still counts as a
    // change. Among the equal pairs, (i, x) and (i,x) give the same tokens, and 'a: is a statement
    // of its own, so the loop behind it is still rewritten to a while.
    const Case cases[] = {
        {"if let patterns", u"if let Some(x) = y { a(x); }", u"if let Ok(x) = y { a(x); }", false},
        {"if let against a plain if", u"if let Some(x) = y { a(); }", u"if y { a(); }", false},
        {"while let patterns", u"while let Some(x) = it.next() { a(x); }",
         u"while let Some((x, _)) = it.next() { a(x); }", false},
        {"for patterns", u"for (i, x) in v { a(i, x); }", u"for (x, i) in v { a(i, x); }", false},
        {"for iterables", u"for x in a { f(x); }", u"for x in b { f(x); }", false},
        {"an attribute removed", u"#[cfg(test)]\nf();", u"f();", false},
        {"an attribute changed", u"#[cfg(test)]\nf();", u"#[cfg(unix)]\nf();", false},
        {"an inner attribute removed", u"#![allow(x)]\nf();", u"f();", false},
        {"statements moved into a condition inside a loop", u"while n { if p { x(); y(); } }",
         u"while n { x(); if p { y(); } }", false},
        {"statements moved out of a nested block", u"loop { if p { { x(); } y(); } }",
         u"loop { if p { x(); { y(); } } }", false},
        {"a stray else", u"if a { b(); } else c();", u"if a { b(); } c();", false},
        {"loop labels", u"'a: loop { break 'a; }", u"'b: loop { break 'b; }", false},
        {"a label removed", u"'a: loop { step(); }", u"loop { step(); }", false},
        {"a labelled while and for", u"'a: while x { }\n'b: for i in v { }",
         u"while x { }\nfor i in v { }", false},
        {"a break leaving the outer loop against the inner",
         u"'outer: loop { loop { break 'outer; } }", u"'outer: loop { loop { break; } }", false},
        {"a labelled continue", u"'a: for x in v { continue 'a; }", u"'a: for x in v { continue; }",
         false},
        {"a labelled block", u"let v = 'a: { break 'a 1; };", u"let v = 'b: { break 'b 1; };",
         false},
        {"a character literal changed", u"f('a');", u"f('b');", false},
        {"a labelled loop rewritten equivalently", u"'a: loop { if d { break; } s(); }",
         u"'a: while !d { s(); }", true},
        {"a for over the same header laid out anew", u"for (i, x) in v { a(i); }",
         u"for (i,x) in v {\n    a(i);\n}", true},
        {"if let laid out anew", u"if let Some(x) = y { a(x); }",
         u"if let Some(x)\n    = y\n{\n    a(x);\n}", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hashOf(c.left) == hashOf(c.right), c.equal) << c.name;
}

// An impl's rule list is put together from its methods in source order: if-let from a, then
// for-in→while from b. Each method keeps its own list as well.
TEST(RustFrontEnd, ContainersGatherTheirMembersRules) {
    const std::optional<UsirNode> tree = parseRustSource(QStringLiteral(
        "impl A {\n fn a() { if let Some(x) = y { } }\n fn b() { for i in v { } }\n}\n"
        "mod m { fn c() { loop { } } }"));
    ASSERT_TRUE(tree);
    const UsirNode& impl = tree->children()[0];
    EXPECT_EQ(impl.normRules(),
              QStringList({QStringLiteral("if-let"), QStringLiteral("for-in→while")}));
    // Child 2 is a: the impl's name comes first, and a further child that the dumps do not show
    // lies between them.
    EXPECT_EQ(impl.children()[2].normRules(), QStringList{QStringLiteral("if-let")});
    // A loop without a break records loop→while on its function, as in the body table, so there is
    // a rule below the module that it does not pass up.
    EXPECT_TRUE(tree->children()[1].normRules().isEmpty()); // modules do not gather
}

TEST(RustFrontEnd, FileLinesAndEmptyTexts) {
    EXPECT_EQ(lowered(QString(), true), QStringLiteral("usir.file@0-0"));
    EXPECT_EQ(lowered(QStringLiteral("\n"), true), QStringLiteral("usir.file@0-1"));
    EXPECT_EQ(lowered(QStringLiteral("fn a() {\n}\n\n"), true),
              QStringLiteral(
                  "usir.file@0-3[usir.function@0-1[usir.name=main@0-0 usir.signature=( )@0-0]]")
                  .replace(QStringLiteral("main"), QStringLiteral("a")));
}

// The first check pins the whole tree, in which f keeps its name, signature and full range of 0-2
// around the incomplete while. The second asks only that there is a tree and says nothing of
// whether h is found in it.
TEST(RustFrontEnd, MalformedBodiesCostTheBodyOnly) {
    // A while without a brace body gets an empty block on its own line.
    EXPECT_EQ(
        lowered(QStringLiteral("fn f() {\nwhile x\n}"), true),
        QStringLiteral("usir.file@0-2[usir.function@0-2[usir.name=f@0-0 usir.signature=( )@0-0 "
                       "usir.while@1-1[usir.expr=x@1-1 usir.block@1-1]]]"));
    // Unbalanced brackets run to eof inside the body; the file still parses.
    EXPECT_NE(lowered(QStringLiteral("fn f() { g(( ; }\nfn h() {}")), QStringLiteral("<no tree>"));
}

} // namespace
} // namespace kestrany::frontends

namespace kestrany::frontends {
namespace {

// Fragments cut at awkward places: unbalanced brackets, half literals, stray
// keywords. Every mix parses to a tree or to none, and quickly.
TEST(RustFrontEnd, SurvivesFragmentSoup) {
    const char16_t* const fragments[] = {
        u"fn",    u"f",      u"(",           u")",     u"{",    u"}",     u"[",      u"]",
        u"<",     u">",      u">>",          u";",     u",",    u"::",    u"->",     u"=>",
        u"impl",  u"for",    u"loop",        u"if",    u"else", u"while", u"let",    u"match",
        u"mod",   u"struct", u"enum",        u"trait", u"use",  u"pub",   u"#",      u"!",
        u"\"s",   u"'a",     u"'x'",         u"r#\"",  u"/*",   u"*/",    u"//",     u"\n",
        u"break", u"return", u"macro_rules", u"=",     u"0x",   u"1.",    u"extern", u"\"C\"",
    };
    // The seed is fixed, and the standard prescribes the numbers mt19937 yields. Taking them with
    // % instead of a distribution, whose results differ between libraries, gives the same 400
    // texts on every platform. Adding or moving a fragment changes the texts.
    std::mt19937 random(3105);
    for (int round = 0; round < 400; ++round) {
        QString text;
        // From 0 to 199 fragments, so an empty text can occur too.
        const int count = static_cast<int>(random() % 200);
        for (int i = 0; i < count; ++i) {
            text += QString::fromUtf16(fragments[random() % std::size(fragments)]);
            // The blank keeps neighbours from joining: = followed by > stays two tokens and does
            // not become =>.
            text += u' ';
        }
        const std::optional<UsirNode> tree = parseRustSource(text);
        // No tree is an accepted outcome, so such a round checks just that the parser returns. No
        // time is measured; an endless loop would show as a test that does not finish.
        if (tree) {
            EXPECT_EQ(tree->kind(), QStringLiteral("usir.file"));
            // Looks at the top-level items only; ranges of nodes deeper in the tree are not
            // checked.
            for (const UsirNode& d : tree->children())
                EXPECT_LE(d.startLine(), d.endLine()) << text.toStdString();
        }
    }
}

} // namespace
} // namespace kestrany::frontends
