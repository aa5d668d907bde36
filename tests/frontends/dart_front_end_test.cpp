/*
 * Checks the Dart tokenizer and the Dart front end on short texts. Token lists are rendered to one
 * string; trees are either dumped and compared with an expected string or compared with each other
 * by structural hash. Tables hold the cases for tokens, declarations, function bodies and loop
 * headers, and single tests cover arrow bodies, signatures, rule gathering and nesting past the
 * bound. Several rules differ from those for C, such as how a negated guard is lowered, so the
 * expected strings here are not interchangeable with the C ones.
 */
#include "frontends/dart/dart_front_end.h"
#include "tree_dump.h"

#include <gtest/gtest.h>

namespace kestrany::frontends {
namespace {

using namespace Qt::StringLiterals;
using testing::dump;

// A missing tree is turned into text here, so a row that fails to parse shows up as a mismatch and
// the rows after it still run.
std::string lowered(const QString& text, bool withLines = false) {
    const std::optional<UsirNode> tree = parseDartSource(text);
    return (tree ? dump(*tree, withLines) : u"<no tree>"_s).toStdString();
}

// kind:text@line per token, eof left out.
std::string render(const TokenList& tokens) {
    // Every kind is printed the same way here, hash included: in Dart that kind is the @ of an
    // annotation, so @override renders as hash:@@1 ident:override@1, where the first @ is the
    // token and the second introduces the line.
    QStringList parts;
    for (const SourceToken& t : tokens) {
        if (t.kind != TokKind::eof)
            parts << toString(t.kind).sliced(9) + u':' + t.text.toString() + u'@' +
                         QString::number(t.line);
    }
    return parts.join(u' ').toStdString();
}

struct TokenCase {
    const char* name;
    const char16_t* input;
    const char* expected;
};

const TokenCase kTokenCases[] = {
    {"empty", u"", ""},
    {"arrow function", u"void main() => print('hi');",
     "keyword:void@1 ident:main@1 lparen:(@1 rparen:)@1 arrow:=>@1 ident:print@1 lparen:(@1 "
     "string:'hi'@1 rparen:)@1 semi:;@1"},
    {"null-aware operators", u"a ?\?= b?.c ?\? d; x? ",
     "ident:a@1 op:?\?=@1 ident:b@1 op:?.@1 ident:c@1 op:?\?@1 ident:d@1 semi:;@1 ident:x@1 "
     "question:?@1"},
    {"long operators", u"a ~/= 2; a >>>= b; ...list; a..b()",
     "ident:a@1 op:~/=@1 number:2@1 semi:;@1 ident:a@1 op:>>>@1 eq:=@1 ident:b@1 semi:;@1 "
     "op:...@1 ident:list@1 semi:;@1 ident:a@1 op:..@1 ident:b@1 lparen:(@1 rparen:)@1"},
    {"interpolation keeps quotes inside", u"'${m['k']}' x", "string:'${m['k']}'@1 ident:x@1"},
    {"open string ends at the line", u"'a\nb'", "string:'a@1 ident:b@2 string:'@2"},
    {"triple-quoted string over lines", u"'''a\nb\\\nc''' x", "string:'''a\nb\\\nc'''@1 ident:x@3"},
    {"raw strings", u"r'C:\\x' r'''a'''",
     "string:r'C:\\x'@1 string:r''@1 string:'a'@1 string:''@1"},
    {"nested block comments", u"/* a /* b */ c */ x", "ident:x@1"},
    {"annotations", u"@override @Deprecated('x')",
     "hash:@@1 ident:override@1 hash:@@1 ident:Deprecated@1 lparen:(@1 string:'x'@1 rparen:)@1"},
    {"numbers", u"0xFF 1.5e-3 1e5 42 1.e5 1_000",
     "number:0xFF@1 number:1.5e-3@1 number:1e5@1 number:42@1 number:1@1 dot:.@1 ident:e5@1 "
     "number:1@1 ident:_000@1"},
    {"contextual words are keywords", u"get set on show Function sealed int",
     "keyword:get@1 keyword:set@1 keyword:on@1 keyword:show@1 keyword:Function@1 ident:sealed@1 "
     "ident:int@1"},
    {"dollar in words, hash is other", u"$a #x", "ident:$a@1 other:#@1 ident:x@1"},
    {"unclosed comment swallows the rest", u"a /* b\n c", "ident:a@1"},
};

TEST(DartTokenizer, Cases) {
    for (const TokenCase& c : kTokenCases) {
        const QString input = QString::fromUtf16(c.input); // the tokens view it
        const TokenList tokens = dart::tokenizeDart(input);
        EXPECT_EQ(render(tokens), std::string(c.expected)) << c.name;
        // The rendering leaves eof out, so a list that did not end with it would go unnoticed
        // without this check.
        EXPECT_EQ(tokens.back().kind, TokKind::eof) << c.name;
    }
    const QString twoLines = u"a\nb\n"_s;
    EXPECT_EQ(dart::tokenizeDart(twoLines).back().line, 3);
}

// One text and the dump of its tree. An @ in expected switches on line spans for the whole row, so
// it must not appear there for any other reason.
struct LoweringCase {
    const char* name;
    const char16_t* input;
    const char* expected;
};

const LoweringCase kDeclCases[] = {
    {"empty", u"", "usir.file"},
    {"imports", u"import 'package:a/b.dart' as b show C;\nexport 'x.dart';\nlibrary;",
     "usir.file[usir.import[usir.name=package:a/b.dart] usir.import[usir.name=x.dart] "
     "usir.import[usir.name=]]"},
    {"enum", u"enum E { a, b }", "usir.file[usir.enum[usir.name=E usir.name=a usir.name=b]]"},
    {"enhanced enum", u"enum Color { red, green.named(1), blue(2); final int v; }",
     "usir.file[usir.enum[usir.name=Color usir.name=red usir.name=green usir.name=blue]]"},
    {"typedef", u"typedef Json = Map<String, dynamic>;",
     "usir.file[usir.type_alias[usir.name=Json]]"},
    {"fields", u"class A { int x = 5; int y; var a = 1, b = 2; }",
     "usir.file[usir.class[usir.name=A usir.variable== 5[usir.name=x] usir.variable[usir.name=y] "
     "usir.variable== 1 , b = 2[usir.name=a]]]"},
    {"annotated arrow method", u"class A {\n  @override\n  String toString() => 'A';\n}",
     "usir.file@0-3[usir.class@0-3[usir.name=A@0-0 usir.function@2-2[usir.name=toString@2-2 "
     "usir.signature=String ( )@2-2 usir.block@2-2[usir.return@2-2[usir.expr='A'@2-2]]]]]"},
    {"constructors",
     u"class A { A(this.x); A.b(this.x) : super(x) { init(); } factory "
     u"A.fromJson(Map j) { return A(); } }",
     "usir.file[usir.class[usir.name=A usir.variable[usir.name=A] usir.function[usir.name=b "
     "usir.signature=A . ( this . x ) : super ( x ) usir.expr=init ( ) ;] "
     "usir.function[usir.name=fromJson usir.signature=A . ( Map j ) usir.return[usir.expr=A ( "
     ")]]]]"},
    {"getter, setter, operator",
     u"class A { get isEmpty => length == 0; set value(int v) { _v = "
     u"v; } operator ==(Object o) => true; }",
     "usir.file[usir.class[usir.name=A usir.function[usir.name=isEmpty usir.signature=get "
     "usir.block[usir.return[usir.expr=length == 0]]] usir.function[usir.name=value "
     "usir.signature=set ( int v ) usir.expr=_v = v ;] usir.function[usir.name=== "
     "usir.signature=operator ( Object o ) usir.block[usir.return[usir.expr=true]]]]]"},
    {"mixin class and unnamed extension", u"mixin class M { }\nextension on String { }",
     "usir.file[usir.class[usir.name=M] usir.class]"},
    {"function type variable yields nothing", u"void Function() cb = () {};", "usir.file"},
    {"stray closing braces", u"} }", "usir.file"},
    // A getter or operator with a declared result type is named after the
    // type, and its tokens stay only in the class's residue.
    {"typed getter", u"class A { int get length => 0; }",
     "usir.file[usir.class[usir.name=A usir.function[usir.name=int]]]"},
    {"typed operator", u"class A { bool operator ==(Object o) => true; }",
     "usir.file[usir.class[usir.name=A usir.function[usir.name=bool]]]"},
    {"void setter is skipped", u"class A { void set x(int v) { } int y; }",
     "usir.file[usir.class[usir.name=A usir.variable[usir.name=y]]]"},
    {"sealed and final classes", u"sealed class S { }\nabstract class A { }",
     "usir.file[usir.function[usir.name=sealed] usir.class[usir.name=A]]"},
    {"extension type", u"extension type Id(int v) { }", "usir.file[usir.class[usir.name=type]]"},
    {"old-style typedef has no name", u"typedef void F(int x);\ntypedef int G();",
     "usir.file[usir.type_alias usir.type_alias[usir.name=int]]"},
    {"annotated enum values", u"enum E { @deprecated a, b }",
     "usir.file[usir.enum[usir.name=E usir.name=deprecated usir.name=a usir.name=b]]"},
};

TEST(DartFrontEnd, LowersDeclarations) {
    for (const LoweringCase& c : kDeclCases) {
        const std::string expected(c.expected);
        // The spans are asked for only where the row spells them out, which keeps the other
        // expected strings short and independent of line numbers.
        const bool withLines = expected.find('@') != std::string::npos;
        EXPECT_EQ(lowered(QString::fromUtf16(c.input), withLines), expected) << c.name;
    }
}

// The same idea as the body rows for C, but rules is a single string with commas between the
// names, already in the form it is compared in. An empty string means that no rule may be
// recorded.
struct BodyCase {
    const char* name;
    const char16_t* body; // inside "f() { … }"
    const char* expected; // the function's statements
    const char* rules;
};

// if (!ok) return; work(); is not turned into a guard clause here: the swap gives an empty first
// block and the return in the second, and work(); stays a statement after the if. In if (a ? !b :
// c) the ! belongs to one branch and not to the whole condition, so nothing is swapped. An await
// for is kept as one plain statement together with its body.
const BodyCase kBodyCases[] = {
    {"if else without braces", u"if (x) a(); else b();",
     "usir.if[usir.expr=x usir.block[usir.expr=a ( ) ;] usir.block[usir.expr=b ( ) ;]]",
     "if-noblock"},
    {"parser swaps a negated if", u"if (!ok) { a(); } else { b(); } c();",
     "usir.if[usir.expr=ok usir.block[usir.expr=b ( ) ;] usir.block[usir.expr=a ( ) ;]] "
     "usir.expr=c ( ) ;",
     "if-neg-swap"},
    {"no guard clause in Dart", u"if (!ok) return; work();",
     "usir.if[usir.expr=ok usir.block usir.block[usir.return]] usir.expr=work ( ) ;",
     "if-noblock,if-neg-swap"},
    {"a conditional is never swapped", u"if (a ? !b : c) x(); y();",
     "usir.if[usir.if[usir.expr=a usir.expr=! b usir.expr=c] usir.block[usir.expr=x ( ) ;]] "
     "usir.expr=y ( ) ;",
     "if-noblock,ternary→if"},
    {"fold", u"if (c) { return 1; } else { return 2; }",
     "usir.return[usir.if[usir.expr=c usir.expr=1 usir.expr=2]]", "return-if-fold,ternary→if"},
    {"negated fold", u"if (!c) { return a; } else { return b; }",
     "usir.return[usir.if[usir.expr=c usir.expr=b usir.expr=a]]",
     "if-neg-swap,return-if-fold,ternary→if"},
    {"loops",
     u"for (final x in xs) { if (x) print(x); } for (var i = 0; i < n; i++) {} "
     u"while (i < n) i++; do { a(); } while (c);",
     "usir.while[usir.expr=( final x in xs ) usir.block[usir.if[usir.expr=x usir.block[usir.expr="
     "print ( x ) ;]]]] usir.while[usir.expr=( var i = 0 ; i < n ; i ++ ) usir.block] "
     "usir.while[usir.expr=i < n "
     "usir.block[usir.expr=i ++ ;]] usir.while[usir.expr=c usir.block[usir.expr=a ( ) ;]]",
     "for-in→while,if-noblock,for-c→while,while-noblock,do-while→while"},
    {"await for is no loop", u"await for (final x in s) { } y();",
     "usir.expr=await for ( final x in s ) { } y ( ) ;", ""},
    {"try takes what follows", u"try { a(); } catch (e) { b(); } c();",
     "usir.expr=try { a ( ) ; } catch ( e ) { b ( ) ; } c ( ) ;", ""},
    {"return ends at a comma", u"return f(a, b), c;",
     "usir.return[usir.expr=f ( a , b )] usir.expr=, c ;", ""},
    {"unmatched brace in a group", u"foo(() { bar(); ); baz();",
     "usir.expr=foo ( ( ) { bar ( ) ; ) ; usir.expr=baz ( ) ;", ""},
};

TEST(DartFrontEnd, LowersBodies) {
    for (const BodyCase& c : kBodyCases) {
        const std::optional<UsirNode> tree =
            parseDartSource(u"f() {\n"_s + QString::fromUtf16(c.body) + u"\n}"_s);
        // Exactly one child is required, so a body that broke out of the function and left a
        // second declaration would be caught. A failure here ends the test and skips the rows that
        // follow.
        ASSERT_TRUE(tree && tree->children().size() == 1) << c.name;
        const UsirNode& f = tree->children().front();
        QString statements;
        for (const UsirNode& child : f.children()) {
            // Only statements are compared; the head f() is the same in every row, so its nodes
            // would add nothing.
            if (child.kind() == u"usir.name" || child.kind() == u"usir.signature" ||
                child.kind() == u"usir.text")
                continue;
            statements += (statements.isEmpty() ? QString() : u" "_s) + dump(child);
        }
        EXPECT_EQ(statements.toStdString(), std::string(c.expected)) << c.name;
        // The order counts as well. In the loops row if-noblock stands second, because the if sits
        // inside the first loop and is met before the loops after it.
        EXPECT_EQ(f.normRules().join(u',').toStdString(), std::string(c.rules)) << c.name;
    }
}

TEST(DartFrontEnd, ArrowAndBlockBodiesDiffer) {
    const auto a = parseDartSource(u"int one() => 1;"_s);
    const auto b = parseDartSource(u"int one() { return 1; }"_s);
    ASSERT_TRUE(a && b);
    // Both functions return 1, but the shape differs: the arrow form wraps its return in a
    // usir.block, while in the block form the return is a direct child of the function. The dump
    // below shows that extra block.
    EXPECT_NE(a->structuralHash(), b->structuralHash());
    EXPECT_EQ(lowered(u"int f() => c ? 1 : 2;"_s),
              "usir.file[usir.function[usir.name=f usir.signature=int ( ) "
              "usir.block[usir.return[usir.if[usir.expr=c usir.expr=1 usir.expr=2]]]]]");
}

TEST(DartFrontEnd, ClassGathersMemberRulesOnce) {
    // f and g each record if-noblock, and the class must list it a single time.
    const auto tree = parseDartSource(u"class A { f() { if (a) x(); } g() { if (b) y(); } }"_s);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->children().front().normRules().join(u',').toStdString(), "if-noblock");
}

TEST(DartFrontEnd, SignatureChangeChangesTheHash) {
    const auto a = parseDartSource(u"class A { int f(int x) { return x; } }"_s);
    // Only the parameter's type differs from the text above, num for int, so the type has to take
    // part in the hash of the method and, through the class, in that of the file.
    const auto b = parseDartSource(u"class A { int f(num x) { return x; } }"_s);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->structuralHash(), b->structuralHash());
}

// A loop's header reaches the tree: two loops that differ only there differ.
// Only a for with neither init nor step is the while loop on its condition.
struct LoopPair {
    const char16_t* left;
    const char16_t* right;
    // States whether the two loops must hash alike; it is compared with the outcome of ==, so a
    // row can demand either result.
    bool equal;
};

// A for-in keeps its declaration as well as its source, so final x in xs differs from var x in xs.
// With init and step both empty only the condition is left, and if that is empty too it counts as
// true, which makes for (;;) equal to while (true).
const LoopPair kLoopPairs[] = {
    {u"for (var i = 0; i < 3; i++) { f(); }", u"for (var i = 0; i < 4; i++) { f(); }", false},
    {u"for (var i = 0; i < 3; i++) { f(); }", u"for (var i = 1; i < 3; i++) { f(); }", false},
    {u"for (var i = 0; i < 3; i++) { f(); }", u"for (var i = 0; i < 3; i--) { f(); }", false},
    {u"for (final x in xs) { f(x); }", u"for (final x in ys) { f(x); }", false},
    {u"for (final x in xs) { f(x); }", u"for (var x in xs) { f(x); }", false},
    {u"for (;;) { f(); }", u"for (; c; ) { f(); }", false},
    {u"for (var i = 0; c; ) { f(); }", u"while (c) { f(); }", false},
    {u"for (; c; i++) { f(); }", u"while (c) { f(); }", false},
    {u"for (; c; ) { f(); }", u"while (c) { f(); }", true},
    {u"for (;;) { f(); }", u"while (true) { f(); }", true},
};

TEST(DartFrontEnd, LoopHeadersReachTheTree) {
    for (const LoopPair& pair : kLoopPairs) {
        const QString left = u"g() { "_s + QString::fromUtf16(pair.left) + u" }"_s;
        const QString right = u"g() { "_s + QString::fromUtf16(pair.right) + u" }"_s;
        const auto a = parseDartSource(left);
        const auto b = parseDartSource(right);
        ASSERT_TRUE(a && b) << left.toStdString();
        // The hashes are those of the whole files. Both texts have the same function g around the
        // loop, so the loop alone decides the result.
        EXPECT_EQ(a->structuralHash() == b->structuralHash(), pair.equal)
            << left.toStdString() << " | " << right.toStdString();
    }
}

TEST(DartFrontEnd, DeepNestingFailsInsteadOfOverflowing) {
    // Far past the nesting bound: the body is dropped (or the file given up),
    // never the stack.
    QString deep = u"f() { "_s;
    for (int i = 0; i < 20000; ++i)
        deep += u"if (a) "_s;
    deep += u"x(); }"_s;
    // Both outcomes are allowed. If there is a tree, it must hold just the function, so none of
    // the 20000 ifs may turn up as a declaration of its own.
    const auto tree = parseDartSource(deep);
    if (tree) {
        ASSERT_EQ(tree->children().size(), 1u);
    }
    // The braces are balanced, 20000 open and 20000 closed inside the function's own pair, so only
    // their depth is unusual. The call just has to return; its result is not looked at.
    QString braces = u"f() { "_s + QString(20000, u'{') + QString(20000, u'}') + u" }"_s;
    EXPECT_NO_FATAL_FAILURE(parseDartSource(braces));
    // Each conditional sits in the else part of the one before: a ? b : a ? b : c nests two deep,
    // and the loop carries that on to 20000.
    QString ternaries = u"f() => "_s;
    for (int i = 0; i < 20000; ++i)
        ternaries += u"a ? b : "_s;
    ternaries += u"c;"_s;
    // Here the outcome is fixed, unlike for the ifs above: the single declaration fails, so the
    // file as a whole gives no tree.
    EXPECT_FALSE(parseDartSource(ternaries).has_value());
}

// A member whose expression nests past the bound fails; nothing stands for
// it, so its text stays in the class's hash.
TEST(DartFrontEnd, AFailedMemberKeepsItsTextInTheHash) {
    // Builds a class whose member f is an arrow function with 2000 nested conditionals, ending in
    // last. The members a and g around it are valid and the same in every text, so only the text
    // of f can change the hash.
    const auto withMember = [](const char16_t* last) {
        QString text = u"class C {\n  int a() => 1;\n  int f() => "_s;
        for (int i = 0; i < 2000; ++i)
            text += u"a ? b : "_s;
        return text + QString::fromUtf16(last) + u";\n  int g() => 2;\n}\n"_s;
    };
    struct Pair {
        const char16_t* left;
        const char16_t* right;
        bool equal;
    };
    // Putting brackets around the c adds tokens and must change the hash, although the value of
    // the expression is the same. Two extra spaces add no token and must leave it alone.
    const Pair pairs[] = {
        {u"c", u"d", false},
        {u"c", u"( c )", false},
        {u"c", u"  c", true},
    };
    for (const Pair& pair : pairs) {
        const auto a = parseDartSource(withMember(pair.left));
        const auto b = parseDartSource(withMember(pair.right));
        // The class survives the failure of one member, so both files must have a tree. This is
        // checked first because the hashes are read straight through the optionals.
        ASSERT_TRUE(a && b) << QString::fromUtf16(pair.left).toStdString();
        EXPECT_EQ(a->structuralHash() == b->structuralHash(), pair.equal)
            << QString::fromUtf16(pair.left).toStdString();
    }
}

} // namespace
} // namespace kestrany::frontends
