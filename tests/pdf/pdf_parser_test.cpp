/*
 * Feeds the parser short byte strings and compares the objects, the tokens left over or the error
 * text that come back. parse() serves the cases where the first object is enough; tests that build
 * a PdfParser themselves read on, through parseNext() or the lexer, to see where parsing stopped.
 * Bad input falls into two groups: stray tokens and wrong stream lengths are recovered from, while
 * input that ends too early, a bad object header or too deep nesting throws. The last tests cover
 * the objects themselves: text form, equality, keys, indexing and number conversion.
 */
#include "pdf/pdf_error.h"
#include "pdf/pdf_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kestrany {
namespace {

// The parser is gone by the time the caller reads the result, so tests that look at rawData()
// afterwards depend on the stream object keeping its bytes alive.
PdfObjectPtr parse(const QByteArray& input, PdfLengthResolver resolver = {}) {
    PdfParser parser(input, std::move(resolver));
    return parser.parseNext();
}

// The text starts with the exception's type, so one comparison covers type and message. If nothing
// is thrown, the marker returned shows up in the failed comparison; exceptions other than
// PdfException pass through.
QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PdfException& e) {
        return e.toString();
    }
    return QStringLiteral("(no error)");
}

TEST(Parser, TwoIntegersAndRAreOneReference) {
    const PdfObjectPtr ref = parse("12 3 R");
    ASSERT_TRUE(ref->asRef());
    EXPECT_EQ(ref->asRef()->objectNumber(), 12);
    EXPECT_EQ(ref->asRef()->generation(), 3);
}

// Telling "7 0 R" from "7 0 obj" takes reading ahead, and tokens read in vain must be given back:
// the next token is the 0 again.
TEST(Parser, IntegersBeforeObjGiveTheFirstNumberAlone) {
    PdfParser parser("7 0 obj");
    const PdfObjectPtr first = parser.parseNext();
    ASSERT_TRUE(first->asNumber());
    EXPECT_EQ(first->asNumber()->intValue(), 7);
    const PdfToken next = parser.lexer().nextToken();
    EXPECT_EQ(next.kind, TokenType::integer);
    EXPECT_EQ(next.intValue, 0);
}

TEST(Parser, IntegerFollowedDirectlyByRIsANumber) {
    PdfParser parser("5 R");
    EXPECT_EQ(parser.parseNext()->asNumber()->intValue(), 5);
    EXPECT_TRUE(parser.lexer().nextToken().isKeyword(u"R"));
}

// The stray >> and foo become one null each and keep their places, so the array has nine elements.
TEST(Parser, ArraysHoldReferencesAndTurnStrayTokensIntoNull) {
    const PdfObjectPtr array = parse("[1 0 R 2 >> foo true null (s) /N [3]]");
    ASSERT_TRUE(array->asArray());
    EXPECT_EQ(array->toString(), QStringLiteral("[1 0 R 2 null null true null (s) /N [3]]"));
}

TEST(Parser, DictionaryKeepsFirstPlaceAndLastValueOfARepeatedKey) {
    const PdfObjectPtr dict = parse("<< /Type /A /Size 3 /Type /B >>");
    ASSERT_TRUE(dict->asDict());
    EXPECT_EQ(dict->asDict()->size(), 2);
    EXPECT_EQ(dict->asDict()->get(QStringLiteral("Type"))->asName()->text(), QStringLiteral("B"));
    EXPECT_EQ(dict->toString(), QStringLiteral("<< /Type /B /Size 3 >>"));
}

TEST(Parser, KeyBeforeClosingBracketsTakesThemAsNull) {
    // The brackets are /A's value, so the dictionary goes on to /B.
    const PdfObjectPtr dict = parse("<< /A >> /B 2 >>");
    ASSERT_TRUE(dict->asDict());
    // A null object is stored under /A, whereas operator[] answers an absent key with nullptr.
    EXPECT_TRUE(dict->asDict()->get(QStringLiteral("A"))->isNull());
    EXPECT_EQ(dict->asDict()->get(QStringLiteral("B"))->asNumber()->intValue(), 2);
}

TEST(Parser, NonNameTokensInKeyPositionAreSkipped) {
    const PdfObjectPtr dict = parse("<< 1 (x) /K 5 >>");
    EXPECT_EQ(dict->toString(), QStringLiteral("<< /K 5 >>"));
}

TEST(Parser, KeywordsAndLoneClosers) {
    EXPECT_TRUE(parse("true")->asBool()->value());
    EXPECT_FALSE(parse("false")->asBool()->value());
    EXPECT_TRUE(parse("null")->isNull());
    EXPECT_TRUE(parse("foo")->isNull());
    EXPECT_TRUE(parse("]")->isNull());
    EXPECT_TRUE(parse(">>")->isNull());
}

TEST(Parser, EndOfInputFails) {
    EXPECT_EQ(errorOf([] { parse("   "); }),
              QStringLiteral("PdfFormatException: Unexpected end of input"));
    // Here the input ends where a value is due. Unlike a stray token, this is not turned into
    // null.
    EXPECT_EQ(errorOf([] { parse("<< /Key"); }),
              QStringLiteral("PdfFormatException: Unexpected end of input"));
}

TEST(Parser, StreamWithCorrectLengthTakesExactlyThoseBytes) {
    // The line end after stream is not data; the five bytes are a, b, line feed, c, d. Parsing
    // resumes behind endstream, where endobj reads as an unknown keyword and so as null.
    PdfParser parser("<< /Length 5 >>\r\nstream\r\nab\ncd\r\nendstream endobj 9");
    const PdfObjectPtr object = parser.parseNext();
    ASSERT_TRUE(object->asStream());
    EXPECT_EQ(object->asStream()->rawData(), QByteArrayView("ab\ncd"));
    EXPECT_EQ(parser.parseNext()->isNull(), true); // endobj
    EXPECT_EQ(parser.parseNext()->asNumber()->intValue(), 9);
}

TEST(Parser, WrongLengthFallsBackToEndstreamLessOneLineEnd) {
    // These are 20 bytes against a Length of 10. No endstream stands after the tenth byte, so the
    // data runs up to the one found by searching, less the CR LF before it, which counts as a
    // single line end.
    const QByteArray body = "0123456789abcdefghij";
    const PdfObjectPtr object = parse("<< /Length 10 >>\nstream\n" + body + "\r\nendstream");
    ASSERT_TRUE(object->asStream());
    EXPECT_EQ(object->asStream()->rawData(), QByteArrayView(body));
}

TEST(Parser, LengthPastTheDataFallsBackToEndstream) {
    const PdfObjectPtr object = parse("<< /Length 999 >>\nstream\nabc\nendstream");
    EXPECT_EQ(object->asStream()->rawData(), QByteArrayView("abc"));
}

TEST(Parser, NegativeLengthFallsBackToEndstream) {
    const PdfObjectPtr object = parse("<< /Length -3 >>\nstream\nabc\nendstream");
    EXPECT_EQ(object->asStream()->rawData(), QByteArrayView("abc"));
}

TEST(Parser, IndirectLengthGoesThroughTheResolver) {
    // The data holds the word endstream itself; only the resolved length can
    // measure it.
    const QByteArray input = "<< /Length 8 0 R >>\nstream\nendstreamX\nendstream";
    int asked = 0;
    const PdfObjectPtr measured = parse(input, [&](const PdfObjectPtr& ref) {
        ++asked;
        EXPECT_EQ(ref->asRef()->objectNumber(), 8);
        // "endstreamX" is 10 bytes, and the real endstream follows after one line feed, so this
        // length is accepted.
        return std::optional<int64_t>(10);
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(measured->asStream()->rawData(), QByteArrayView("endstreamX"));
    // Without a resolver the first "endstream" ends the data.
    EXPECT_EQ(parse(input)->asStream()->rawData(), QByteArrayView(""));
}

// The length fits the data, but that is not enough without an endstream behind it.
TEST(Parser, StreamWithoutEndstreamFails) {
    EXPECT_EQ(errorOf([] { parse("<< /Length 3 >>\nstream\nabc"); }),
              QStringLiteral("PdfFormatException: Unterminated stream (no endstream)"));
}

TEST(Parser, StreamDataIsAViewOfTheParsedBytes) {
    const QByteArray input = "<< /Length 3 >>\nstream\nabc\nendstream";
    PdfParser parser(input);
    const PdfObjectPtr object = parser.parseNext();
    // The dictionary takes 15 bytes, the line feed 1, stream 6 and its line feed 1, which makes
    // 23. Equal pointers show that the data was not copied.
    EXPECT_EQ(object->asStream()->rawData().data(), parser.lexer().data().constData() + 23);
}

TEST(Parser, IndirectObjectHeader) {
    PdfParser parser("junk 4 0 obj << /A 1 >> endobj");
    // Offsets count from the start of the input: 5 is the digit 4, and 24 is the word endobj. One
    // parser can therefore go back, and be used again after a failure.
    const PdfIndirectObject object = parser.parseIndirectObject(5);
    EXPECT_EQ(object.objectNumber, 4);
    EXPECT_EQ(object.toString(), QStringLiteral("4 0 obj << /A 1 >> endobj"));
    EXPECT_EQ(errorOf([&] { parser.parseIndirectObject(0); }),
              QStringLiteral("PdfFormatException: Expected \"N G obj\" at offset 0, got "
                             "kw(junk) int(4) int(0)"));
    EXPECT_EQ(errorOf([&] { parser.parseIndirectObject(24); }),
              QStringLiteral("PdfFormatException: Expected \"N G obj\" at offset 24, got "
                             "kw(endobj) eof eof"));
}

TEST(Parser, DeepNestingStopsAtTheLimitInsteadOfTheStack) {
    // One level below the limit must pass. The 100000 levels further on must be stopped by
    // counting, since recursion that deep could exhaust the stack; arrays and dictionaries are
    // both held to it.
    const int ok = PdfParser::kMaxNesting - 1;
    EXPECT_NO_THROW(parse(QByteArray(ok, '[') + QByteArray(ok, ']')));
    EXPECT_EQ(errorOf([] { parse(QByteArray(100000, '[')); }),
              QStringLiteral("PdfFormatException: Objects nested too deeply"));
    QByteArray dicts;
    for (int i = 0; i < 100000; ++i)
        dicts += "<</A ";
    EXPECT_EQ(errorOf([&] { parse(dicts); }),
              QStringLiteral("PdfFormatException: Objects nested too deeply"));
}

TEST(Objects, TextForms) {
    EXPECT_EQ(parse("12")->toString(), QStringLiteral("12"));
    EXPECT_EQ(parse("0.5")->toString(), QStringLiteral("0.5"));
    // A whole real keeps its ".0", which tells it from an integer.
    EXPECT_EQ(parse("3.0")->toString(), QStringLiteral("3.0"));
    EXPECT_EQ(parse("/Name")->toString(), QStringLiteral("/Name"));
    EXPECT_EQ(parse("(abc)")->toString(), QStringLiteral("(abc)"));
    EXPECT_EQ(parse("<FEFF00E9>")->toString(), QString::fromUtf8("(é)"));
    EXPECT_EQ(parse("[1 /A [2]]")->toString(), QStringLiteral("[1 /A [2]]"));
    EXPECT_EQ(parse("<< >>")->toString(), QStringLiteral("<< >>"));
    EXPECT_EQ(parse("<< /Length 3 >> stream\nabc\nendstream")->toString(),
              QStringLiteral("stream(3 bytes) << /Length 3 >>"));
    EXPECT_EQ(parse("5 0 R")->toString(), QStringLiteral("5 0 R"));
}

TEST(Objects, ValueEqualityOfSimpleKinds) {
    // Numbers compare by value across integer and real, while a reference differs from an integer
    // with its object number, and a name from a string of the same letters.
    EXPECT_TRUE(pdfInteger(1)->equals(*pdfReal(1.0)));
    EXPECT_FALSE(pdfInteger(1)->equals(*pdfReal(1.5)));
    EXPECT_TRUE(pdfRef(5, 0)->equals(*pdfRef(5, 0)));
    EXPECT_FALSE(pdfRef(5, 0)->equals(*pdfRef(5, 1)));
    EXPECT_FALSE(pdfRef(5, 0)->equals(*pdfInteger(5)));
    EXPECT_TRUE(pdfName(QStringLiteral("A"))->equals(*pdfName(QStringLiteral("A"))));
    EXPECT_FALSE(pdfName(QStringLiteral("A"))->equals(*pdfString("A")));
    EXPECT_TRUE(pdfNull()->equals(*std::make_shared<PdfNull>()));
    EXPECT_FALSE(pdfBool(true)->equals(*pdfBool(false)));
    // Containers are equal only to themselves.
    const PdfObjectPtr array = parse("[1]");
    EXPECT_TRUE(array->equals(*array));
    EXPECT_FALSE(array->equals(*parse("[1]")));
}

TEST(Objects, ReferenceKeysFindTheSameEntry) {
    QHash<PdfRefKey, int> cache;
    // The two references are separate objects, so the hit shows that the key is made from the
    // numbers and not from an address.
    cache.insert(refKey(*parse("5 0 R")->asRef()), 1);
    EXPECT_EQ(cache.value(refKey(*parse("5 0 R")->asRef()), -1), 1);
    EXPECT_FALSE(cache.contains(refKey(*parse("5 1 R")->asRef())));
}

TEST(Objects, IndexOperators) {
    const PdfObjectPtr array = parse("[1 2]");
    EXPECT_EQ((*array->asArray())[1]->asNumber()->intValue(), 2);
    EXPECT_THROW((*array->asArray())[2], std::out_of_range);
    EXPECT_THROW((*array->asArray())[-1], std::out_of_range);
    const PdfObjectPtr dict = parse("<< /A 1 0 R >>");
    EXPECT_TRUE((*dict->asDict())[QStringLiteral("A")]->asRef()); // unresolved
    EXPECT_EQ((*dict->asDict())[QStringLiteral("B")], nullptr);
}

TEST(Objects, NumbersTruncateTowardZeroAndSaturate) {
    EXPECT_EQ(pdfReal(-2.7)->asNumber()->intValue(), -2);
    EXPECT_EQ(pdfReal(2.7)->asNumber()->intValue(), 2);
    // Neither 1e300 nor NaN fits an int64_t, and a plain cast of them is undefined in C++, so
    // intValue() has to deal with them before it converts.
    EXPECT_EQ(pdfReal(1e300)->asNumber()->intValue(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(pdfReal(-1e300)->asNumber()->intValue(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(pdfReal(std::nan(""))->asNumber()->intValue(), 0);
}

} // namespace
} // namespace kestrany
