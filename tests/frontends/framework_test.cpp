#include "frontends/c/c_front_end.h"
#include "frontends/conditional.h"
#include "frontends/front_end.h"
#include "frontends/front_ends.h"
#include "frontends/rust/rust_front_end.h"
#include "frontends/tsjs/tsjs_front_end.h"
#include "tree_dump.h"

#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <span>

namespace kestrany::frontends {
namespace {

using namespace Qt::StringLiterals;
using testing::dumpList;

// Rust, except that the word "bad" is a declaration that throws: the
// template's failure paths without a real broken Rust item.
DeclPtr parseOrFail(SourceParser& parser) {
    if (parser.current().kind == TokKind::ident && parser.current().text == u"bad") {
        parser.advance();
        throw ParseFailure("bad item");
    }
    return rust::parseDecl(parser);
}

const FrontEnd& failingFrontEnd() {
    static const FrontEnd frontEnd = [] {
        FrontEnd fe = rustFrontEnd();
        fe.parseDecl = &parseOrFail;
        return fe;
    }();
    return frontEnd;
}

QString functions(int good, int bad) {
    QString text;
    for (int i = 0; i < good; ++i)
        text += QStringLiteral("fn f%1() {}\n").arg(i);
    for (int i = 0; i < bad; ++i)
        text += QStringLiteral("bad\n");
    return text;
}

TEST(FrontEndTemplate, GivesUpWhenMoreThanATenthOfTheDeclarationsFail) {
    struct Case {
        int good;
        int bad;
        bool tree;
    };
    const Case cases[] = {{9, 1, true}, {8, 1, false}, {0, 0, true}, {18, 2, true}, {0, 1, false}};
    for (const Case& c : cases) {
        const std::optional<UsirNode> tree =
            parseWithTemplate(failingFrontEnd(), functions(c.good, c.bad));
        EXPECT_EQ(tree.has_value(), c.tree) << c.good << " good, " << c.bad << " bad";
        if (tree) {
            EXPECT_EQ(tree->children().size(), static_cast<std::size_t>(c.good));
        }
    }
}

TEST(FrontEndTemplate, ResynchronisesAtTheNextDeclarationKeyword) {
    const std::optional<DeclList> decls = parseDeclarations(
        failingFrontEnd(), u"bad x y z fn a() {}\nbad } struct S; "_s + functions(20, 0));
    ASSERT_TRUE(decls);
    ASSERT_GE(decls->size(), 2u);
    EXPECT_EQ(decls->at(0)->name, QStringLiteral("a"));
    EXPECT_EQ(decls->at(1)->name, QStringLiteral("S"));
}

TEST(FrontEndTemplate, CollectsBodiesAndStopsAtStrayClosers) {
    SourceParser parser(rustFrontEnd(), tokenizeRust(QStringLiteral("{ a { b } c }\nd")));
    const TokenList body = collectBodyTokens(parser);
    ASSERT_EQ(body.size(), 6u); // a { b } c eof
    EXPECT_EQ(body.back().kind, TokKind::eof);
    EXPECT_EQ(body.back().line, 1);
    EXPECT_EQ(parser.current().text, u"d");

    // Unterminated: the closing line is the last copied token's.
    SourceParser open(rustFrontEnd(), tokenizeRust(QStringLiteral("{ a\n\nb")));
    EXPECT_EQ(collectBodyTokens(open).back().line, 3);

    // A "}" that closes nothing yields no statement; the statements around it stay.
    const SourceParser owner(rustFrontEnd(), {});
    TokenList tokens = tokenizeRust(QStringLiteral("a(); } b();"));
    EXPECT_EQ(dumpList(parseStatementList(owner, tokens)),
              QStringLiteral("\"a ( ) ;\"@1-1 \"b ( ) ;\"@1-1"));
}

// Two ranges joined: one blank between them only when the first has text, each
// range clamped into the list as a single join is.
TEST(FrontEndTemplate, JoinsTwoTokenRangesAsTheTwoJoinsPutTogether) {
    const SourceParser parser(rustFrontEnd(),
                              tokenizeRust(QStringLiteral("int f ( a , b ) const")));
    struct Case {
        int from, to, from2, to2;
        const char16_t* expected;
    };
    const Case cases[] = {
        {0, 1, 2, 8, u"int ( a , b ) const"},
        {1, 1, 2, 4, u"( a"},            // nothing before the name: no leading blank
        {0, 2, 5, 5, u"int f "},         // an empty second range keeps the blank
        {-3, 1, 6, 99, u"int ) const "}, // the eof token joins as an empty text
        {4, 2, 3, 1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.expected).toStdString());
        const QString joined = joinTokenTexts(parser, c.from, c.to, c.from2, c.to2);
        EXPECT_EQ(joined, QString::fromUtf16(c.expected));
        const QString first = joinTokenTexts(parser, c.from, c.to);
        const QString second = joinTokenTexts(parser, c.from2, c.to2);
        EXPECT_EQ(joined, first.isEmpty() ? second : first + u' ' + second);
    }
}

// A leading "!" negates the whole expression only when the rest is one
// operand; before a binary operator it binds to the first operand alone.
TEST(FrontEndTemplate, NegationCoversOneOperandOnly) {
    struct Case {
        const char16_t* language;
        const char16_t* text;
        const char16_t* negated; // nullptr: no negated operand
    };
    const Case cases[] = {
        {u"rust", u"! ( a && b )", u"( a && b )"},
        {u"rust", u"! self . items . is_empty ( )", u"self . items . is_empty ( )"},
        {u"rust", u"! matches ! ( x , Some ( _ ) )", u"matches ! ( x , Some ( _ ) )"},
        {u"rust", u"! x . parse :: < u8 > ( ) ?", u"x . parse :: < u8 > ( ) ?"},
        {u"rust", u"! - a", u"- a"},
        {u"rust", u"! ! a", u"! a"},
        {u"rust", u"! a && b", nullptr},
        {u"rust", u"! a == b", nullptr},
        {u"rust", u"! a as bool", nullptr},
        {u"rust", u"! ! a || b", nullptr},
        {u"rust", u"!", nullptr},
        {u"c", u"! p -> ready", u"p -> ready"},
        {u"c", u"! * p + 1", nullptr},
        {u"javascript", u"! a ?. b", u"a ?. b"},
        {u"javascript", u"! a instanceof B", nullptr},
    };
    for (const Case& c : cases) {
        const QString language = QString::fromUtf16(c.language);
        const QString source = QString::fromUtf16(c.text); // the tokens view it
        const TokenList tokens = language == u"c"_s      ? c::tokenizeC(source)
                                 : language == u"rust"_s ? tokenizeRust(source)
                                                         : tokenizeJavaScript(source);
        const SourceParser parser(rustFrontEnd(), tokens);
        int to = static_cast<int>(parser.tokens().size()) - 1; // before eof
        // The scripts' tokenizer ends a line with a ";" of its own.
        while (to > 0 && parser.tokenAt(to - 1).kind == TokKind::semi)
            --to;
        const ParsedExpr e = makeExpr(parser, 0, to, 1, 1);
        EXPECT_EQ(e.text, QString::fromUtf16(c.text)) << language.toStdString();
        if (c.negated) {
            EXPECT_TRUE(e.negated && e.negated->text == QString::fromUtf16(c.negated))
                << QString::fromUtf16(c.text).toStdString();
        } else {
            EXPECT_FALSE(e.negated) << QString::fromUtf16(c.text).toStdString();
        }
    }
    // The equivalence this guards: an if on `!a && b` is no if on `a && b` swapped.
    EXPECT_NE(parseRustSource(u"fn f() { if !a && b { p(); } else { q(); } }"_s)->structuralHash(),
              parseRustSource(u"fn f() { if a && b { q(); } else { p(); } }"_s)->structuralHash());
    EXPECT_EQ(
        parseRustSource(u"fn f() { if !(a && b) { p(); } else { q(); } }"_s)->structuralHash(),
        parseRustSource(u"fn f() { if (a && b) { q(); } else { p(); } }"_s)->structuralHash());
}

TEST(FrontEndTemplate, NormalisesExpressionWhiteSpace) {
    EXPECT_EQ(normalizeExprText(QStringLiteral("\t a \n\r b  c\f")), QStringLiteral("a b c"));
    EXPECT_EQ(normalizeExprText(QStringLiteral("a\u00a0b")), QStringLiteral("a\u00a0b"));
    // White space inside a string literal is data, not layout: "a  b" and
    // "a b" are other programs. Outside the literal it still folds.
    const std::pair<const char16_t*, const char16_t*> literals[] = {
        {u"g (  \"a  b\" )", u"g ( \"a  b\" )"},
        {u"g ( 'a \t b' ,  x )", u"g ( 'a \t b' , x )"},
        {u"s = `x\n  y`  ;", u"s = `x\n  y` ;"},
        {u"s = \"q\\\"  r\"  ;", u"s = \"q\\\"  r\" ;"}, // an escaped quote does not close it
        {u"s = `a\\`  ;", u"s = `a\\` ;"},               // a raw literal has no escapes
    };
    for (const auto& [in, out] : literals)
        EXPECT_EQ(normalizeExprText(QString::fromUtf16(in)), QString::fromUtf16(out))
            << QString::fromUtf16(in).toStdString();
}

// The layout test runs eight code units at a time, each beside the next: a
// run of blanks, a tab, a line feed or a carriage return is found wherever it
// falls against those steps, and a single blank or another control character
// (a vertical tab, a form feed) inside the text is no layout.
TEST(FrontEndTemplate, FindsLayoutWhereverItFallsInAText) {
    for (int length = 2; length <= 40; ++length) {
        const QString base = QString(length, u'x');
        for (int at = 1; at < length; ++at) {
            const QString where = QString::number(length) + u'@' + QString::number(at);
            const QString single = QString(base).insert(at, u' ');
            EXPECT_EQ(normalizeExprText(single), single) << where.toStdString();
            for (const char16_t* layout : {u"  ", u"\t", u"\n", u"\r", u" \t ", u"   "}) {
                const QString text = QString(base).insert(at, QString::fromUtf16(layout));
                EXPECT_EQ(normalizeExprText(text), single) << where.toStdString();
            }
            for (const char16_t* kept : {u"\v", u"\f", u" \f"}) {
                const QString text = QString(base).insert(at, QString::fromUtf16(kept));
                EXPECT_EQ(normalizeExprText(text), text) << where.toStdString();
            }
        }
    }
}

// The file node ends on the text's last line, a final line feed opening one
// more: counted eight code units at a step, whatever the line feeds' places.
TEST(FrontEndTemplate, FileNodeEndsOnTheLastLineWhereverTheLineFeedsFall) {
    for (int length = 1; length <= 40; ++length) {
        for (int every = 1; every <= 9; ++every) {
            QString text;
            int lineFeeds = 0;
            for (int i = 0; i < length; ++i) {
                const bool lineFeed = (i % every == 0) != (i % 5 == 2);
                text += lineFeed ? u'\n' : u' ';
                lineFeeds += lineFeed ? 1 : 0;
            }
            const std::optional<UsirNode> file = parseRustSource(text);
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(file->endLine(), lineFeeds) << length << " every " << every;
        }
    }
    // Past the step at which the counts are summed (0x7fff steps of eight).
    const QString many = QString(8 * 0x7fff + 21, u'\n');
    EXPECT_EQ(parseRustSource(many)->endLine(), many.size());
}

// The rules attribute of a function is made once for a run of functions with
// the same rules: each function still carries its own list, also when the
// lists alternate, and a function with none carries none.
TEST(FrontEndTemplate, EachFunctionCarriesItsOwnRulesWhenTheyAlternate) {
    const QString functions[] = {
        u"fn a() { loop { if done() { break; } step(); } }"_s,
        u"fn b() { for x in y { f(x); } }"_s,
        u"fn c() { g(); }"_s,
        u"fn d() { loop { if done() { break; } step(); } }"_s,
        u"fn e() { while let Some(x) = it.next() { f(x); } }"_s,
        u"fn f() { for x in y { f(x); } }"_s,
    };
    QString file;
    std::vector<QStringList> alone;
    for (const QString& function : functions) {
        file += function + u'\n';
        const std::optional<UsirNode> tree = parseRustSource(function);
        ASSERT_TRUE(tree && tree->children().size() == 1);
        alone.push_back(tree->children()[0].normRules());
    }
    ASSERT_FALSE(alone[0].isEmpty());
    ASSERT_NE(alone[0], alone[1]);
    ASSERT_TRUE(alone[2].isEmpty());
    const std::optional<UsirNode> tree = parseRustSource(file);
    ASSERT_TRUE(tree && tree->children().size() == std::size(functions));
    for (std::size_t i = 0; i < std::size(functions); ++i) {
        EXPECT_EQ(tree->children()[i].normRules(), alone[i]) << i;
        EXPECT_EQ(tree->children()[i].attributes().has_value(), !alone[i].isEmpty()) << i;
    }
}

// The one-rule lists a thread hands out are copies: each holds its own rule
// whatever the order of asking, and a list that a parser extends (an if
// swapped after "if-noblock") changes no later list.
TEST(FrontEndTemplate, OneRuleListsAreCopiesOfTheirRule) {
    QStringList extended = singleRule(u"if-noblock");
    extended.append(u"if-neg-swap"_s);
    const std::pair<QStringView, QStringList> asked[] = {
        {u"if-noblock", {u"if-noblock"_s}},     {u"for-in→while", {u"for-in→while"_s}},
        {u"if-noblock", {u"if-noblock"_s}},     {u"while-let", {u"while-let"_s}},
        {u"for-in→while", {u"for-in→while"_s}},
    };
    for (const auto& [rule, expected] : asked)
        EXPECT_EQ(singleRule(rule), expected) << rule.toString().toStdString();
    EXPECT_EQ(extended, (QStringList{u"if-noblock"_s, u"if-neg-swap"_s}));
}

// Runs `work` on a thread with the stack the engine gives its parsers (16 MiB;
// a sanitizer build needs several times the stack of a plain one).
template <typename Work> void onParserStack(Work work) {
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(16u << 20);
    thread->start();
    thread->wait();
}

// Nesting past the bound costs the body's structure (or the file), never the
// stack and never the body's text: a body that cannot be parsed is one
// statement of its token texts, so two such bodies still compare by content.
TEST(FrontEndTemplate, DeepNestingGivesUpInsteadOfOverflowing) {
    onParserStack([] {
        const auto nested = [](const QString& open, const QString& inner, const QString& close,
                               int depth) {
            return QStringLiteral("fn deep() {\n") + open.repeated(depth) + inner +
                   close.repeated(depth) + QStringLiteral("\n}\nfn next() {}\n");
        };
        struct Case {
            const char* name;
            QString text;
            bool parsed; // else kept as one statement of its text
        };
        const int over = kMaxNestingDepth + 50;
        const Case cases[] = {
            {"blocks within the bound", nested(u"{"_s, u"x();"_s, u"}"_s, kMaxNestingDepth - 10),
             true},
            {"blocks past the bound", nested(u"{"_s, u"x();"_s, u"}"_s, over), false},
            {"ifs past the bound", nested(u"if a {"_s, u"x();"_s, u"}"_s, over), false},
            {"else-if chain past the bound",
             u"fn deep() { if a {} "_s + u"else if a {} "_s.repeated(over) +
                 u"x(); }\nfn next() {}"_s,
             false},
            {"negation run past the bound",
             u"fn deep() { if "_s + u"!"_s.repeated(over) + u"a { x(); } }\nfn next() {}"_s, false},
        };
        const auto functionOf = [](const QString& text) {
            const std::optional<UsirNode> tree = parseRustSource(text);
            return tree && tree->children().size() == 2 ? std::optional(tree->children()[0])
                                                        : std::nullopt;
        };
        for (const Case& c : cases) {
            const std::optional<UsirNode> function = functionOf(c.text);
            ASSERT_TRUE(function) << c.name;
            // name, residue and signature, then the body
            ASSERT_GT(function->children().size(), 3u) << c.name;
            const UsirNode& first = function->children()[3];
            if (!c.parsed) {
                EXPECT_EQ(function->children().size(), 4u) << c.name;
                EXPECT_EQ(first.kind(), u"usir.expr") << c.name;
                EXPECT_EQ(first.endLine(), function->endLine()) << c.name; // the closing line
                EXPECT_TRUE(first.value() && first.value()->contains(u"x ( ) ;"_s)) << c.name;
            } else {
                EXPECT_EQ(first.kind(), u"usir.block") << c.name;
            }
            // One token changed deep inside: the files differ.
            QString changed = c.text;
            changed.replace(u"x();"_s, u"y();"_s);
            const std::optional<UsirNode> other = functionOf(changed);
            ASSERT_TRUE(other) << c.name;
            EXPECT_NE(function->structuralHash(), other->structuralHash()) << c.name;
        }
        // Modules nest through their own parsers and are bounded the same way;
        // the items past the bound are the module's text.
        const auto modules = [over](const QString& inner) {
            return u"mod m { "_s.repeated(over) + inner + u"}"_s.repeated(over);
        };
        const std::optional<UsirNode> left = parseRustSource(modules(u"fn a() {}"_s));
        const std::optional<UsirNode> right = parseRustSource(modules(u"fn b() {}"_s));
        ASSERT_TRUE(left && right);
        EXPECT_NE(left->structuralHash(), right->structuralHash());
    });
}

// Tokens at the top level that belong to no declaration: on a line that a
// declaration's node covers they are part of that declaration (the line diff
// of the gaps never compares such a line); on lines of their own they stay out
// of the tree, and the gap line diff compares them.
TEST(FrontEndTemplate, LooseTopLevelTokensOnADeclarationsLineReachItsHash) {
    struct Case {
        const char* name;
        const char16_t* language;
        const char16_t* left;
        const char16_t* right;
        bool equal;
    };
    const Case cases[] = {
        {"a call before a function, JavaScript", u"javascript", u"foo(1); function g() {}",
         u"foo(2); function g() {}", false},
        {"a call before a function, TypeScript", u"typescript", u"foo(1); function g() {}",
         u"foo(2); function g() {}", false},
        {"a call after a function's last line", u"javascript",
         u"function g() {\n} foo(1);\nfunction h() {}",
         u"function g() {\n} foo(2);\nfunction h() {}", false},
        {"a call removed from a function's line", u"javascript", u"foo(1); function g() {}",
         u"function g() {}", false},
        {"a macro invocation before an item, Rust", u"rust", u"m!(1); fn g() {}",
         u"m!(2); fn g() {}", false},
        {"a macro invocation inside a module, Rust", u"rust", u"mod m { m!(1); fn g() {} }",
         u"mod m { m!(2); fn g() {} }", false},
        {"a call on its own line stays for the gap diff", u"javascript",
         u"foo(1);\nfunction g() {}", u"foo(2);\nfunction g() {}", true},
        {"a macro on its own line stays for the gap diff", u"rust", u"fn g() {}\nm!(1);",
         u"fn g() {}\nm!(2);", true},
    };
    for (const Case& c : cases) {
        const QString language = QString::fromUtf16(c.language);
        const std::optional<UsirNode> left =
            parseWithFrontEnd(language, QString::fromUtf16(c.left));
        const std::optional<UsirNode> right =
            parseWithFrontEnd(language, QString::fromUtf16(c.right));
        ASSERT_TRUE(left && right) << c.name;
        EXPECT_EQ(left->structuralHash() == right->structuralHash(), c.equal) << c.name;
    }

    // A declaration that fails is no declaration: its text on the next one's
    // line joins that one's residue.
    const std::optional<DeclList> decls =
        parseDeclarations(failingFrontEnd(), u"bad x fn g() {}\n"_s + functions(20, 0));
    ASSERT_TRUE(decls);
    ASSERT_FALSE(decls->empty());
    EXPECT_EQ(decls->front()->residue, u"bad x fn g ( ) { }"_s);
}

// The same statements regrouped across levels (both inside a condition, or one
// before it) are different programs in every language.
TEST(FrontEndTemplate, StatementsMovedIntoAConditionInsideALoopDiffer) {
    struct Case {
        const char16_t* language;
        const char16_t* left;
        const char16_t* right;
    };
    const Case cases[] = {
        {u"c", u"void f(void) { while (n) { if (p) { x(); y(); } } }",
         u"void f(void) { while (n) { x(); if (p) { y(); } } }"},
        {u"javascript", u"function f() { while (n) { if (p) { x(); y(); } } }",
         u"function f() { while (n) { x(); if (p) { y(); } } }"},
        {u"go",
         u"package p\nfunc f() {\n\tfor n {\n\t\tif p {\n\t\t\tx()\n\t\t\ty()\n\t\t}\n\t}\n}\n",
         u"package p\nfunc f() {\n\tfor n {\n\t\tx()\n\t\tif p {\n\t\t\ty()\n\t\t}\n\t}\n}\n"},
        {u"java", u"class A { void f() { while (n) { if (p) { x(); y(); } } } }",
         u"class A { void f() { while (n) { x(); if (p) { y(); } } } }"},
        {u"rust", u"fn f() { while n { if p { x(); y(); } } }",
         u"fn f() { while n { x(); if p { y(); } } }"},
        {u"python", u"def f():\n    while n:\n        if p:\n            x()\n            y()\n",
         u"def f():\n    while n:\n        x()\n        if p:\n            y()\n"},
    };
    for (const Case& c : cases) {
        const QString language = QString::fromUtf16(c.language);
        const std::optional<UsirNode> left =
            parseWithFrontEnd(language, QString::fromUtf16(c.left));
        const std::optional<UsirNode> right =
            parseWithFrontEnd(language, QString::fromUtf16(c.right));
        ASSERT_TRUE(left && right) << language.toStdString();
        ASSERT_FALSE(left->children().empty()) << language.toStdString();
        EXPECT_NE(left->structuralHash(), right->structuralHash()) << language.toStdString();
    }
}

TEST(FrontEndTemplate, ALongGuardChainGivesNoTree) {
    // Every guard nests the rest of the body one level deeper.
    const QString text =
        u"fn f() {\n"_s + u"if !a { return; }\n"_s.repeated(kMaxNestingDepth + 5) + u"x();\n}\n"_s;
    EXPECT_FALSE(parseRustSource(text));
    EXPECT_TRUE(
        parseRustSource(u"fn f() {\n"_s + u"if !a { return; }\n"_s.repeated(50) + u"x();\n}\n"_s));
}

TEST(FrontEndDispatch, ReachesRustAndNothingOutsideTheSemanticLanguages) {
    EXPECT_TRUE(parseWithFrontEnd(u"rust"_s, u"fn f() {}"_s));
    EXPECT_TRUE(hasFrontEnd(u"rust"_s));
    for (const QString& other : {u"kotlin"_s, u"ruby"_s, u"Rust"_s, QString()}) {
        EXPECT_FALSE(parseWithFrontEnd(other, u"fn f() {}"_s)) << other.toStdString();
        EXPECT_FALSE(hasFrontEnd(other));
    }
}

// ---- Equivalence rules of the shared passes, in every language that has them:
// for each rule the pair it must call equal and the near misses it must not
// (an else where none may stand, an extra statement, another condition, a
// returned value, brackets around a "?", a break that is no plain break).

struct RuleRow {
    const char* rule; // recorded on the left side of an equal pair; nullptr for a near miss
    const char* languages;
    const char16_t* left; // function bodies
    const char16_t* right;
    bool equal;
};

// A body inside one function of the language.
QString functionAround(const QString& language, const QString& body) {
    if (language == u"python") {
        QString indented;
        for (const QString& line : body.split(u'\n'))
            indented += u"    "_s + line + u'\n';
        return u"def f():\n"_s + indented;
    }
    if (language == u"rust")
        return u"fn f() {\n"_s + body + u"\n}\n"_s;
    if (language == u"go")
        return u"package p\n\nfunc f() {\n"_s + body + u"\n}\n"_s;
    if (language == u"java")
        return u"class A {\nvoid f() {\n"_s + body + u"\n}\n}\n"_s;
    if (language == u"javascript" || language == u"typescript")
        return u"function f() {\n"_s + body + u"\n}\n"_s;
    return u"void f() {\n"_s + body + u"\n}\n"_s;
}

const UsirNode* firstFunction(const UsirNode& node) {
    if (node.kind() == u"usir.function")
        return &node;
    for (const UsirNode& child : node.children()) {
        if (const UsirNode* found = firstFunction(child))
            return found;
    }
    return nullptr;
}

bool hasStatements(const UsirNode& function) {
    return std::any_of(function.children().begin(), function.children().end(),
                       [](const UsirNode& c) {
                           return c.kind() == u"usir.if" || c.kind() == u"usir.while" ||
                                  c.kind() == u"usir.return" || c.kind() == u"usir.block" ||
                                  c.kind() == u"usir.expr";
                       });
}

void expectRuleRows(std::span<const RuleRow> rows) {
    for (const RuleRow& row : rows) {
        for (const QString& language : QString::fromLatin1(row.languages).split(u' ')) {
            const std::string name = language.toStdString() + ": " +
                                     QString::fromUtf16(row.left).toStdString() + "  vs  " +
                                     QString::fromUtf16(row.right).toStdString();
            const std::optional<UsirNode> left =
                parseWithFrontEnd(language, functionAround(language, QString::fromUtf16(row.left)));
            const std::optional<UsirNode> right = parseWithFrontEnd(
                language, functionAround(language, QString::fromUtf16(row.right)));
            ASSERT_TRUE(left && right) << name;
            const UsirNode* leftFunction = firstFunction(*left);
            const UsirNode* rightFunction = firstFunction(*right);
            ASSERT_TRUE(leftFunction && rightFunction) << name;
            // A body that did not parse into statements proves nothing.
            EXPECT_TRUE(hasStatements(*leftFunction) && hasStatements(*rightFunction)) << name;
            EXPECT_EQ(left->structuralHash() == right->structuralHash(), row.equal) << name;
            if (row.rule) {
                EXPECT_TRUE(leftFunction->normRules().contains(QString::fromUtf8(row.rule)))
                    << name << " records no " << row.rule;
            }
        }
    }
}

constexpr const char* kGuardLanguages = "c cpp java javascript typescript";
constexpr const char* kBraceLanguages = "c cpp java javascript typescript dart";

TEST(EquivalenceRules, GuardClause) {
    const RuleRow rows[] = {
        {"guard-clause", kGuardLanguages, u"if (!ok) { return; } a(); b();",
         u"if (ok) { a(); b(); }", true},
        {"guard-clause", kGuardLanguages, u"if (!ok) return; a(); b();", u"if (ok) { a(); b(); }",
         true},
        {nullptr, kGuardLanguages, u"if (!ok) { return; } else { c(); } a(); b();",
         u"if (ok) { a(); b(); }", false},
        {nullptr, kGuardLanguages, u"if (!ok) { log(); return; } a(); b();",
         u"if (ok) { a(); b(); }", false},
        {nullptr, kGuardLanguages, u"if (!ok) { return; } a(); b();", u"if (ko) { a(); b(); }",
         false},
        {nullptr, kGuardLanguages, u"if (ok) { return; } a(); b();", u"if (!ok) { a(); b(); }",
         false},
        // The guard's value is part of what the function does.
        {nullptr, kGuardLanguages, u"if (!ok) { return 1; } a(); b();", u"if (ok) { a(); b(); }",
         false},
        {nullptr, kGuardLanguages, u"if (!ok) { return 1; } a(); b();",
         u"if (!ok) { return 2; } a(); b();", false},
        {"guard-clause", "c cpp java", u"if (!p) { return 1; } a(); return 0;",
         u"if (p) { a(); return 0; } else { return 1; }", true},
        // Inside a loop the return leaves the function, not the loop.
        {nullptr, kGuardLanguages, u"while (n) { if (!ok) { return; } a(); }",
         u"while (n) { if (ok) { a(); } }", false},
        // Dart has no guard clause.
        {nullptr, "dart", u"if (!ok) { return; } a(); b();", u"if (ok) { a(); b(); }", false},
        {"guard-clause", "rust", u"if !ok { return; } a(); b();", u"if ok { a(); b(); }", true},
        {nullptr, "rust", u"if !ok { return; } else { c(); } a(); b();", u"if ok { a(); b(); }",
         false},
        {nullptr, "rust", u"if !ok { log(); return; } a(); b();", u"if ok { a(); b(); }", false},
        {nullptr, "rust", u"if !ok { return; } a(); b();", u"if ko { a(); b(); }", false},
        {nullptr, "rust", u"if !ok { return 1; } a(); b();", u"if !ok { return 2; } a(); b();",
         false},
        {nullptr, "rust", u"loop { if !ok { return; } a(); }", u"loop { if ok { a(); } }", false},
        {"guard-clause", "go", u"if !ok { return }\na()\nb()", u"if ok {\na()\nb()\n}", true},
        {nullptr, "go", u"if !ok { return } else { c() }\na()\nb()", u"if ok {\na()\nb()\n}",
         false},
        {nullptr, "go", u"if !ok { log(); return }\na()\nb()", u"if ok {\na()\nb()\n}", false},
        {nullptr, "go", u"if !ok { return }\na()\nb()", u"if ko {\na()\nb()\n}", false},
        {nullptr, "go", u"if !ok { return 1 }\na()\nb()", u"if !ok { return 2 }\na()\nb()", false},
        {"guard-clause", "python", u"if not ok:\n    return\na()\nb()", u"if ok:\n    a()\n    b()",
         true},
        {nullptr, "python", u"if not ok:\n    return\nelse:\n    c()\na()\nb()",
         u"if ok:\n    a()\n    b()", false},
        {nullptr, "python", u"if not ok:\n    log()\n    return\na()\nb()",
         u"if ok:\n    a()\n    b()", false},
        {nullptr, "python", u"if not ok:\n    return\na()\nb()", u"if ko:\n    a()\n    b()",
         false},
        {nullptr, "python", u"if not ok:\n    return 1\na()\nb()",
         u"if not ok:\n    return 2\na()\nb()", false},
        {nullptr, "python", u"for x in xs:\n    if not ok:\n        return\n    a()",
         u"for x in xs:\n    if ok:\n        a()", false},
    };
    expectRuleRows(rows);
}

TEST(EquivalenceRules, NegatedIfSwap) {
    const RuleRow rows[] = {
        {"if-neg-swap", kBraceLanguages, u"if (!done) { a(); } else { b(); }",
         u"if (done) { b(); } else { a(); }", true},
        {"if-neg-swap", kBraceLanguages, u"if (!done) { a(); }", u"if (done) { } else { a(); }",
         true},
        {nullptr, kBraceLanguages, u"if (!done) { a(); } else { b(); }",
         u"if (done) { a(); } else { b(); }", false},
        {nullptr, kBraceLanguages, u"if (!done) { a(); } else { b(); }",
         u"if (dome) { b(); } else { a(); }", false},
        {nullptr, kBraceLanguages, u"if (x != y) { a(); } else { b(); }",
         u"if (x == y) { b(); } else { a(); }", false},
        {"if-neg-swap", "rust go", u"if !done { a(); } else { b(); }",
         u"if done { b(); } else { a(); }", true},
        {nullptr, "rust go", u"if !done { a(); } else { b(); }", u"if done { a(); } else { b(); }",
         false},
        {"if-neg-swap", "python", u"if not done:\n    a()\nelse:\n    b()",
         u"if done:\n    b()\nelse:\n    a()", true},
        {nullptr, "python", u"if not done:\n    a()\nelse:\n    b()",
         u"if done:\n    a()\nelse:\n    b()", false},
    };
    expectRuleRows(rows);
}

TEST(EquivalenceRules, ReturnIfFoldAndTernary) {
    const RuleRow rows[] = {
        {"return-if-fold", kBraceLanguages, u"if (c) { return a; } else { return b; }",
         u"return c ? a : b;", true},
        {"return-if-fold", kBraceLanguages, u"if (!c) { return a; } else { return b; }",
         u"return c ? b : a;", true},
        {nullptr, kBraceLanguages, u"if (c) { return a; } else { return b; }", u"return c ? b : a;",
         false},
        {nullptr, kBraceLanguages, u"if (c) { return a; } else { return b; }", u"return d ? a : b;",
         false},
        {nullptr, kBraceLanguages, u"if (c) { return a; } else { log(); return b; }",
         u"return c ? a : b;", false},
        {nullptr, kBraceLanguages, u"if (c) { return a; } else { return b; } done();",
         u"return c ? a : b; done();", false},
        // The fold's parts are those of a written conditional, nested ones too.
        {"ternary→if", kBraceLanguages, u"return a ? b : c ? d : e;",
         u"if (a) { return b; } else { return c ? d : e; }", true},
        {nullptr, kBraceLanguages, u"return (a ? b : c) ? d : e;", u"return a ? b : c ? d : e;",
         false},
        {nullptr, kBraceLanguages, u"return (a ? b : c);",
         u"if (a) { return b; } else { return c; }", false},
        {"return-if-fold", "python", u"if c:\n    return a\nelse:\n    return b",
         u"return a if c else b", true},
        {nullptr, "python", u"if c:\n    return a\nelse:\n    return b", u"return b if c else a",
         false},
        {nullptr, "python", u"if c:\n    return a\nelse:\n    log()\n    return b",
         u"return a if c else b", false},
        {"ternary→if", "python", u"return a if c else b if d else e",
         u"if c:\n    return a\nelse:\n    return b if d else e", true},
        {nullptr, "python", u"return (a if c else b) if d else e",
         u"return a if c else b if d else e", false},
    };
    expectRuleRows(rows);
}

TEST(EquivalenceRules, LoopsThatBreakAtTheirHead) {
    const RuleRow rows[] = {
        {"while-true-break", "javascript typescript", u"while (true) { if (done) break; step(); }",
         u"while (!done) { step(); }", true},
        {"while-true-break", "javascript typescript",
         u"while (true) { if (!more) { break; } step(); }", u"while (more) { step(); }", true},
        {nullptr, "javascript typescript", u"while (true) { if (done) { breakpoint(); } step(); }",
         u"while (!done) { step(); }", false},
        {nullptr, "javascript typescript",
         u"while (true) { if (done) break; else tick(); step(); }", u"while (!done) { step(); }",
         false},
        {nullptr, "javascript typescript", u"while (true) { if (done) { log(); break; } step(); }",
         u"while (!done) { step(); }", false},
        {nullptr, "javascript typescript", u"while (true) { if (done) break; step(); }",
         u"while (!dome) { step(); }", false},
        {nullptr, "javascript typescript", u"while (true) { step(); if (done) break; }",
         u"while (!done) { step(); }", false},
        {nullptr, "javascript typescript", u"while (x) { if (done) break; step(); }",
         u"while (!done) { step(); }", false},
        {nullptr, "javascript typescript",
         u"outer: while (true) { if (done) break outer; step(); }",
         u"outer: while (!done) { step(); }", false},
        // No loop rewrite in these languages.
        {nullptr, "c cpp java dart", u"while (true) { if (done) break; step(); }",
         u"while (!done) { step(); }", false},
        {"loop-break→while", "rust", u"loop { if done { break; } step(); }",
         u"while !done { step(); }", true},
        {"loop-break→while", "rust", u"loop { if done { break } step(); }",
         u"while !done { step(); }", true},
        {"loop-break→while", "rust", u"loop { if !more { break; } step(); }",
         u"while more { step(); }", true},
        {nullptr, "rust", u"loop { if done { breakpoint(); } step(); }", u"while !done { step(); }",
         false},
        {nullptr, "rust", u"loop { if done { break 5; } step(); }", u"while !done { step(); }",
         false},
        {nullptr, "rust", u"loop { if done { break; } else { tick(); } step(); }",
         u"while !done { step(); }", false},
        {nullptr, "rust", u"loop { if done { log(); break; } step(); }", u"while !done { step(); }",
         false},
        {nullptr, "rust", u"loop { if done { break; } step(); }", u"while !dome { step(); }",
         false},
        {nullptr, "rust", u"loop { step(); if done { break; } }", u"while !done { step(); }",
         false},
        {nullptr, "rust", u"while true { if done { break; } step(); }", u"while !done { step(); }",
         false},
        {"while-true-break", "python", u"while True:\n    if done:\n        break\n    step()",
         u"while not done:\n    step()", true},
        {nullptr, "python", u"while True:\n    if done:\n        breakpoint()\n    step()",
         u"while not done:\n    step()", false},
        {nullptr, "python",
         u"while True:\n    if done:\n        break\n    else:\n        tick()\n    step()",
         u"while not done:\n    step()", false},
        {nullptr, "python", u"while True:\n    if done:\n        log()\n        break\n    step()",
         u"while not done:\n    step()", false},
        {nullptr, "python", u"while True:\n    if done:\n        break\n    step()",
         u"while not dome:\n    step()", false},
    };
    expectRuleRows(rows);
}

// A chain «a ? b : a ? b : ...» nests one conditional per link: within the
// bound it lowers to nested ifs; past it, it costs its body, never the file or
// the stack.
TEST(EquivalenceRules, ALongConditionalChainCostsItsBodyOnly) {
    const auto chain = [](int links) {
        return u"int f(void) {\n  return "_s + u"a ? b : "_s.repeated(links) +
               u"c;\n}\nint g(void) { return 1; }\n"_s;
    };
    const auto depth = [](const UsirNode& function) {
        int levels = 0;
        const UsirNode* node = &function.children().back(); // the return
        while (!node->children().empty() && node->children().back().kind() == u"usir.if") {
            node = &node->children().back();
            ++levels;
        }
        return levels;
    };
    const std::optional<UsirNode> within = parseWithFrontEnd(u"c"_s, chain(kMaxNestingDepth - 10));
    ASSERT_TRUE(within);
    ASSERT_EQ(within->children().size(), 2u);
    EXPECT_EQ(depth(within->children()[0]), kMaxNestingDepth - 10);
    const std::optional<UsirNode> past = parseWithFrontEnd(u"c"_s, chain(kMaxNestingDepth + 10));
    ASSERT_TRUE(past);
    ASSERT_EQ(past->children().size(), 2u);
    EXPECT_EQ(past->children()[1].kind(), u"usir.function");
}

// The finder splits at the first top-level "?" and the ":" that pairs with it;
// brackets of every kind hide what they hold.
TEST(EquivalenceRules, ConditionalFinderRespectsBrackets) {
    struct Case {
        const char16_t* text;
        const char16_t* parts; // condition | then | else, or empty for no conditional
    };
    const Case cases[] = {
        {u"a ? b : c", u"a | b | c"},
        {u"f ( a ? b : c ) ? d : e", u"f ( a ? b : c ) | d | e"},
        {u"x [ a ? b : c ]", u""},
        {u"{ a ? b : c }", u""},
        {u"( a ? b : c )", u""},
        {u"a ? b ? c : d : e", u"a | b ? c : d | e"},
        {u"a ? b : c ? d : e", u"a | b | c ? d : e"},
        {u"! a ? b : c", u"! a | b | c"},
        {u"a ) ? b : c", u""},
    };
    for (const Case& row : cases) {
        const QString text = QString::fromUtf16(row.text);
        SourceParser parser(c::cFrontEnd(), c::tokenizeC(text));
        const int count = static_cast<int>(parser.tokens().size()) - 1; // before eof
        const ParsedExpr e = makeConditionalExpr(parser, 0, count, 1, 1);
        const QString parts = e.isConditional() ? e.condition->text + u" | "_s + e.thenPart->text +
                                                      u" | "_s + e.elsePart->text
                                                : QString();
        EXPECT_EQ(parts, QString::fromUtf16(row.parts)) << text.toStdString();
        EXPECT_EQ(e.text, text) << text.toStdString();
        // A conditional keeps no negated operand: its "!" is the condition's.
        if (e.isConditional()) {
            EXPECT_FALSE(e.negated) << text.toStdString();
        }
    }
}

// Every kind prints its own member name: the kinds the languages added at the
// end of the list need their names too.
TEST(TokKindNames, EveryKindPrintsItsMemberName) {
    const std::pair<TokKind, const char*> cases[] = {
        {TokKind::arrow, "arrow"},     {TokKind::string, "string"},     {TokKind::at, "at"},
        {TokKind::newline, "newline"}, {TokKind::indent, "indent"},     {TokKind::dedent, "dedent"},
        {TokKind::regex, "regex"},     {TokKind::lifetime, "lifetime"},
    };
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(toString(kind), QStringLiteral("_TokKind.") + QLatin1String(name));
}

} // namespace
} // namespace kestrany::frontends
