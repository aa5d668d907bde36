#include "frontends/front_end.h"
#include "frontends/front_ends.h"
#include "frontends/rust/rust_front_end.h"
#include "tree_dump.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>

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

TEST(FrontEndTemplate, NegationMarksTheWholeRest) {
    const SourceParser parser(rustFrontEnd(), tokenizeRust(QStringLiteral("! a && b")));
    const ParsedExpr e = makeExpr(parser, 0, 4, 1, 1);
    EXPECT_EQ(e.text, QStringLiteral("! a && b"));
    ASSERT_TRUE(e.negated);
    EXPECT_EQ(e.negated->text, QStringLiteral("a && b"));
    EXPECT_FALSE(e.negated->negated);
    EXPECT_EQ(makeExpr(parser, 2, 2, 1, 1).text, QString());
}

TEST(FrontEndTemplate, NormalisesExpressionWhiteSpace) {
    EXPECT_EQ(normalizeExprText(QStringLiteral("\t a \n\r b  c\f")), QStringLiteral("a b c"));
    EXPECT_EQ(normalizeExprText(QStringLiteral("a\u00a0b")), QStringLiteral("a\u00a0b"));
}

// Runs `work` on a thread with the stack the engine gives its parsers (16 MiB;
// a sanitizer build needs several times the stack of a plain one).
template <typename Work> void onParserStack(Work work) {
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(16u << 20);
    thread->start();
    thread->wait();
}

// Nesting past the bound costs the body (or the file), never the stack.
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
            bool bodyKept;
        };
        const int over = kMaxNestingDepth + 50;
        const Case cases[] = {
            {"blocks within the bound", nested(u"{"_s, u"x();"_s, u"}"_s, kMaxNestingDepth - 10),
             true},
            {"blocks past the bound", nested(u"{"_s, u"x();"_s, u"}"_s, over), false},
            {"ifs past the bound", nested(u"if a {"_s, u"x();"_s, u"}"_s, over), false},
            {"else-if chain past the bound",
             u"fn deep() { if a {} "_s + u"else if a {} "_s.repeated(over) + u"}\nfn next() {}"_s,
             false},
            {"negation run past the bound",
             u"fn deep() { if "_s + u"!"_s.repeated(over) + u"a { } }\nfn next() {}"_s, false},
        };
        for (const Case& c : cases) {
            const std::optional<UsirNode> tree = parseRustSource(c.text);
            ASSERT_TRUE(tree) << c.name;
            ASSERT_EQ(tree->children().size(), 2u) << c.name;
            // name, residue and signature, then the body
            EXPECT_EQ(tree->children()[0].children().size() > 3, c.bodyKept) << c.name;
        }
        // Modules nest through their own parsers and are bounded the same way.
        const QString modules = u"mod m { "_s.repeated(over) + u"}"_s.repeated(over);
        EXPECT_TRUE(parseRustSource(modules));
    });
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

} // namespace
} // namespace kestrany::frontends
