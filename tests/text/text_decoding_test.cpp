/*
 * Checks how raw bytes become lines of text with an encoding label and a line-ending label, and
 * how each line maps back to its bytes. The expected rule is UTF-16 when its two-byte mark leads,
 * else UTF-8 when the whole input is well formed, else Windows-1252 under the label Latin-1.
 * Tables of input and expected result drive the direct decoding, detection and splitting checks,
 * while the file tests write to a temporary folder and read back through the path-based functions.
 * Random input then holds decodeTextBytes to the result of detectLineEnding and splitTextLines on
 * the decoded text.
 */
#include "text/text_decoding.h"

#include "support/temp_dir.h"

#include <QStringDecoder>
#include <gtest/gtest.h>
#include <random>

using namespace kestrany;
using kestrany::testing::TempDir;

namespace {

// The label expected when a text holds no line break at all.
const QString kDash = QStringLiteral("\u2013");
const QChar kCr = u'\r';

// Takes ints so that values above 0x7F can stand in braces without a narrowing error. Zero bytes
// are kept, whereas a plain literal turned into a QByteArray would end at the first one.
QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

// An empty literal still adds an entry, so a trailing "" stands for the empty line after a final
// break. QString compares null and empty as equal, so such an entry also matches QString().
QStringList linesOf(std::initializer_list<const char*> lines) {
    QStringList result;
    for (const char* line : lines)
        result.append(QString::fromUtf8(line));
    return result;
}

// Appends UTF-16 code units without checking them, so expected values can hold lone surrogates,
// U+0000 and U+FEFF.
QString unitsOf(std::initializer_list<char16_t> units) {
    QString text;
    for (char16_t u : units)
        text.append(QChar(u));
    return text;
}

// The braces for the expected value are read in the order encoding, line ending, lines.
struct DecodeCase {
    const char* name;
    QByteArray bytes;
    bool ignoreLineEndings;
    DecodedText expected;
};

// The line-ending label describes the source, so the flag that normalises breaks must not change
// it. For example "a\rb\nc" is labelled CR both ways, but gives two lines without the flag, where
// only LF splits, and three with it. A single 0xFF is too short for a UTF-16 mark and is not valid
// UTF-8, so it ends as one Windows-1252 character.
TEST(DecodeTextBytesTest, Table) {
    const QString u = QStringLiteral("UTF-8");
    const QString le = QStringLiteral("UTF-16 LE");
    const QString be = QStringLiteral("UTF-16 BE");
    const QString latin = QStringLiteral("Latin-1");
    const DecodeCase cases[] = {
        {"empty", {}, false, {u, kDash, {QString()}}},
        {"lf with final break",
         "a\nb\n",
         false,
         {u, QStringLiteral("LF"), linesOf({"a", "b", ""})}},
        {"crlf keeps cr", "a\r\nb", false, {u, QStringLiteral("CRLF"), linesOf({"a\r", "b"})}},
        {"crlf normalised", "a\r\nb", true, {u, QStringLiteral("CRLF"), linesOf({"a", "b"})}},
        {"lone cr and lf", "a\rb\nc", false, {u, QStringLiteral("CR"), linesOf({"a\rb", "c"})}},
        {"lone cr and lf normalised",
         "a\rb\nc",
         true,
         {u, QStringLiteral("CR"), linesOf({"a", "b", "c"})}},
        {"mixed", "a\r\nb\nc", false, {u, QStringLiteral("Mixed"), linesOf({"a\r", "b", "c"})}},
        {"bom dropped", bytesOf({0xEF, 0xBB, 0xBF, 0x41}), false, {u, kDash, linesOf({"A"})}},
        {"only one bom dropped",
         bytesOf({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x41}),
         false,
         {u, kDash, {unitsOf({0xFEFF, u'A'})}}},
        {"bom not at start stays",
         bytesOf({0x41, 0xEF, 0xBB, 0xBF}),
         false,
         {u, kDash, {unitsOf({u'A', 0xFEFF})}}},
        {"multibyte utf-8",
         "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80",
         false,
         {u, kDash, {QStringLiteral("grüß \U0001F600")}}},
        {"utf-16 le",
         bytesOf({0xFF, 0xFE, 0x41, 0x00, 0x0A, 0x00}),
         false,
         {le, QStringLiteral("LF"), linesOf({"A", ""})}},
        // An odd last byte is kept as U+FFFD: a file that differs from
        // another only in it must not compare equal.
        {"utf-16 le odd byte kept",
         bytesOf({0xFF, 0xFE, 0x41, 0x00, 0x42}),
         false,
         {le, kDash, {unitsOf({u'A', 0xFFFD})}}},
        {"utf-16 le mark only and a byte",
         bytesOf({0xFF, 0xFE, 0x41}),
         false,
         {le, kDash, {unitsOf({0xFFFD})}}},
        {"utf-16 le surrogates as they are",
         bytesOf({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8}),
         false,
         {le, kDash, {unitsOf({0xD83D, 0xDE00, 0xD800})}}},
        {"utf-16 be",
         bytesOf({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x0D, 0x00, 0x0A, 0x20, 0xAC}),
         false,
         {be, QStringLiteral("CRLF"), {QStringLiteral("A\r"), QStringLiteral("€")}}},
        {"single ff", bytesOf({0xFF}), false, {latin, kDash, {QStringLiteral("ÿ")}}},
        {"byte 80 is the euro sign", bytesOf({0x80}), false, {latin, kDash, {QStringLiteral("€")}}},
        {"windows-1252 text",
         "caf\xE9\r\n\x93ok\x94",
         false,
         {latin, QStringLiteral("CRLF"), {QStringLiteral("café\r"), QStringLiteral("“ok”")}}},
        {"utf-16 ascii without mark is utf-8",
         bytesOf({0x41, 0x00, 0x42, 0x00}),
         false,
         {u, kDash, {unitsOf({u'A', 0, u'B', 0})}}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedText decoded = decodeTextBytes(c.bytes, c.ignoreLineEndings);
        EXPECT_EQ(decoded.encoding, c.expected.encoding);
        EXPECT_EQ(decoded.lineEnding, c.expected.lineEnding);
        EXPECT_EQ(decoded.lines, c.expected.lines);
        // Compared with the result above and not with the table, so a failure on this line alone
        // means that the two entry points disagree.
        EXPECT_EQ(decodeFetchedText(c.bytes, c.ignoreLineEndings), decoded);
    }
}

// Every malformed form must fail the strict step, or a Windows-1252 file would
// come out as UTF-8 with replacement characters.
TEST(DecodeTextBytesTest, MalformedUtf8FallsBackToWindows1252) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each row breaks a different rule of UTF-8. F4 90 80 80 would be U+110000, one past the last
    // code point, ED A0 80 would be the surrogate U+D800, and E2 82 is the euro sign without its
    // last byte AC. An overlong form spends more bytes than its value needs, as C0 80 does for
    // zero.
    const Case cases[] = {
        {"overlong two-byte NUL", bytesOf({0x41, 0xC0, 0x80})},
        {"overlong two-byte slash", bytesOf({0xC1, 0xBF})},
        {"overlong three-byte", bytesOf({0xE0, 0x80, 0xAF})},
        {"overlong four-byte", bytesOf({0xF0, 0x80, 0x80, 0xAF})},
        {"surrogate encoded in utf-8", bytesOf({0xED, 0xA0, 0x80})},
        {"low surrogate encoded in utf-8", bytesOf({0x61, 0xED, 0xBF, 0xBF})},
        {"beyond U+10FFFF", bytesOf({0xF4, 0x90, 0x80, 0x80})},
        {"F5 lead byte", bytesOf({0xF5, 0x80, 0x80, 0x80})},
        {"truncated at the end", bytesOf({0x61, 0xE2, 0x82})},
        {"truncated in the middle", bytesOf({0xE2, 0x82, 0x61, 0x62})},
        {"lone continuation byte", bytesOf({0x61, 0x80, 0x62})},
        {"bom then malformed", bytesOf({0xEF, 0xBB, 0xBF, 0xC0, 0x80})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedText decoded = decodeTextBytes(c.bytes);
        EXPECT_EQ(decoded.encoding, QStringLiteral("Latin-1"));
        // No input here has a line break, so the whole text is one line. The fallback starts again
        // from byte 0, which means a UTF-8 mark before the malformed part is not dropped but comes
        // out as three Windows-1252 characters.
        EXPECT_EQ(decoded.lines, QStringList{decodeWindows1252(c.bytes)});
    }
}

// The strict step must not refuse too much either. F4 8F BF BF is U+10FFFF, stored as the pair
// DBFF DFFF, and EF BF BE is U+FFFE, which is a noncharacter but still well-formed UTF-8.
TEST(DecodeTextBytesTest, LargestCodePointAndNoncharactersAreValidUtf8) {
    const DecodedText decoded =
        decodeTextBytes(bytesOf({0xF4, 0x8F, 0xBF, 0xBF, 0xEF, 0xBF, 0xBE}));
    EXPECT_EQ(decoded.encoding, QStringLiteral("UTF-8"));
    EXPECT_EQ(decoded.lines, QStringList{unitsOf({0xDBFF, 0xDFFF, 0xFFFE})});
}

// Windows-1252 differs from ISO-8859-1 only in 0x80 to 0x9F. Five codes there, 81, 8D, 8F, 90 and
// 9D, have no character assigned and must come through with their own value, so that no byte is
// lost or replaced.
TEST(DecodeWindows1252Test, HighRangeAndUndefinedCodes) {
    EXPECT_EQ(decodeWindows1252(bytesOf({0x80, 0x81, 0xA9})), unitsOf({0x20AC, 0x0081, 0x00A9}));
    EXPECT_EQ(decodeWindows1252(bytesOf({0x8D, 0x8F, 0x90, 0x9D})),
              unitsOf({0x8D, 0x8F, 0x90, 0x9D}));
    EXPECT_EQ(decodeWindows1252(bytesOf({0x82, 0x8A, 0x96, 0x99, 0x9F})),
              unitsOf({0x201A, 0x0160, 0x2013, 0x2122, 0x0178}));
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = decodeWindows1252(all);
    // Fatal on purpose, because the loop below indexes the text by byte value and relies on one
    // character per byte.
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b) {
        // The range with its own mapping is sampled above; each byte outside it must keep its
        // value.
        if (b >= 0x80 && b <= 0x9F)
            continue;
        EXPECT_EQ(text[b].unicode(), b) << b;
    }
}

// A CRLF pair together with a lone CR or LF is Mixed, but lone CRs and LFs without a pair count as
// CR. So "\n\r" is CR, since the order is wrong for a pair, and "\r\r\n" is Mixed, being a lone CR
// followed by a pair.
TEST(DetectLineEndingTest, Table) {
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("a\r\nb\r\n"), QStringLiteral("CRLF")},
        {QStringLiteral("a\r\nb\nc"), QStringLiteral("Mixed")},
        {QStringLiteral("a\r\nb\rc"), QStringLiteral("Mixed")},
        {QStringLiteral("a\rb\nc"), QStringLiteral("CR")},
        {QStringLiteral("a\nb"), QStringLiteral("LF")},
        {QStringLiteral("abc"), kDash},
        {QString(), kDash},
        {QStringLiteral("a\n\rb"), QStringLiteral("CR")},
        {QStringLiteral("\r\r\n"), QStringLiteral("Mixed")},
        {QStringLiteral("\r"), QStringLiteral("CR")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detectLineEnding(c.text), c.expected) << c.text.toStdString();
}

// The result has one line more than there are breaks, so empty text gives one empty line. Without
// the flag only LF breaks and a CR stays in its line. With it "\r\r\n" holds two breaks, CR and
// CRLF, and so gives three empty lines.
TEST(SplitTextLinesTest, Table) {
    const struct {
        QString text;
        bool normalise;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("a\r\nb"), false, {QStringLiteral("a\r"), QStringLiteral("b")}},
        {QStringLiteral("a\r\nb"), true, {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\rb"), true, {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\rb"), false, {QStringLiteral("a\rb")}},
        {QStringLiteral("a\n"), false, {QStringLiteral("a"), QString()}},
        {QStringLiteral("a\n"), true, {QStringLiteral("a"), QString()}},
        {QString(), false, {QString()}},
        {QStringLiteral("\n\n"), false, {QString(), QString(), QString()}},
        {QStringLiteral("\r\r\n"), true, {QString(), QString(), QString()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitTextLines(c.text, c.normalise), c.expected)
            << c.text.toStdString() << " normalise=" << c.normalise;
}

// A zero byte within the window marks the data as binary. Index 8191 is the last one looked at and
// 8192 the first one ignored, so the two rows around that edge catch an off-by-one error. Empty
// data counts as text.
TEST(LooksLikeTextTest, OnlyTheFirst8192BytesCount) {
    const struct {
        qsizetype size;
        qsizetype zeroAt; // -1: none
        bool expected;
    } cases[] = {
        {0, -1, true},        {10000, -1, true}, {10000, 9000, true}, {10000, 8192, true},
        {10000, 8191, false}, {10000, 0, false}, {1, 0, false},
    };
    for (const auto& c : cases) {
        // The filler holds no zero, so the byte set below is the only one that can change the
        // answer.
        QByteArray bytes(c.size, 'x');
        if (c.zeroAt >= 0)
            bytes[c.zeroAt] = 0;
        EXPECT_EQ(looksLikeText(bytes), c.expected) << c.size << " " << c.zeroAt;
    }
}

TEST(ReadTextFileTest, ReadsAndDecodesTheWholeFile) {
    TempDir dir;
    const QString path = dir.write(QStringLiteral("crlf.txt"), "one\r\ntwo\r\n");
    const std::optional<DecodedText> raw = readTextFile(path);
    // Stops the test here, since reading an empty optional below would be undefined.
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(*raw, (DecodedText{QStringLiteral("UTF-8"),
                                 QStringLiteral("CRLF"),
                                 {QStringLiteral("one\r"), QStringLiteral("two\r"), QString()}}));
    const std::optional<DecodedText> normalised = readTextFile(path, true);
    ASSERT_TRUE(normalised.has_value());
    EXPECT_EQ(normalised->lines, (linesOf({"one", "two", ""})));

    // An empty file is a success with one empty line and must stay distinct from a failure, which
    // is nullopt.
    const std::optional<DecodedText> empty = readTextFile(dir.write(QStringLiteral("empty"), {}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->lines, QStringList{QString()});
}

TEST(ReadTextFileTest, FailuresGiveNothing) {
    TempDir dir;
    // A folder exists but has no content to read, so it must fail just as a missing path does.
    EXPECT_EQ(readTextFile(dir.mkdir(QStringLiteral("folder"))), std::nullopt);
    EXPECT_EQ(readTextFile(dir.filePath(QStringLiteral("missing.txt"))), std::nullopt);
    EXPECT_EQ(redecodeWithEncoding(dir.filePath(QStringLiteral("missing.txt")),
                                   QStringLiteral("UTF-8"), false),
              std::nullopt);
}

// With the encoding given there is no detection and no fallback. A leading mark stays in the first
// line as U+FEFF, and malformed input becomes U+FFFD: in 41 C0 0A 42 the C0 is replaced while the
// LF after it still splits. Latin-1 here is true ISO-8859-1, so 0x80 becomes U+0080 and not the
// euro sign that automatic detection gives.
TEST(RedecodeWithEncodingTest, HandPickedEncodings) {
    TempDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
        QString encoding;
        bool ignoreLineEndings;
        QStringList expected;
    } cases[] = {
        {"utf-16 le keeps the mark",
         bytesOf({0xFF, 0xFE, 0x41, 0x00, 0x0A, 0x00, 0x42, 0x00, 0x43}),
         QStringLiteral("UTF-16 LE"),
         false,
         {unitsOf({0xFEFF, u'A'}), unitsOf({u'B', 0xFFFD})}},
        {"utf-16 be from byte 0",
         bytesOf({0x00, 0x41, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0x42}),
         QStringLiteral("UTF-16 BE"),
         true,
         {QStringLiteral("A"), QStringLiteral("B")}},
        {"latin-1 is iso-8859-1",
         bytesOf({0x80, 0x41, 0x9F}),
         QStringLiteral("Latin-1"),
         false,
         {unitsOf({0x80, u'A', 0x9F})}},
        {"utf-8 replaces and keeps the bom",
         bytesOf({0xEF, 0xBB, 0xBF, 0x41, 0xC0, 0x0A, 0x42}),
         QStringLiteral("UTF-8"),
         false,
         {unitsOf({0xFEFF, u'A', 0xFFFD}), QStringLiteral("B")}},
        {"crlf kept without the flag",
         "x\r\ny",
         QStringLiteral("UTF-8"),
         false,
         {QStringLiteral("x\r"), QStringLiteral("y")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the file name, so a new name must not contain a slash.
        const QString path = dir.write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(redecodeWithEncoding(path, c.encoding, c.ignoreLineEndings), c.expected);
    }
}

} // namespace

namespace kestrany {
namespace {

// Valid UTF-8 is split straight from its bytes; the lines and the label must be
// those of splitting and labelling the decoded text as a whole.
TEST(DecodeTextBytesTest, ByteLevelSplittingAgreesWithTheDecodedText) {
    // Each piece is valid UTF-8 by itself, so any sequence of them is too and the label must be
    // UTF-8 in each round. Lone CR and LF pieces can also meet to form a CRLF, and the mark can
    // land at the start, in the middle or twice in a row.
    const QByteArray pieces[] = {"a",  "\xC3\xA9", "\xE2\x82\xAC", "\r",
                                 "\n", "\r\n",     "\xEF\xBB\xBF", " "};
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        // Length 0 is included, so empty input is compared as well.
        const int length = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < length; ++i)
            bytes += pieces[std::uniform_int_distribution<int>(0, 7)(random)];
        // The reference keeps every mark (QString::fromUtf8 would drop one itself),
        // then drops exactly one leading U+FEFF.
        QStringDecoder reference(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        QString text = reference.decode(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        for (const bool flag : {false, true}) {
            const DecodedText decoded = decodeTextBytes(bytes, flag);
            EXPECT_EQ(decoded.encoding, QStringLiteral("UTF-8"));
            EXPECT_EQ(decoded.lines, splitTextLines(text, flag))
                << bytes.toHex().constData() << flag;
            EXPECT_EQ(decoded.lineEnding, detectLineEnding(text)) << bytes.toHex().constData();
        }
    }
    // A malformed sequence in a late line still decides for the whole file.
    const DecodedText latin = decodeTextBytes(QByteArray("ok\nstill ok\nbad \xC3\n"));
    // C3 opens a two-byte sequence, but the LF that follows is no continuation byte. The two good
    // lines before it must not be kept as UTF-8.
    EXPECT_EQ(latin.encoding, QStringLiteral("Latin-1"));
    // Three LFs make four lines, the last one empty.
    EXPECT_EQ(latin.lines.size(), 4);
}

} // namespace
} // namespace kestrany

namespace {

// Each decoded line's byte range, cut back out of the bytes it came from.
QList<QByteArray> linePieces(const QByteArray& bytes, bool ignoreLineEndings) {
    const kestrany::DecodedText decoded = kestrany::decodeTextBytes(bytes, ignoreLineEndings);
    // The offsets count bytes of the source, not characters, and the flag must be the one used for
    // decoding, or the ends would belong to other lines.
    const std::vector<qsizetype> ends =
        kestrany::decodedLineEnds(bytes, decoded, ignoreLineEndings);
    QList<QByteArray> pieces;
    qsizetype start = 0;
    for (qsizetype end : ends) {
        // Each end is exclusive and serves as the next start, so the pieces join up without gaps.
        // A break belongs to the line it closes, a mark to the first line, and an empty last line
        // gives an empty piece.
        pieces.append(bytes.mid(start, end - start));
        start = end;
    }
    return pieces;
}

TEST(DecodedLineEndsTest, EachLineMapsBackToItsOwnBytes) {
    // Writes the mark and then each unit with its low byte first, stopping at the terminating zero
    // unit, so the text itself cannot contain U+0000.
    const auto le = [](const char16_t* text) {
        QByteArray b("\xFF\xFE", 2);
        for (const char16_t* p = text; *p; ++p)
            b.append(char(*p & 0xFF)).append(char(*p >> 8));
        return b;
    };
    // Literals are split after a hex escape where the next letter is an "a", which would otherwise
    // be read as another hex digit. The UTF-16 pieces need explicit lengths because of their zero
    // bytes: the first is 8 long, 2 for the mark and 2 each for a, CR and LF. An odd last byte
    // stays with the last line.
    const struct {
        const char* name;
        QByteArray bytes;
        bool ignoreLineEndings;
        QList<QByteArray> pieces;
    } cases[] = {
        {"utf-8 multibyte",
         "caf\xc3\xa9\n\xf0\x9f\x98\x80\nz",
         false,
         {"caf\xc3\xa9\n", "\xf0\x9f\x98\x80\n", "z"}},
        {"utf-8 with a byte-order mark",
         "\xef\xbb\xbf"
         "a\nb\n",
         false,
         {"\xef\xbb\xbf"
          "a\n",
          "b\n", ""}},
        {"crlf kept in the line", "a\r\nb", false, {"a\r\n", "b"}},
        {"crlf, cr and lf with line ends ignored",
         "a\r\nb\rc\nd",
         true,
         {"a\r\n", "b\r", "c\n", "d"}},
        {"latin-1", "caf\xe9\n\x80\n", false, {"caf\xe9\n", "\x80\n", ""}},
        {"utf-16 le",
         le(u"a\r\nb\n"),
         true,
         {QByteArray("\xFF\xFE"
                     "a\0\r\0\n\0",
                     8),
          QByteArray("b\0\n\0", 4), QByteArray()}},
        {"utf-16 le odd byte", le(u"ab") + 'x', false, {le(u"ab") + 'x'}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linePieces(c.bytes, c.ignoreLineEndings), c.pieces) << c.name;
}

} // namespace
