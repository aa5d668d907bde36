/*
 * Runs tree-sitter queries over small C sources and checks which pieces of text come out under
 * which highlight class. Most tests go through textsOfClass, which compiles a query against the C
 * grammar, highlights the code with it and lets collect walk the resulting tree for one class. The
 * deep nesting and compile failure tests call HighlightQuery::compile themselves, as they need the
 * whole flattened tree or the error text. Expected lists follow document order, so a changed
 * source string may mean reordering them.
 */
#include "text/syntax/highlight_query.h"

#include "syntax_test_support.h"

#include <gtest/gtest.h>

extern "C" const TSLanguage* tree_sitter_c(void);

namespace kestrany {
namespace {

using namespace Qt::Literals::StringLiterals;

// The texts of the nodes of one class, in document order (nested ones too).
void collect(const QList<HighlightNode>& nodes, const QString& className, QStringList& out) {
    for (const HighlightNode& node : nodes) {
        // The text is put together from the flattened pieces of the node's children, so a node
        // that holds nested nodes still gives its whole source text.
        if (node.className == className) {
            QList<ColouredPiece> pieces;
            flattenHighlightTree(node.children, pieces, std::nullopt, true);
            QString text;
            for (const ColouredPiece& piece : pieces)
                text += piece.text;
            out.append(text);
        }
        // Matched nodes are descended into as well, after the append, so an outer node of the
        // class comes before those inside it.
        collect(node.children, className, out);
    }
}

QStringList textsOfClass(const char* query, const QString& code, const char16_t* className) {
    QString error;
    const auto compiled =
        syntax::HighlightQuery::compile(tree_sitter_c(), query, std::strlen(query), &error);
    // The failure has to be recorded here: some cases expect an empty list, and the bare return
    // would satisfy them. ASSERT macros are no option in a function that returns a value.
    if (!compiled) {
        ADD_FAILURE() << "query did not compile: " << error.toStdString();
        return {};
    }
    const auto nodes = syntax::highlightWithQuery(code, *compiled);
    if (!nodes) {
        ADD_FAILURE() << "no parse";
        return {};
    }
    QStringList texts;
    collect(*nodes, QString::fromUtf16(className), texts);
    return texts;
}

struct PredicateCase {
    const char* name;
    const char* query;
    QStringList expected; // identifiers captured as keyword
};

TEST(HighlightQueryTest, TextPredicatesFilterMatches) {
    // The identifiers are foo, bar, Baz, foo, qux, qux in this order, and the expected lists are
    // taken from it with repeats kept. Only the third declarator has a value equal to its own
    // name, which is what the two-capture cases tell apart.
    const QString code = QStringLiteral("int foo = bar; int Baz = foo; int qux = qux;");
    const PredicateCase cases[] = {
        {"eq? with a string",
         R"(((identifier) @keyword (#eq? @keyword "foo")))",
         {u"foo"_s, u"foo"_s}},
        {"not-eq? with a string",
         R"(((identifier) @keyword (#not-eq? @keyword "foo")))",
         {u"bar"_s, u"Baz"_s, u"qux"_s, u"qux"_s}},
        {"eq? between two captures",
         R"((init_declarator declarator: (identifier) @keyword value: (identifier) @_value (#eq? @keyword @_value)))",
         {u"qux"_s}},
        {"not-eq? between two captures",
         R"((init_declarator declarator: (identifier) @keyword value: (identifier) @_value (#not-eq? @keyword @_value)))",
         {u"foo"_s, u"Baz"_s}},
        {"match? searches anywhere in the text",
         R"(((identifier) @keyword (#match? @keyword "a")))",
         {u"bar"_s, u"Baz"_s}},
        {"match? with anchors and classes",
         R"(((identifier) @keyword (#match? @keyword "^[A-Z][a-z]+$")))",
         {u"Baz"_s}},
        {"not-match?", R"(((identifier) @keyword (#not-match? @keyword "^[a-z]")))", {u"Baz"_s}},
        {"any-of?",
         R"(((identifier) @keyword (#any-of? @keyword "bar" "qux" "nothing")))",
         {u"bar"_s, u"qux"_s, u"qux"_s}},
        {"not-any-of?",
         R"(((identifier) @keyword (#not-any-of? @keyword "bar" "qux")))",
         {u"foo"_s, u"Baz"_s, u"foo"_s}},
        {"every predicate must hold",
         R"(((identifier) @keyword (#match? @keyword "o") (#not-eq? @keyword "foo")))",
         {}},
        {"is-not? local holds, is? local does not",
         "((identifier) @keyword (#is-not? local) (#eq? @keyword \"bar\"))\n"
         "((identifier) @keyword (#is? local))",
         {u"bar"_s}},
        {"directives do not filter",
         R"(((identifier) @keyword (#set! priority 105) (#eq? @keyword "Baz")))",
         {u"Baz"_s}},
        {"an invalid regular expression matches nothing",
         R"(((identifier) @keyword (#match? @keyword "(")))",
         {}},
    };
    for (const PredicateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textsOfClass(c.query, code, u"keyword"), c.expected);
    }
}

// The first body captures a and b under one name, so it fails #eq? "a" but passes #any-eq? "b";
// the second captures a twice and does the reverse. The keyword is the whole body, hence the
// braces in the expected text.
TEST(HighlightQueryTest, QuantifiedCapturesNeedAllNodesOrWithAnyOneNode) {
    const QString code = QStringLiteral("void f(void) { a; b; }\nvoid g(void) { a; a; }");
    const char* all =
        R"((compound_statement (expression_statement (identifier) @_id)+ (#eq? @_id "a")) @keyword)";
    const char* any =
        R"((compound_statement (expression_statement (identifier) @_id)+ (#any-eq? @_id "b")) @keyword)";
    EXPECT_EQ(textsOfClass(all, code, u"keyword"), QStringList{QStringLiteral("{ a; a; }")});
    EXPECT_EQ(textsOfClass(any, code, u"keyword"), QStringList{QStringLiteral("{ a; b; }")});
}

TEST(HighlightQueryTest, TheLastMatchingPatternWinsForARange) {
    const QString code = QStringLiteral("int a = b;");
    const char* stringLast = "(identifier) @keyword\n(identifier) @string\n";
    EXPECT_EQ(textsOfClass(stringLast, code, u"string"), (QStringList{u"a"_s, u"b"_s}));
    // The losing class must be gone from the range, not left as a second node around or inside the
    // winner.
    EXPECT_TRUE(textsOfClass(stringLast, code, u"keyword").isEmpty());

    const char* keywordLast = "(identifier) @string\n(identifier) @keyword\n";
    EXPECT_EQ(textsOfClass(keywordLast, code, u"keyword"), (QStringList{u"a"_s, u"b"_s}));

    // A later, narrower pattern overrides only where it matches.
    const char* narrower = "(identifier) @keyword\n((identifier) @string (#eq? @string \"b\"))\n";
    // Both patterns match b but only the first matches a, so the result splits into a as keyword
    // and b as string.
    EXPECT_EQ(textsOfClass(narrower, code, u"keyword"), QStringList{u"a"_s});
    EXPECT_EQ(textsOfClass(narrower, code, u"string"), QStringList{u"b"_s});

    // A later pattern whose predicate fails does not take the range.
    const char* failing = "(identifier) @keyword\n((identifier) @string (#eq? @string \"zzz\"))\n";
    EXPECT_EQ(textsOfClass(failing, code, u"keyword"), (QStringList{u"a"_s, u"b"_s}));
}

TEST(HighlightQueryTest, CapturesNestAndMarkersMakeNoNode) {
    const QString code = QStringLiteral("int a = (b);");
    // The declaration holds the identifier node; a spell mark on the same
    // range as a class does not take the range from it.
    const char* query = "(declaration) @type\n(identifier) @string\n(identifier) @spell\n";
    // The declaration's text comes back whole although the identifiers in it are nodes of their
    // own.
    EXPECT_EQ(textsOfClass(query, code, u"type"), QStringList{u"int a = (b);"_s});
    EXPECT_EQ(textsOfClass(query, code, u"string"), (QStringList{u"a"_s, u"b"_s}));
}

TEST(HighlightQueryTest, DeepNestingStaysWithinTheDepthLimit) {
    // Every parenthesised expression is a capture; far deeper than any real code.
    QString code = QStringLiteral("int x = ");
    const int depth = 5000;
    // The parentheses balance, so the initialiser is 5000 parenthesised expressions, one inside
    // the other, around a single digit.
    code += QString(depth, u'(') + u'1' + QString(depth, u')') + u';';
    const char* query = "(parenthesized_expression) @string\n";
    QString error;
    const auto compiled =
        syntax::HighlightQuery::compile(tree_sitter_c(), query, std::strlen(query), &error);
    ASSERT_TRUE(compiled) << error.toStdString();
    const auto nodes = syntax::highlightWithQuery(code, *compiled);
    ASSERT_TRUE(nodes.has_value());
    QList<ColouredPiece> pieces;
    flattenHighlightTree(*nodes, pieces, std::nullopt, true);
    QString joined;
    for (const ColouredPiece& piece : pieces)
        joined += piece.text;
    // Compares the text and not the number of nodes: whatever becomes of the deepest captures, no
    // character may be lost or repeated.
    EXPECT_EQ(joined, code);
}

TEST(HighlightQueryTest, AQueryThatDoesNotFitTheGrammarFailsToCompile) {
    QString error;
    const char* query = "(no_such_node) @keyword\n";
    EXPECT_EQ(syntax::HighlightQuery::compile(tree_sitter_c(), query, std::strlen(query), &error),
              nullptr);
    EXPECT_FALSE(error.isEmpty());
    const char* broken = "((identifier) @keyword";
    // Here the query itself is malformed, with a parenthesis left open. The error argument is left
    // out, so compile has to fail without a place for its message.
    EXPECT_EQ(syntax::HighlightQuery::compile(tree_sitter_c(), broken, std::strlen(broken)),
              nullptr);
}

} // namespace
} // namespace kestrany
