/*
 * Feeds short byte strings to PdfLexer and checks the tokens that come back, malformed input
 * included. The number, string and name tables go through firstToken(), so each case gets a fresh
 * lexer and looks at one token. Other tests keep one lexer and call nextToken() repeatedly,
 * because they check the position it carries between calls in pos. Their reading loops end when
 * the lexer answers eof.
 */
#include "pdf/pdf_lexer.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrany {
namespace {

// Whatever follows the first token is ignored, so 12/Name can show where a number ends.
PdfToken firstToken(const QByteArray& input) {
    PdfLexer lexer(input);
    return lexer.nextToken();
}

struct NumberCase {
    const char* name;
    QByteArray input;
    TokenType kind;
    // The integer cases are small enough for a double to hold exactly, so the cast to int64_t in
    // the test loses nothing.
    double value;
};

class LexerNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LexerNumbers, ReadsTheValueAndKind) {
    const NumberCase& c = GetParam();
    const PdfToken token = firstToken(c.input);
    // Stops on a wrong kind, since the kind decides which value field is compared.
    ASSERT_EQ(token.kind, c.kind) << c.input.constData();
    if (c.kind == TokenType::integer)
        EXPECT_EQ(token.intValue, int64_t(c.value));
    else
        EXPECT_DOUBLE_EQ(token.realValue, c.value);
}

// Malformed numbers still give a value, but as a real even when it is whole. A misplaced sign or
// point is dropped and the digits run on: 1.2.3 reads as 1.23 and 1-2 as 12. The first character
// settles the sign, so +-1 is 1 while --1 is -1. Twenty nines do not fit 64 bits and become the
// double 1e20.
INSTANTIATE_TEST_SUITE_P(
    Lexer, LexerNumbers,
    ::testing::Values(NumberCase{"Integer", "42", TokenType::integer, 42},
                      NumberCase{"NegativeInteger", "-17", TokenType::integer, -17},
                      NumberCase{"PlusSignInteger", "+3", TokenType::integer, 3},
                      NumberCase{"MinusPointFive", "-.5", TokenType::real, -0.5},
                      NumberCase{"TrailingPoint", "5.", TokenType::real, 5.0},
                      NumberCase{"LeadingPoint", ".25", TokenType::real, 0.25},
                      NumberCase{"TwoPoints", "1.2.3", TokenType::real, 1.23},
                      NumberCase{"TwoMinusSigns", "--1", TokenType::real, -1},
                      NumberCase{"SignInTheMiddle", "1-2", TokenType::real, 12},
                      NumberCase{"PlusThenMinus", "+-1", TokenType::real, 1},
                      NumberCase{"LoneMinus", "-", TokenType::real, 0},
                      NumberCase{"LonePoint", ".", TokenType::real, 0},
                      NumberCase{"LonePlus", "+", TokenType::real, 0},
                      NumberCase{"PlusPoint", "+.5", TokenType::real, 0.5},
                      NumberCase{"TooManyDigits", "99999999999999999999", TokenType::real, 1e20},
                      NumberCase{"StopsAtDelimiter", "12/Name", TokenType::integer, 12}),
    [](const auto& info) { return std::string(info.param.name); });

struct BytesCase {
    const char* name;
    QByteArray input;
    QByteArray bytes;
};

class LexerStrings : public ::testing::TestWithParam<BytesCase> {};

TEST_P(LexerStrings, DecodeTheBytes) {
    const BytesCase& c = GetParam();
    const PdfToken token = firstToken(c.input);
    ASSERT_EQ(token.kind, TokenType::string);
    EXPECT_EQ(token.bytes, c.bytes);
}

// Octal escapes take at most three digits and keep the low eight bits: 777 octal is 511, and 511 &
// 0xFF is 0xff. An odd last hex digit gets a zero after it, so <414> gives 41 and 40. Input that
// ends early yields the bytes read so far.
INSTANTIATE_TEST_SUITE_P(
    Lexer, LexerStrings,
    ::testing::Values(BytesCase{"BalancedParentheses", "(a(b)c)", "a(b)c"},
                      BytesCase{"EscapedParentheses", "(a\\)b\\(c)", "a)b(c"},
                      BytesCase{"BackslashNewlineJoinsLines", "(ab\\\ncd)", "abcd"},
                      BytesCase{"BackslashCrLfJoinsLines", "(ab\\\r\ncd)", "abcd"},
                      BytesCase{"OctalEscape", "(\\101)", "A"},
                      BytesCase{"ShortOctalEscape", "(\\7x)", QByteArray("\x07x")},
                      BytesCase{"OctalKeepsLowEightBits", "(\\777)", QByteArray("\xff")},
                      BytesCase{"OctalStopsAfterThreeDigits", "(\\1011)", "A1"},
                      BytesCase{"NamedEscapes", "(\\n\\r\\t\\b\\f)", QByteArray("\n\r\t\b\f")},
                      BytesCase{"UnknownEscapeDropsBackslash", "(\\q)", "q"},
                      BytesCase{"CrLfBecomesLf", "(a\r\nb)", "a\nb"},
                      BytesCase{"LoneCrBecomesLf", "(a\rb)", "a\nb"},
                      BytesCase{"BackslashAtEndOfData", "(abc\\", "abc"},
                      BytesCase{"UnterminatedLiteral", "(abc", "abc"},
                      BytesCase{"HexOddDigitsPadded", "<414>", QByteArray("\x41\x40")},
                      BytesCase{"HexIgnoresOtherBytes", "<4 1zz>", QByteArray("\x41")},
                      BytesCase{"HexMixedCase", "<aBcD>", QByteArray("\xab\xcd")},
                      BytesCase{"HexUnterminated", "<41", QByteArray("\x41")},
                      BytesCase{"EmptyHex", "<>", QByteArray()}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    QByteArray input;
    QString text;
};

class LexerNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(LexerNames, DecodeEscapes) {
    const NameCase& c = GetParam();
    const PdfToken token = firstToken(c.input);
    ASSERT_EQ(token.kind, TokenType::name);
    EXPECT_EQ(token.text, c.text);
}

// A # without two hex digits after it stays in the name. The slash decoded from #2f is text and
// does not end the name, unlike a slash in the input.
INSTANTIATE_TEST_SUITE_P(
    Lexer, LexerNames,
    ::testing::Values(NameCase{"HashEscape", "/A#42", QStringLiteral("AB")},
                      NameCase{"LowerCaseHash", "/a#2fb", QStringLiteral("a/b")},
                      NameCase{"OneDigitAfterHash", "/A#4", QStringLiteral("A#4")},
                      NameCase{"HashNotHex", "/A#zz", QStringLiteral("A#zz")},
                      NameCase{"EmptyName", "/ x", QString()},
                      NameCase{"StopsAtDelimiter", "/Type/Page", QStringLiteral("Type")},
                      NameCase{"HighByteIsLatin1", "/caf#E9", QString::fromUtf8("café")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lexer, IntegersSpanTheSigned64BitRange) {
    EXPECT_EQ(firstToken("9223372036854775807").intValue, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(firstToken("-9223372036854775808").intValue, std::numeric_limits<int64_t>::min());
    // The limit depends on the sign: 2^63 fits as a negative number, but as a positive one it
    // turns into a real.
    EXPECT_EQ(firstToken("9223372036854775808").kind, TokenType::real);
}

TEST(Lexer, ReadsStructureKeywordsAndSkipsStrayBytes) {
    // The lone > and ) give no token. The % straight after true ends that keyword and starts a
    // comment up to the line feed, so c vanishes.
    PdfLexer lexer("% a comment\r\n<< [ ] >> { } obj > ) true%c\nR");
    std::vector<std::pair<TokenType, QString>> seen;
    for (PdfToken t = lexer.nextToken(); t.kind != TokenType::eof; t = lexer.nextToken())
        seen.emplace_back(t.kind, t.text);
    const std::vector<std::pair<TokenType, QString>> expected{
        {TokenType::dictOpen, {}},
        {TokenType::arrayOpen, {}},
        {TokenType::arrayClose, {}},
        {TokenType::dictClose, {}},
        {TokenType::keyword, QStringLiteral("{")},
        {TokenType::keyword, QStringLiteral("}")},
        {TokenType::keyword, QStringLiteral("obj")},
        {TokenType::keyword, QStringLiteral("true")},
        {TokenType::keyword, QStringLiteral("R")},
    };
    EXPECT_EQ(seen, expected);
}

TEST(Lexer, StaysAtEofAndNeverReadsOutsideTheData) {
    PdfLexer lexer("  1 ");
    EXPECT_EQ(lexer.nextToken().kind, TokenType::integer);
    EXPECT_EQ(lexer.nextToken().kind, TokenType::eof);
    EXPECT_EQ(lexer.nextToken().kind, TokenType::eof);
    EXPECT_EQ(lexer.pos, 4);
    // pos can be set from outside, so a value on either side of the data must give eof.
    lexer.pos = -100;
    EXPECT_EQ(lexer.nextToken().kind, TokenType::eof);
    lexer.pos = 1000;
    EXPECT_EQ(lexer.nextToken().kind, TokenType::eof);
}

TEST(Lexer, KeywordsStopAtDelimitersAndWhitespace) {
    // The length is passed because a QByteArray built from the bare literal would stop at the NUL,
    // which acts as whitespace here: 6 + 2 + 1 + 1 bytes.
    PdfLexer lexer(QByteArray("endobj<<\0R", 10));
    EXPECT_TRUE(lexer.nextToken().isKeyword(u"endobj"));
    EXPECT_EQ(lexer.nextToken().kind, TokenType::dictOpen);
    EXPECT_TRUE(lexer.nextToken().isKeyword(u"R"));
}

TEST(Lexer, PeekPutsThePositionBack) {
    PdfLexer lexer("12 /A");
    EXPECT_EQ(lexer.peekToken().intValue, 12);
    EXPECT_EQ(lexer.pos, 0);
    EXPECT_EQ(lexer.nextToken().intValue, 12);
    EXPECT_EQ(lexer.nextToken().text, QStringLiteral("A"));
}

TEST(Lexer, TokenTextForms) {
    PdfLexer lexer("5 1.5 /Type (abc) obj [ ] << >>");
    QStringList forms;
    for (PdfToken t = lexer.nextToken();; t = lexer.nextToken()) {
        // Added before the check for eof, because the expected text includes that token.
        forms << t.toString();
        if (t.kind == TokenType::eof)
            break;
    }
    EXPECT_EQ(forms.join(QLatin1Char(' ')),
              QStringLiteral("int(5) real(1.5) name(/Type) string(3 bytes) kw(obj) arrayOpen "
                             "arrayClose dictOpen dictClose eof"));
}

} // namespace
} // namespace kestrany
