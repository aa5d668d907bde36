/*
 * Runs the highlighter on a small source for each grammar and checks the colour of one token in
 * it. A second test compares the sampled languages with grammarTable, so a grammar added there
 * without a sample fails. The last two tests cover languages that build on another one's query,
 * with tokens from both the inherited and the own part. All colouring goes through highlightLines
 * with the dark colours, and colourOfToken and joinedLines from the support header read the
 * result.
 */
#include "text/syntax/grammar_table.h"

#include "syntax_test_support.h"

#include <gtest/gtest.h>

#include <QSet>

namespace kestrany {
namespace {

using testing::colourOfToken;
using testing::joinedLines;

struct GrammarSample {
    const char16_t* language;
    const char16_t* code;      // lines separated by \n
    const char16_t* token;     // a piece of the result
    const char16_t* className; // whose colour the token has
};

// One row per language, in alphabetical order. The names must match those in grammarTable exactly,
// as the coverage test compares them as sets.
const GrammarSample samples[] = {
    {u"bash", u"if [ -n \"$x\" ]; then\n  echo hi\nfi", u"then", u"keyword"},
    {u"c", u"int main(void) {\n  return 0;\n}", u"return", u"keyword"},
    {u"cpp", u"class Foo {\npublic:\n  int x;\n};", u"class", u"keyword"},
    {u"csharp", u"public class Foo {\n  int x = 1;\n}", u"class", u"keyword"},
    {u"css", u"a {\n  color: red;\n}", u"color", u"attr"},
    {u"dart", u"void main() {\n  final x = 1;\n}", u"final", u"keyword"},
    {u"elixir", u"defmodule Foo do\n  def bar, do: :ok\nend", u"defmodule", u"keyword"},
    {u"go", u"package main\n\nfunc main() {}", u"func", u"keyword"},
    {u"haskell", u"main :: IO ()\nmain = putStrLn \"hi\"", u"\"hi\"", u"string"},
    {u"html", u"<div class=\"a\">x</div>", u"div", u"tag"},
    {u"ini", u"[server]\nport = 8080", u"8080", u"number"},
    {u"java", u"public class A {\n  void f() {}\n}", u"class", u"keyword"},
    {u"javascript", u"const x = 1;", u"const", u"keyword"},
    {u"json", u"{\"a\": 1}", u"1", u"number"},
    {u"kotlin", u"fun main() {\n  val x = 1\n}", u"fun", u"keyword"},
    {u"lua", u"local x = 1\nreturn x", u"local", u"keyword"},
    {u"markdown", u"# Title\n\ntext", u"Title", u"section"},
    {u"php", u"<?php\necho \"hi\";", u"echo", u"keyword"},
    {u"powershell", u"function Get-Foo {\n  return 1\n}", u"function", u"keyword"},
    {u"python", u"def f():\n    pass", u"def", u"keyword"},
    {u"r", u"f <- function(x) x", u"function", u"keyword"},
    {u"ruby", u"def f\nend", u"def", u"keyword"},
    {u"rust", u"fn main() {}", u"fn", u"keyword"},
    {u"scala", u"object A {\n  def f = 1\n}", u"object", u"keyword"},
    {u"scss", u"$width: 1px;\na {\n  color: red;\n}", u"color", u"attr"},
    {u"typescript", u"interface A {\n  x: number;\n}", u"interface", u"keyword"},
    {u"xml", u"<a b=\"c\"/>", u"a", u"tag"},
    {u"yaml", u"key: value", u"key", u"attr"},
};

TEST(GrammarsTest, EachGrammarLoadsAndColoursASample) {
    for (const GrammarSample& sample : samples) {
        const QString language = QString::fromUtf16(sample.language);
        SCOPED_TRACE(language.toStdString());
        // Splitting keeps empty lines, so the go sample has three lines with an empty one in the
        // middle, and the joined result must give that back as well.
        const QStringList lines = QString::fromUtf16(sample.code).split(u'\n');
        const auto result = highlightLines(lines, language, true);
        // A language without a result ends the whole test here, so the samples after it are not
        // run.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(joinedLines(*result), lines);
        // Colours are compared, not class names. Classes that share a colour, such as number and
        // literal, cannot be told apart by this check.
        EXPECT_EQ(colourOfToken(*result, QString::fromUtf16(sample.token)),
                  highlightColour(QString::fromUtf16(sample.className), true))
            << "token " << QString::fromUtf16(sample.token).toStdString();
    }
}

TEST(GrammarsTest, EveryCarriedGrammarHasASample) {
    QSet<QString> sampled;
    for (const GrammarSample& sample : samples)
        sampled.insert(QString::fromUtf16(sample.language));
    QSet<QString> carried;
    for (std::size_t i = 0; i < syntax::grammarCount; ++i) {
        const QString language = QString::fromLatin1(syntax::grammarTable[i].language);
        carried.insert(language);
        EXPECT_TRUE(hasHighlightLanguage(language)) << language.toStdString();
    }
    // Set equality works both ways: it fails for a grammar without a sample and for a sample whose
    // grammar is not carried.
    EXPECT_EQ(sampled, carried);
}

TEST(GrammarsTest, TypeScriptColoursJavaScriptKeywordsThroughTheInheritedQuery) {
    const QStringList lines = {
        QStringLiteral("interface Point { x: number }"),
        QStringLiteral("const p = new Point();"),
        QStringLiteral("function f(a: string) { return this; }"),
    };
    const auto result = highlightLines(lines, QStringLiteral("typescript"), true);
    ASSERT_TRUE(result.has_value());
    const auto keyword = highlightColour(QStringLiteral("keyword"), true);
    // From the JavaScript query.
    for (const char16_t* token : {u"const", u"new", u"function", u"return"})
        EXPECT_EQ(colourOfToken(*result, QString::fromUtf16(token)), keyword)
            << QString::fromUtf16(token).toStdString();
    // From TypeScript's own query.
    EXPECT_EQ(colourOfToken(*result, QStringLiteral("interface")), keyword);
    // Here string is the name of a type in the parameter list, not a string literal, so it must
    // have the type colour.
    EXPECT_EQ(colourOfToken(*result, QStringLiteral("string")),
              highlightColour(QStringLiteral("type"), true));
}

TEST(GrammarsTest, CppColoursCThroughTheInheritedQuery) {
    // C has no namespace keyword, so its colour must come from the C++ side, while return and the
    // comment are plain C. The comment is looked up with its slashes because they belong to the
    // token.
    const QStringList lines = {
        QStringLiteral("namespace n {"),
        QStringLiteral("int f() { return 0; } // note"),
        QStringLiteral("}"),
    };
    const auto result = highlightLines(lines, QStringLiteral("cpp"), true);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(colourOfToken(*result, QStringLiteral("namespace")),
              highlightColour(QStringLiteral("keyword"), true));
    EXPECT_EQ(colourOfToken(*result, QStringLiteral("return")),
              highlightColour(QStringLiteral("keyword"), true));
    EXPECT_EQ(colourOfToken(*result, QStringLiteral("// note")),
              highlightColour(QStringLiteral("comment"), true));
}

} // namespace
} // namespace kestrany
