#include "syntax_test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kestrany {
namespace {

using testing::colourOfToken;
using testing::darkColourOf;
using testing::joinedLines;

QStringList lines(std::initializer_list<const char16_t*> texts) {
    QStringList result;
    for (const char16_t* text : texts)
        result.append(QString::fromUtf16(text));
    return result;
}

TEST(HighlightLinesTest, NoResultForAnEmptyListOrAnUnknownLanguage) {
    EXPECT_EQ(highlightLines(QStringList{}, QStringLiteral("c"), true), std::nullopt);
    // "swift" is a language the path table names but no grammar is carried for.
    for (const char16_t* language : {u"cobol", u"swift", u"", u"C"}) {
        EXPECT_EQ(highlightLines(lines({u"int x;"}), QString::fromUtf16(language), true),
                  std::nullopt)
            << QString::fromUtf16(language).toStdString();
        EXPECT_FALSE(hasHighlightLanguage(QString::fromUtf16(language)));
    }
    EXPECT_TRUE(hasHighlightLanguage(QStringLiteral("c")));
}

TEST(HighlightLinesTest, OneEntryPerLineEvenForEmptyLines) {
    struct Case {
        const char* name;
        QStringList input;
    };
    const Case cases[] = {
        {"one empty line", lines({u""})},
        {"last line empty", lines({u"int x;", u""})},
        {"several empty lines", lines({u"", u"", u"int x;", u"", u""})},
        {"only blanks", lines({u"  ", u"\t"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = highlightLines(c.input, QStringLiteral("c"), true);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->size(), c.input.size());
        EXPECT_EQ(joinedLines(*result), c.input);
        for (qsizetype i = 0; i < c.input.size(); ++i) {
            if (c.input[i].isEmpty()) {
                EXPECT_TRUE(result->at(i).isEmpty()) << "line " << i;
            }
        }
    }
}

TEST(HighlightLinesTest, ABlockCommentColoursEachOfItsLines) {
    const QStringList input = lines({
        u"int a;",
        u"int b;",
        u"/* starts here",
        u"",
        u"   ends here */ int c;",
        u"int d;",
    });
    for (const bool dark : {true, false}) {
        const auto result = highlightLines(input, QStringLiteral("c"), dark);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->size(), 6);
        EXPECT_EQ(joinedLines(*result), input);
        const auto comment = highlightColour(QStringLiteral("comment"), dark);
        const QList<ColouredPiece> line3 = {{QStringLiteral("/* starts here"), comment}};
        EXPECT_EQ(result->at(2), line3);
        EXPECT_TRUE(result->at(3).isEmpty()); // an empty line inside the comment
        ASSERT_FALSE(result->at(4).isEmpty());
        EXPECT_EQ(result->at(4).first(),
                  (ColouredPiece{QStringLiteral("   ends here */"), comment}));
        // After the comment, code is coloured as code again.
        EXPECT_EQ(colourOfToken({result->at(4)}, QStringLiteral("int")),
                  highlightColour(QStringLiteral("type"), dark));
        for (const ColouredPiece& piece : result->at(5))
            EXPECT_NE(piece.colour, comment);
    }
}

TEST(HighlightLinesTest, OperatorInsideAStringTakesTheStringColour) {
    const auto result =
        highlightLines(lines({u"x = \"a + b\" + 1;"}), QStringLiteral("javascript"), true);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1);
    EXPECT_EQ(colourOfToken(*result, QStringLiteral("\"a + b\"")), darkColourOf(u"string"));
    // The operator outside the string has no colour of its own.
    EXPECT_EQ(colourOfToken(*result, QStringLiteral("+")), testing::uncoloured);
    EXPECT_EQ(colourOfToken(*result, QStringLiteral("1")), darkColourOf(u"number"));
}

TEST(HighlightLinesTest, TheRequestCarriesTheDarkFlag) {
    const HighlightRequest dark{lines({u"return 0;"}), QStringLiteral("c"), true};
    const HighlightRequest light{lines({u"return 0;"}), QStringLiteral("c"), false};
    const auto darkResult = highlightLines(dark);
    const auto lightResult = highlightLines(light);
    ASSERT_TRUE(darkResult && lightResult);
    EXPECT_EQ(colourOfToken(*darkResult, QStringLiteral("return")), 0xFFFF7B72u);
    EXPECT_EQ(colourOfToken(*lightResult, QStringLiteral("return")), 0xFFCF222Eu);
}

TEST(HighlightLinesTest, TextThatIsNotValidCodeStillGivesEveryLine) {
    const QStringList input =
        lines({u"}}} int ((( \"unterminated", u"\u00e9\u4e2d\U0001F600 = 1;", u"#define"});
    for (const char16_t* language : {u"c", u"python", u"json", u"html"}) {
        const auto result = highlightLines(input, QString::fromUtf16(language), true);
        ASSERT_TRUE(result.has_value()) << QString::fromUtf16(language).toStdString();
        EXPECT_EQ(joinedLines(*result), input) << QString::fromUtf16(language).toStdString();
    }
}

TEST(HighlightLinesTest, ConcurrentWorkersGetTheSameResult) {
    QStringList input;
    for (int i = 0; i < 200; ++i)
        input.append(QStringLiteral("int f%1(int x) { /* c */ return x + %1; } // \"s\"").arg(i));
    const char16_t* languages[] = {u"c", u"cpp", u"rust", u"python", u"typescript", u"java"};
    std::vector<std::optional<HighlightedLines>> results(std::size(languages) * 2);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < results.size(); ++i) {
        workers.emplace_back([&, i] {
            results[i] = highlightLines(
                input, QString::fromUtf16(languages[i % std::size(languages)]), true);
        });
    }
    for (auto& worker : workers)
        worker.join();
    for (std::size_t i = 0; i < results.size(); ++i) {
        const QString language = QString::fromUtf16(languages[i % std::size(languages)]);
        ASSERT_TRUE(results[i].has_value()) << language.toStdString();
        EXPECT_EQ(results[i], highlightLines(input, language, true)) << language.toStdString();
    }
}

} // namespace
} // namespace kestrany
