// CMaps: the sections a parse collects, the ToUnicode lookups and the
// composite-font code splitting and CIDs.

#include "pdf/fonts/cmap.h"

#include <gtest/gtest.h>

using namespace kestrany;

namespace {

// Runs small CMap sections through the two parsers and checks what a code maps to. The wrapper
// adds the PostScript prologue and epilogue that surround the sections in a real CMap, so a test
// spells out just the section it is about. ToUnicodeCMap turns codes into text, while CidCMap
// first splits a byte string into codes of varying length and then maps a code to a CID. Malformed
// entries are expected to be dropped without an error and without losing the good ones beside
// them.
QByteArray wrap(const QByteArray& sections) {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n" + sections +
           "\nendcmap CMapName currentdict /CMap defineresource pop end end";
}

ToUnicodeCMap toUnicode(const QByteArray& sections) {
    return ToUnicodeCMap::parse(wrap(sections));
}

} // namespace

TEST(ToUnicodeCMap, BfRanges) {
    // A code maps to the start text with its last UTF-16 unit raised by code minus range start, so
    // 0x42 in a range from 0x41 gives "a" + 1 = "b". In the resynchronised case <01> is dropped
    // with the name after it, and the next three strings form the range 0x02 to 0x41 starting at
    // 0x43. Code 0x41 is then 0x3F steps in.
    struct Case {
        const char* name;
        QByteArray section;
        CMapCode code;
        QString expected;
    } cases[] = {
        {"incrementing", "1 beginbfrange <0041> <0043> <0061> endbfrange", 0x42,
         QStringLiteral("b")},
        {"incrementing end", "1 beginbfrange <0041> <0043> <0061> endbfrange", 0x43,
         QStringLiteral("c")},
        {"array", "1 beginbfrange <0000> <0002> [<0041> <0042>] endbfrange", 1,
         QStringLiteral("B")},
        {"array past its end", "1 beginbfrange <0000> <0002> [<0041> <0042>] endbfrange", 2,
         QString()},
        {"whole last unit increments", "1 beginbfrange <10> <11> <00FF> endbfrange", 0x11,
         QString(QChar(0x0100))},
        {"wraps within 16 bits", "1 beginbfrange <10> <11> <FFFF> endbfrange", 0x11,
         QString(QChar(0x0000))},
        {"accented start", "1 beginbfrange <41> <43> <00E0> endbfrange", 0x42,
         QString(QChar(0xE1))},
        {"resynchronises on strings", "1 beginbfrange <01> /x <02> <0041> <0043> <0061> endbfrange",
         0x02, QStringLiteral("C")},
        {"resynchronised range reaches 0x41",
         "1 beginbfrange <01> /x <02> <0041> <0043> <0061> endbfrange", 0x41,
         QString(QChar(0x43 + 0x3F))},
        {"outside every range", "1 beginbfrange <0041> <0043> <0061> endbfrange", 0x44, QString()},
        {"huge range costs nothing", "1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange", 0x10,
         QStringLiteral("Q")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toUnicode(c.section).lookup(c.code), c.expected) << c.name;
    // The trailing <0061> of the resynchronised case starts nothing.
    EXPECT_EQ(
        toUnicode("1 beginbfrange <01> /x <02> <0041> <0043> <0061> endbfrange").bfRanges.size(),
        1u);
}

TEST(ToUnicodeCMap, BfChars) {
    // <004142> has an odd length: 0x0041 is "A" and the lone 0x42 becomes "B". <D83DDE00> is a
    // surrogate pair, which must stay together as one character.
    ToUnicodeCMap cmap =
        toUnicode("3 beginbfchar <01> <004142> <02> <D83DDE00> <05> <0041> endbfchar\n"
                  "1 beginbfchar <05> <0042> endbfchar\n"
                  "1 beginbfrange <01> <05> <0061> endbfrange");
    EXPECT_EQ(cmap.lookup(1), QStringLiteral("AB"));
    EXPECT_EQ(cmap.lookup(2), QString::fromUcs4(U"\U0001F600", 1));
    EXPECT_EQ(cmap.lookup(5), QStringLiteral("B")); // the later entry wins
    EXPECT_EQ(cmap.lookup(3), QStringLiteral("c")); // bfchar first, then the range
}

TEST(ToUnicodeCMap, MalformedEntriesAreSkipped) {
    // The number 5 is no destination, so code 1 is dropped, and reading resumes at <02>, which
    // still finds its own pair.
    ToUnicodeCMap cmap = toUnicode("2 beginbfchar <01> 5 <02> <0041> endbfchar\n"
                                   "1 beginbfchar <0102030405> <0042> endbfchar\n"
                                   "1 beginbfrange <03> <04> /x endbfrange");
    EXPECT_EQ(cmap.lookup(1), QString());
    EXPECT_EQ(cmap.lookup(2), QStringLiteral("A"));
    EXPECT_EQ(cmap.bfChars.size(), 1);  // the five-byte code is no code
    EXPECT_TRUE(cmap.bfRanges.empty()); // a name is no destination
    // Nothing parses at all: empty tables, no error.
    EXPECT_TRUE(ToUnicodeCMap::parse("garbage ( unterminated").bfChars.isEmpty());
}

// A lone last byte counts as the low half of a unit: 0x42 becomes U+0042, not U+4200.
TEST(Utf16Be, OddLastByteIsOneMoreUnit) {
    EXPECT_EQ(decodeUtf16Be(QByteArray("\x00\x41\x42", 3)),
              QString(QStringLiteral("A") + QChar(0x42)));
    EXPECT_EQ(decodeUtf16Be(QByteArray()), QString());
}

TEST(CidCMap, SplitCodes) {
    CidCMap identity = CidCMap::identityCMap();
    // Each unit is a byte count and a code. Identity takes two bytes at a time, and the odd byte
    // left at the end becomes a one-byte code instead of being lost.
    EXPECT_EQ(identity.splitCodes(QByteArray("\x00\x41\x00\x42\x43", 5)),
              (std::vector<CMapCodeUnit>{{2, 0x41}, {2, 0x42}, {1, 0x43}}));

    CidCMap mixed =
        CidCMap::parse(wrap("2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange"));
    // 0x81 lies above the one-byte range 00 to 80, so the next byte is taken too and 0x8140 fits
    // the two-byte range. A lone 0x81 has no second byte and is returned by itself.
    EXPECT_EQ(mixed.splitCodes(QByteArray("\x81\x40\x41", 3)),
              (std::vector<CMapCodeUnit>{{2, 0x8140}, {1, 0x41}}));
    EXPECT_EQ(mixed.splitCodes(QByteArray("\x81", 1)), (std::vector<CMapCodeUnit>{{1, 0x81}}));
    // 0xA0 is in no one-byte range, 0xA0 0x20 in no two-byte range: one byte anyway.
    EXPECT_EQ(mixed.splitCodes(QByteArray("\xa0\x20", 2)),
              (std::vector<CMapCodeUnit>{{1, 0xA0}, {1, 0x20}}));

    // The named CMap is not loaded. Without codespace ranges each byte is its own code, and
    // without CID entries code 1 gives CID 0.
    CidCMap usecmapOnly = CidCMap::parse(wrap("/Adobe-Japan1-6 usecmap"));
    EXPECT_EQ(usecmapOnly.splitCodes(QByteArray("\x01\x02", 2)),
              (std::vector<CMapCodeUnit>{{1, 1}, {1, 2}}));
    EXPECT_EQ(usecmapOnly.cidForCode(1), 0);
}

TEST(CidCMap, CidsFromCharsThenRangesInFileOrder) {
    // Code 0x11 lies in both ranges, yet the single entry wins with 7 although it comes last. Code
    // 0x12 has no such entry, so the first range containing it decides: 100 + 18 = 118, not 500 +
    // 2 = 502.
    CidCMap cmap =
        CidCMap::parse(wrap("2 begincidrange <0000> <00FF> 100 <0010> <0020> 500 endcidrange\n"
                            "1 begincidrange <0000> <00FF> 1.5 endcidrange\n"
                            "1 begincidchar <0011> 7 endcidchar"));
    EXPECT_EQ(cmap.cidRanges.size(), 2u); // the real CID is skipped
    EXPECT_EQ(cmap.cidForCode(0x11), 7);
    EXPECT_EQ(cmap.cidForCode(0x12), 100 + 0x12);
    // 0x100 is one past the end of the wider range, and an unmapped code gives CID 0.
    EXPECT_EQ(cmap.cidForCode(0x100), 0);
    EXPECT_EQ(CidCMap::identityCMap().cidForCode(0x1234), 0x1234);
    EXPECT_FALSE(cmap.identity);
}
