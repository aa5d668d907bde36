// The CFF container: INDEXes, DICTs, the header, charsets, FDSelect and the
// private information, on byte-exact programs.

#include "pdf/fonts/cff_program.h"
#include "pdf/fonts/font_builders.h"
#include "pdf/pdf_error.h"

#include <gtest/gtest.h>

using namespace kestrany;
using namespace kestrany::testing;

namespace {

// Feeds hand-built byte strings to the CFF readers and checks the values or error messages that
// come back. Single structures such as an INDEX or a charset are read directly at a given offset,
// while whole programs go from a CffRecipe through buildCff to parseCff. Failing calls often pass
// through messageOf, which turns the outcome into a string: the message of the expected exception
// type, a marked text for another PdfException, or "no exception". One comparison therefore checks
// both the kind of error and its wording.
template <typename Exception, typename F> QString messageOf(F&& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.message();
    } catch (const PdfException& e) {
        return QStringLiteral("wrong kind: ") + e.toString();
    }
    return QStringLiteral("no exception");
}

// The one charstring holds nothing but endchar, so tests that start from this recipe depend on the
// container around the glyph and not on its outline.
CffRecipe oneGlyph() {
    CffRecipe recipe;
    recipe.charStrings = {CharString().op(t2::endchar)};
    return recipe;
}

} // namespace

TEST(CffIndex, EmptyIndexIsTwoBytesAndElementsAreRangesOfTheProgram) {
    QByteArray bytes = cffIndex({}) + cffIndex({"ab", "", "cde"});
    CffIndex empty = readCffIndex(bytes, 0);
    EXPECT_TRUE(empty.elements.empty());
    EXPECT_EQ(empty.end, 2);
    // Reading starts at 2, where the empty INDEX ended. Element offsets count from the start of
    // the program, not of the INDEX, which is why the slices below are taken from the whole
    // buffer.
    CffIndex three = readCffIndex(bytes, 2);
    ASSERT_EQ(three.elements.size(), 3u);
    QByteArrayView view(bytes);
    EXPECT_EQ(view.sliced(three.elements[0].offset, three.elements[0].length), "ab");
    EXPECT_EQ(three.elements[1].length, 0);
    EXPECT_EQ(view.sliced(three.elements[2].offset, three.elements[2].length), "cde");
    EXPECT_EQ(three.end, bytes.size());
}

TEST(CffIndex, MalformedIndexesFailAsFormatErrors) {
    // The ten filler bytes leave enough data after the size byte, so the failure comes from the
    // size 5 itself and not from running out of input.
    QByteArray badOffSize = be16(1) + char(5) + QByteArray(10, '\1');
    EXPECT_EQ(messageOf<PdfFormatException>([&] { readCffIndex(badOffSize, 0); }),
              QStringLiteral("CFF: bad offSize 5."));
    // Offsets 1, 5, 3: the second element ends before it starts.
    QByteArray backwards = be16(2) + char(1) + char(1) + char(5) + char(3) + QByteArray(4, 'x');
    EXPECT_TRUE(messageOf<PdfFormatException>([&] {
                    readCffIndex(backwards, 0);
                }).contains(QStringLiteral("ends before it starts")));
    // The element claims 200 bytes of a 6-byte program.
    QByteArray pastEnd = be16(1) + char(1) + char(1) + char(201) + "x";
    EXPECT_TRUE(messageOf<PdfFormatException>([&] {
                    readCffIndex(pastEnd, 0);
                }).contains(QStringLiteral("read past the end")));
    // A count whose offsets do not fit.
    QByteArray cutOffsets = be16(60000) + char(4);
    // 60000 elements need 60001 offsets of 4 bytes, 240004 bytes in all, and the program stops
    // right after the size byte.
    EXPECT_TRUE(messageOf<PdfFormatException>([&] {
                    readCffIndex(cutOffsets, 0);
                }).contains(QStringLiteral("read past the end")));
}

// Each case is one operand followed by operator 17 (0x11), so the value lands under key 17.
// Explicit lengths keep the zero bytes, at which a plain C string would stop. In the reals each
// half byte is a digit or sign: e2 a2 5f reads as minus, 2, point, 2, 5, end, and in 5c 1f the c
// stands for "E-", giving 5E-1.
TEST(CffDict, OperandEncodings) {
    struct Case {
        const char* name;
        QByteArray bytes;
        double expected;
    } cases[] = {
        {"small integer", QByteArray("\x8b\x11", 2), 0},
        {"two-byte positive", QByteArray("\xf7\x00\x11", 3), 108},
        {"two-byte negative", QByteArray("\xfb\x00\x11", 3), -108},
        {"shortint -2", QByteArray("\x1c\xff\xfe\x11", 4), -2},
        {"longint", QByteArray("\x1d\xff\xff\xff\xfe\x11", 6), -2},
        {"real -2.25", QByteArray("\x1e\xe2\xa2\x5f\x11", 5), -2.25},
        {"real 1.2E3", QByteArray("\x1e\x1a\x2b\x3f\x11", 5), 1200},
        {"real 5E-1", QByteArray("\x1e\x5c\x1f\x11", 4), 0.5},
    };
    for (const Case& c : cases) {
        CffDict dict = parseCffDict(c.bytes, 0, c.bytes.size());
        ASSERT_EQ(dict[17].size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(dict[17][0], c.expected) << c.name;
    }
}

TEST(CffDict, RepeatedOperatorReplacesAndTwoByteOperatorsAreKeyed1200) {
    // The bytes read 1 op17, 2 3 op17, 4 op(12 7). The second op17 replaces the list {1} instead
    // of appending to it, and the escaped operator gets the key 12 * 100 + 7 = 1207.
    QByteArray bytes = QByteArray("\x8c\x11\x8d\x8e\x11\x8f\x0c\x07", 8);
    CffDict dict = parseCffDict(bytes, 0, bytes.size());
    EXPECT_EQ(dict[17], (std::vector<double>{2, 3}));
    EXPECT_EQ(dict[1207], (std::vector<double>{4}));
}

TEST(CffDict, NumberCutOffByTheEndOfTheDictIsAFormatError) {
    // 0x1d announces a four-byte integer, but two bytes follow.
    QByteArray bytes = QByteArray("\x1d\x00\x00", 3);
    EXPECT_THROW(parseCffDict(bytes, 0, bytes.size()), PdfFormatException);
    // The range itself must lie inside the program.
    EXPECT_THROW(parseCffDict(bytes, 2, 10), PdfFormatException);
}

TEST(CffHeader, VersionAndMissingPieces) {
    CffRecipe v2 = oneGlyph();
    v2.majorVersion = 2;
    EXPECT_EQ(messageOf<PdfUnsupportedException>([&] { parseCff(buildCff(v2)); }),
              QStringLiteral("CFF: unsupported major version 2 (only CFF 1.x is supported)."));
    EXPECT_EQ(messageOf<PdfFormatException>([&] { parseCff(QByteArray("\x01\x00\x04", 3)); }),
              QStringLiteral("CFF: program too short."));
    // The four INDEXes after the header are Name, Top DICT, String and Global Subr, in that order.
    // Leaving the second one empty gives a program without any font.
    QByteArray noTop = QByteArray("\x01\x00\x04\x04", 4) + cffIndex({"N"}) + cffIndex({}) +
                       cffIndex({}) + cffIndex({});
    EXPECT_EQ(messageOf<PdfFormatException>([&] { parseCff(noTop); }),
              QStringLiteral("CFF: empty Top DICT INDEX."));
    // This Top DICT is not empty: it holds operand 0 with operator 15, the charset. What it lacks
    // is operator 17, so parsing gets past the empty INDEX check and fails on the next one.
    QByteArray noCharStrings = QByteArray("\x01\x00\x04\x04", 4) + cffIndex({"N"}) +
                               cffIndex({QByteArray("\x8b\x0f", 2)}) + cffIndex({}) + cffIndex({});
    EXPECT_EQ(messageOf<PdfFormatException>([&] { parseCff(noCharStrings); }),
              QStringLiteral("CFF: missing CharStrings offset."));
    CffRecipe cidWithoutFdArray = oneGlyph();
    // Three zero operands and operator 12 30 mark the font as CID-keyed, which makes FDArray and
    // FDSelect mandatory.
    cidWithoutFdArray.extraTopDict = QByteArray("\x8b\x8b\x8b\x0c\x1e", 5); // ROS
    cidWithoutFdArray.withPrivate = false;
    EXPECT_EQ(messageOf<PdfFormatException>([&] { parseCff(buildCff(cidWithoutFdArray)); }),
              QStringLiteral("CFF: CIDFont without FDArray / FDSelect."));
}

// The em size is the reciprocal of the first matrix operand, so 0.0005 gives 1 / 0.0005 = 2000.
// Zero has no reciprocal and 4 gives less than one unit; both fall back to 1000, as does a font
// without a FontMatrix.
TEST(CffHeader, UnitsPerEmFromFontMatrix) {
    struct Case {
        const char* name;
        QByteArray matrixFirst; // the first FontMatrix operand
        int expected;
    } cases[] = {
        {"0.0005", QByteArray("\x1e\x0a\x00\x05\xff", 5), 2000},
        {"0.001", QByteArray("\x1e\x0a\x00\x1f", 4), 1000},
        {"0", QByteArray("\x8b", 1), 1000},
        {"4 gives 1/4, below 1", QByteArray("\x8f", 1), 1000},
        {"0.0004 rounds 2500", QByteArray("\x1e\x0a\x00\x04\xff", 5), 2500},
    };
    for (const Case& c : cases) {
        CffRecipe recipe = oneGlyph();
        // The six operands are m 0 0 m 0 0, a plain scale by m, followed by the two-byte operator
        // 12 7.
        recipe.extraTopDict = c.matrixFirst + QByteArray("\x8b\x8b", 2) + c.matrixFirst +
                              QByteArray("\x8b\x8b", 2) + cffOp(1207);
        EXPECT_EQ(parseCff(buildCff(recipe))->unitsPerEm(), c.expected) << c.name;
    }
    EXPECT_EQ(parseCff(buildCff(oneGlyph()))->unitsPerEm(), 1000);
}

TEST(CffCharset, FormatsAndPredefinedCharsets) {
    // Charsets at offset 3: offsets 0 to 2 name the predefined ones.
    const QByteArray at3 = QByteArray(3, 'x');
    // Format 1, ranges (5, 2 left) and (100, 0 left), five glyphs.
    QByteArray format1 = at3 + char(1) + be16(5) + char(2) + be16(100) + char(0);
    // Glyph 0 is not stored and gets id 0. The first range then covers 5, 6 and 7, its start plus
    // two more, and the second adds 100, which makes up the five glyphs asked for.
    EXPECT_EQ(readCffCharset(format1, 3, 5), (std::vector<int>{0, 5, 6, 7, 100}));
    // Format 2 differs from format 1 in that the count left in a range takes two bytes: 9 with 1
    // left names 9 and 10.
    QByteArray format2 = at3 + char(2) + be16(9) + be16(1);
    EXPECT_EQ(readCffCharset(format2, 3, 3), (std::vector<int>{0, 9, 10}));
    QByteArray format0 = at3 + char(0) + be16(42) + be16(7);
    EXPECT_EQ(readCffCharset(format0, 3, 3), (std::vector<int>{0, 42, 7}));
    // The bytes at these offsets are the filler 'x', which is no charset format, so the call would
    // throw if it took 0, 1 or 2 for a position to read from.
    for (int predefined : {0, 1, 2})
        EXPECT_EQ(readCffCharset(format1, predefined, 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(messageOf<PdfFormatException>([&] { readCffCharset(at3 + char(3), 3, 2); }),
              QStringLiteral("CFF: unknown charset format 3."));
    // A charset cut off before all glyphs are named.
    EXPECT_THROW(readCffCharset(at3 + char(0) + be16(42), 3, 3), PdfFormatException);
}

TEST(CffFdSelect, Format3RangesEndAtTheSentinelAndNeverPastTheGlyphCount) {
    // Two ranges: glyphs 0 to 9 use entry 0, glyphs from 10 on use entry 1, and the sentinel 20
    // closes the last one. With 15 glyphs the second range is clipped to 10 to 14, so the result
    // has one entry per glyph.
    QByteArray format3 =
        QByteArray(1, '\3') + be16(2) + be16(0) + char(0) + be16(10) + char(1) + be16(20);
    std::vector<int> select = readCffFdSelect(format3, 0, 15);
    ASSERT_EQ(select.size(), 15u);
    for (int g = 0; g < 15; ++g)
        EXPECT_EQ(select[size_t(g)], g < 10 ? 0 : 1) << g;
    // Format 0 is a plain list with one byte per glyph after the format byte.
    EXPECT_EQ(readCffFdSelect(QByteArray("\x00\x02\x01", 3), 0, 2), (std::vector<int>{2, 1}));
    EXPECT_EQ(messageOf<PdfFormatException>([&] { readCffFdSelect(QByteArray("\x01", 1), 0, 2); }),
              QStringLiteral("CFF: unknown FDSelect format 1."));
}

TEST(CffCidKeyed, LowestGlyphWinsACidAndFdSelectChoosesThePrivate) {
    CffRecipe recipe;
    for (int i = 0; i < 5; ++i)
        recipe.charStrings.push_back(CharString().op(t2::endchar));
    // In a CID-keyed font the charset holds CIDs. Glyphs 1 to 4 get 3, 9, 7 and 7, so CID 7 is
    // claimed by glyphs 3 and 4 and the lookup must return 3. CID 8 belongs to no glyph and gives
    // glyph 0.
    recipe.charset = QByteArray(1, '\0') + be16(3) + be16(9) + be16(7) + be16(7);
    recipe.fdSelect = QByteArray(1, '\0') + QByteArray("\x00\x00\x00\x01\x01", 5);
    recipe.fdCount = 2;
    recipe.extraPrivateDict = QByteArray("\x8f\x14", 2); // defaultWidthX 4
    auto program = parseCff(buildCff(recipe));
    EXPECT_TRUE(program->cidKeyed);
    EXPECT_EQ(program->glyphIdForCid(7), 3);
    EXPECT_EQ(program->glyphIdForCid(9), 2);
    EXPECT_EQ(program->glyphIdForCid(8), 0);
    ASSERT_EQ(program->fdPrivateDicts.size(), 2u);
    // Addresses are compared because both dictionaries are built with the same extra bytes; equal
    // values would not show which one was chosen. FDSelect sends glyph 4 to entry 1 and glyph 0 to
    // entry 0.
    EXPECT_EQ(&program->privateDictFor(4), &program->fdPrivateDicts[1]);
    EXPECT_EQ(&program->privateDictFor(0), &program->fdPrivateDicts[0]);
    EXPECT_DOUBLE_EQ(program->fdPrivateDicts[1].defaultWidthX, 4);
}

TEST(CffPrivate, OneOperandOrOutsideTheProgramGivesTheEmptyPrivate) {
    // Operator 18 takes a size and an offset. A missing offset yields empty defaults instead of an
    // exception, and so does the range 35 + 10 = 45 in a 40-byte program below.
    CffDict oneOperand{{18, {10}}};
    CffPrivateDict empty = readCffPrivateDict(QByteArray(40, '\0'), oneOperand);
    EXPECT_TRUE(empty.localSubrs.empty());
    EXPECT_EQ(empty.defaultWidthX, 0);
    CffDict outside{{18, {10, 35}}};
    EXPECT_TRUE(readCffPrivateDict(QByteArray(40, '\0'), outside).localSubrs.empty());
    // Widths and Subrs relative to the Private DICT.
    QByteArray bytes = QByteArray("\x8b\x8b\x8b\x8b", 4) +
                       QByteArray("\x9b\x14\x95\x15\x91\x13", 6) + cffIndex({"s"});
    // Six bytes from offset 4: 16 op20 (default width), 10 op21 (nominal width), 6 op19 (Subrs).
    // The Subrs offset counts from the start of the DICT, so the INDEX is found at 4 + 6 = 10,
    // directly after it.
    CffDict inside{{18, {6, 4}}};
    CffPrivateDict priv = readCffPrivateDict(bytes, inside);
    EXPECT_EQ(priv.defaultWidthX, 16);
    EXPECT_EQ(priv.nominalWidthX, 10);
    ASSERT_EQ(priv.localSubrs.size(), 1u);
}

TEST(CffNames, StringIdsAndGlyphNames) {
    CffRecipe recipe;
    recipe.charStrings = {CharString().op(t2::endchar), CharString().op(t2::endchar),
                          CharString().op(t2::endchar)};
    recipe.strings = {"Custom"};
    recipe.charset = QByteArray(1, '\0') + be16(34) + be16(391); // A, then "Custom"
    auto program = parseCff(buildCff(recipe));
    EXPECT_EQ(program->stringId(u"A"), 34);
    // Ids 0 to 390 are the standard strings, so the font's own first string gets 391.
    EXPECT_EQ(program->stringId(u"Custom"), 391);
    EXPECT_EQ(program->stringId(u"Other"), std::nullopt);
    EXPECT_EQ(program->glyphIdForName(u"A"), 1);
    EXPECT_EQ(program->glyphIdForName(u"Custom"), 2);
    // "B" is a standard string, but no glyph in this charset carries its id, so the name has no
    // glyph.
    EXPECT_EQ(program->glyphIdForName(u"B"), std::nullopt);
    EXPECT_EQ(cffStandardStringId(u".notdef"), 0);
    EXPECT_EQ(cffStandardStringId(u"Semibold"), 390);
    EXPECT_EQ(cffStandardString(104), QStringLiteral("quotesingle"));
}

TEST(CffOpenType, CffTableOfAnOpenTypeFont) {
    QByteArray cff = buildCff(oneGlyph());
    // The header takes 12 bytes and the single table record 16, which puts the table at offset 28.
    // The checksum field is 0 and the table is still found, so it is not verified.
    QByteArray otf = QByteArray("OTTO") + be16(1) + QByteArray(6, '\0') + "CFF " + be32(0) +
                     be32(28) + be32(cff.size()) + cff;
    EXPECT_EQ(findOpenTypeCffTable(otf), cff);
    // With one byte gone the recorded length runs past the end of the file, and the result is no
    // table rather than a shortened one.
    QByteArray cut = otf.left(otf.size() - 1);
    EXPECT_EQ(findOpenTypeCffTable(cut), std::nullopt);
    EXPECT_EQ(findOpenTypeCffTable(QByteArray("OTTO")), std::nullopt);
}
