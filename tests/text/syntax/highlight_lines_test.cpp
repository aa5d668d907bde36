/*
 * Checks how whole sources become coloured lines, first through highlightLines and then through
 * HighlightSource, which parses once and colours ranges of lines on request. Two rules run through
 * these tests: the pieces of a line joined together give back its exact text, and ranges put
 * together equal the result for the whole source. Both ways are also run from several threads at
 * once and compared with a result made by one thread. The last tests cover HighlightedLines
 * itself, the container of the results: copies that stay apart, equality by content, and reading a
 * line as text and runs.
 */
#include "syntax_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>
#include <vector>

namespace kestrany {
namespace {

using testing::colourOfToken;
using testing::darkColourOf;
using testing::joinedLines;

// Builds a QStringList from UTF-16 literals, one entry per line, without splitting, so the texts
// should hold no newline.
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
    // The counterpart to the upper-case C above: language names are matched with their case.
    EXPECT_TRUE(hasHighlightLanguage(QStringLiteral("c")));
}

TEST(HighlightLinesTest, OneEntryPerLineEvenForEmptyLines) {
    struct Case {
        const char* name;
        QStringList input;
    };
    // The language is c in all cases. Lines of blanks have nothing to colour, yet their spaces and
    // tabs must come back in the joined text.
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
        // The sizes must agree before the loop below uses an index into both lists.
        ASSERT_EQ(result->size(), c.input.size());
        EXPECT_EQ(joinedLines(*result), c.input);
        for (qsizetype i = 0; i < c.input.size(); ++i) {
            if (c.input[i].isEmpty()) {
                // An empty line has no pieces at all, not one piece with an empty text.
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
        // A comment that ran on past its end would show up in the last line.
        for (const ColouredPiece& piece : result->at(5))
            EXPECT_NE(piece.colour, comment);
    }
}

TEST(HighlightLinesTest, OperatorInsideAStringTakesTheStringColour) {
    // The line has two plus signs, one within the string and one between the operands, so the
    // result shows that the place of the sign decides its colour.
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
    // The two values are the dark and the light colour of keyword. As they differ, a flag that is
    // ignored or swapped on its way through the request fails here.
    EXPECT_EQ(colourOfToken(*darkResult, QStringLiteral("return")), 0xFFFF7B72u);
    EXPECT_EQ(colourOfToken(*lightResult, QStringLiteral("return")), 0xFFCF222Eu);
}

TEST(HighlightLinesTest, TextThatIsNotValidCodeStillGivesEveryLine) {
    // The second line mixes characters of different lengths: in UTF-16 the last of the three takes
    // two units and the others one, in UTF-8 they take two, three and four bytes. Mixing up the
    // two kinds of offset would cut the text in the wrong places, which the joined lines reveal.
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
    // Two slots per language, twelve in all. Slots i and i + 6 use the same language, so one
    // grammar is also used by two threads at once.
    std::vector<std::optional<HighlightedLines>> results(std::size(languages) * 2);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // i is captured by value because the loop changes it while the threads run. Each thread
        // writes its own element and the vector keeps its size, so no lock is needed.
        workers.emplace_back([&, i] {
            results[i] = highlightLines(
                input, QString::fromUtf16(languages[i % std::size(languages)]), true);
        });
    }
    // All threads must be joined before the results are read, and also because destroying a
    // std::thread that is still joinable ends the program.
    for (auto& worker : workers)
        worker.join();
    for (std::size_t i = 0; i < results.size(); ++i) {
        const QString language = QString::fromUtf16(languages[i % std::size(languages)]);
        ASSERT_TRUE(results[i].has_value()) << language.toStdString();
        // The comparison value is made here, after the threads have ended, so it comes from an
        // undisturbed run.
        EXPECT_EQ(results[i], highlightLines(input, language, true)) << language.toStdString();
    }
}

// Sources whose constructs cross lines: a range that starts or ends inside a
// docstring, a block comment, a template string or an element must colour its
// lines exactly as the whole file does.
struct SampleSource {
    const char16_t* language;
    QStringList lines;
};

std::vector<SampleSource> crossLineSamples() {
    // The python sample has docstrings with both kinds of triple quotes, one of them with an empty
    // line inside. The c sample has a string that goes on after a backslash at the line end, and
    // its last line is empty.
    return {
        {u"python",
         lines({u"import os", u"", u"class Box(object):", u"    \"\"\"A box.", u"",
                u"    It holds things.\"\"\"", u"    def size(self, n=3):", u"        # count them",
                u"        return f\"{n} items\" + 'x'", u"", u"@decorate", u"def g():", u"    '''",
                u"    text", u"    '''", u"    return None"})},
        {u"c", lines({u"/* a comment", u" * over", u" * lines */", u"#include <stdio.h>",
                      u"int main(void) {", u"    const char *s = \"a\\", u"b\";",
                      u"    return 0; // done", u"}", u""})},
        {u"javascript", lines({u"const t = `first", u"${value}", u"last`;", u"function f(a, b) {",
                               u"  return a /* in", u" line */ + b;", u"}"})},
        {u"html", lines({u"<div class=\"a\">", u"  <!-- a", u"  comment -->", u"  <p>text",
                         u"  </p>", u"</div>"})},
    };
}

TEST(HighlightSourceTest, RangesColourTheirLinesAsTheWholeFileDoes) {
    for (const SampleSource& sample : crossLineSamples()) {
        const QString language = QString::fromUtf16(sample.language);
        SCOPED_TRACE(language.toStdString());
        const auto whole = highlightLines(sample.lines, language, true);
        ASSERT_TRUE(whole.has_value());
        const auto source = HighlightSource::parse(sample.lines, language);
        ASSERT_TRUE(source);
        ASSERT_EQ(source->lineCount(), sample.lines.size());
        const int count = source->lineCount();
        // With size 5 the 16 python lines are asked for as 0 to 5, 5 to 10, 10 to 15 and 15 to 20.
        // The last range reaches past the end and must give just the one line that is left. Size 1
        // starts a range on each line in turn, so also in the middle of every construct.
        for (const int size : {1, 2, 3, 5, count}) {
            HighlightedLines joined;
            for (int first = 0; first < count; first += size) {
                const auto part = source->colourLines(first, first + size, true);
                ASSERT_TRUE(part.has_value());
                ASSERT_EQ(part->size(), std::min(size, count - first)) << first;
                joined.append(*part);
            }
            EXPECT_EQ(joined, *whole) << "ranges of " << size;
        }
    }
}

TEST(HighlightSourceTest, RangesAreClampedAndTakeTheTheme) {
    const QStringList input = lines({u"int x = 1;", u"return 0;"});
    const auto source = HighlightSource::parse(input, QStringLiteral("c"));
    ASSERT_TRUE(source);
    // The end of a range is exclusive. A range past the end or of no length gives an empty result,
    // which differs from nullopt.
    EXPECT_EQ(source->colourLines(5, 9, true), HighlightedLines{});
    EXPECT_EQ(source->colourLines(1, 1, true), HighlightedLines{});
    const auto tail = source->colourLines(1, 50, false);
    ASSERT_TRUE(tail && tail->size() == 1);
    EXPECT_EQ(colourOfToken(*tail, QStringLiteral("return")), 0xFFCF222Eu);
    // A negative start counts as 0, so -3 to 1 gives the first line alone.
    const auto head = source->colourLines(-3, 1, true);
    ASSERT_TRUE(head && head->size() == 1);
    EXPECT_EQ(joinedLines(*head), QStringList{input[0]});

    EXPECT_FALSE(HighlightSource::parse({}, QStringLiteral("c")));
    EXPECT_FALSE(HighlightSource::parse(input, QStringLiteral("cobol")));
}

TEST(HighlightSourceTest, ThreadsColourRangesOfOneSourceAtOnce) {
    QStringList input;
    // Each group of 50 lines opens a docstring on its first line and closes it on its third. The
    // second line looks like code but lies inside the docstring, so a range that is coloured
    // without regard to the quotes comes out wrong.
    for (int i = 0; i < 400; ++i)
        input.append(i % 50 == 0   ? QStringLiteral("\"\"\"doc %1").arg(i)
                     : i % 50 == 2 ? QStringLiteral("\"\"\"")
                                   : QStringLiteral("def f%1(x): return x + %1  # c").arg(i));
    const auto whole = highlightLines(input, QStringLiteral("python"), true);
    const auto source = HighlightSource::parse(input, QStringLiteral("python"));
    ASSERT_TRUE(whole && source);
    constexpr int kThreads = 8;
    std::vector<std::optional<HighlightedLines>> parts(kThreads);
    std::vector<std::thread> workers;
    // Eight threads take 50 lines each, which covers the 400 lines exactly once. Changing one of
    // these numbers means changing the others.
    for (int i = 0; i < kThreads; ++i)
        workers.emplace_back(
            [&, i] { parts[size_t(i)] = source->colourLines(i * 50, (i + 1) * 50, true); });
    for (auto& worker : workers)
        worker.join();
    HighlightedLines joined;
    // The parts are joined by index, so it does not matter which thread ended first.
    for (const auto& part : parts) {
        ASSERT_TRUE(part.has_value());
        joined.append(*part);
    }
    EXPECT_EQ(joined, *whole);
}

// The pieces of a long side as the colouring keeps them: in blocks of lines
// that copies share until one of them changes a line.
TEST(HighlightedLinesTest, ACopyKeepsItsPiecesWhenTheOriginalChanges) {
    // Three pieces that depend on the line and the colour, so a line that ends up in the wrong
    // place or keeps an old colour is noticed.
    const auto pieces = [](int line, std::uint32_t colour) {
        return QList<ColouredPiece>{{QStringLiteral("v%1").arg(line), colour},
                                    {QString(), std::nullopt}, // empty pieces are kept too
                                    {QStringLiteral(" = 1"), std::nullopt}};
    };
    constexpr int kLines = 5000; // several blocks, the last one short
    HighlightedLines original(kLines);
    for (int line = 0; line < kLines; ++line)
        original.setLine(line, pieces(line, 0xFF000001u));
    // Taken after the lines are filled and before the changes, so the loop below can compare all
    // lines of the copy with the first colour.
    const HighlightedLines copy = original;

    // Lines changed in several blocks, one of them many times over (its block
    // drops the runs of the replaced pieces on the way).
    for (int round = 0; round < 600; ++round)
        original.setLine(1500, pieces(1500, 0xFF000100u + std::uint32_t(round)));
    original.setLine(0, pieces(0, 0xFF000002u));
    // Replacing a line with an empty list leaves the line in place but without pieces.
    original.setLine(kLines - 1, {});

    for (int line = 0; line < kLines; ++line)
        ASSERT_EQ(copy[line], pieces(line, 0xFF000001u)) << line;
    EXPECT_EQ(original[0], pieces(0, 0xFF000002u));
    EXPECT_EQ(original[1500], pieces(1500, 0xFF000100u + 599));
    EXPECT_TRUE(original.lineIsEmpty(kLines - 1));
    // Neighbours of the changed lines and a few others further on must still have their first
    // pieces.
    for (const int line : {1, 1499, 1501, 2047, 2048, kLines - 2})
        EXPECT_EQ(original[line], pieces(line, 0xFF000001u)) << line;
    EXPECT_NE(original, copy);
    HighlightedLines again = copy;
    EXPECT_EQ(again, copy);
    // Equality goes by content: setting equal pieces again must not make the two differ, even if
    // they no longer share storage.
    again.setLine(3000, pieces(3000, 0xFF000001u)); // the same pieces again
    EXPECT_EQ(again, copy);
    // The text changes from v3000 to v3001, with the same length and colours, so comparing the
    // runs alone would not see it.
    again.setLine(3000, pieces(3001, 0xFF000001u)); // one character changed
    EXPECT_NE(again, copy);
}

TEST(HighlightedLinesTest, LinesReadInPlaceGiveTheirTextAndRuns) {
    const HighlightedLines lines{
        {{QStringLiteral("int"), 0xFF00FF00u}, {QStringLiteral(" x;"), std::nullopt}}, {}};
    ASSERT_EQ(lines.size(), 2);
    const LinePieces first = lines.line(0);
    EXPECT_EQ(first.text, QStringLiteral("int x;"));
    // A run holds a length and a colour, not a position. The two lengths of 3 add up to the six
    // characters of the line, and a run starts where the one before it ends.
    ASSERT_EQ(first.runs.size(), 2u);
    EXPECT_EQ(first.runs[0], ColourRun(3, 0xFF00FF00u));
    EXPECT_EQ(first.runs[1], ColourRun(3, std::nullopt));
    // A colour whose bits are all zero is a colour still, not none.
    EXPECT_NE(ColourRun(3, 0u), ColourRun(3, std::nullopt));
    EXPECT_EQ(ColourRun(3, 0u).colour(), std::optional<std::uint32_t>(0u));
    EXPECT_TRUE(lines.line(1).isEmpty());
    EXPECT_TRUE(lines[1].isEmpty());
}

} // namespace
} // namespace kestrany
