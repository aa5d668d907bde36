// TrueType programs: the table directory, head, maxp, loca, the cmap choice
// and lookups, and glyph outlines, on byte-exact programs and on the
// Liberation faces.

#include "pdf/fonts/font_builders.h"
#include "pdf/fonts/truetype_program.h"
#include "pdf/pdf_error.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kestrany;
using namespace kestrany::testing;
using Seg = PathSegment;

namespace {

// Turns the outcome of a call into text, so that one string comparison checks both the exception's
// type and its message. Another kind of PdfException gives "wrong kind: ..." and a normal return
// "no exception", so a failed comparison tells what happened. Exceptions outside that family pass
// through to the test framework. The expected type has to be caught first, because the handler for
// the base class would take it too.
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

// Four on-curve points. Drawn, it makes six segments: a move, three lines, the line back to the
// start and the close.
QByteArray square() {
    return simpleGlyph({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
}

std::shared_ptr<const TrueTypeProgram> withGlyphs(std::vector<QByteArray> glyphs) {
    TrueTypeRecipe recipe;
    recipe.glyphs = std::move(glyphs);
    return parseTrueType(buildTrueType(recipe));
}

// The font has a single empty glyph, yet the tests below expect lookups to give ids such as 99. A
// lookup reports what the cmap says and doesn't check it against the glyph count.
std::shared_ptr<const TrueTypeProgram> withCmap(const QByteArray& cmap) {
    TrueTypeRecipe recipe;
    recipe.glyphs = {QByteArray()};
    recipe.cmap = cmap;
    return parseTrueType(buildTrueType(recipe));
}

// Six bytes of header (format, length, language) and one glyph byte for each of 256 codes, hence
// the length 262. format0(65, 9) sets byte 71 to 9 and leaves the rest 0, meaning no glyph. The
// code must lie in 0..255 and the glyph must fit in a byte.
QByteArray format0(int code, int glyph) {
    QByteArray table = be16(0) + be16(262) + be16(0) + QByteArray(256, '\0');
    table[6 + code] = char(glyph);
    return table;
}

} // namespace

TEST(TrueTypeTables, HeaderAndRequiredTables) {
    // One byte short of the 12-byte header.
    EXPECT_EQ(messageOf<PdfFormatException>([] { parseTrueType(QByteArray(11, '\0')); }),
              QStringLiteral("TrueType: font too short."));
    // Exactly 12 bytes with a table count of 0: the header is accepted and the search for the
    // first required table fails.
    EXPECT_EQ(messageOf<PdfFormatException>(
                  [] { parseTrueType(be32(0x00010000) + QByteArray(8, '\0')); }),
              QStringLiteral("TrueType: missing /head table."));
    // Known formats that this parser doesn't handle are reported as unsupported, while an unknown
    // version tag is a format error. Callers can tell the two apart by the exception's type.
    EXPECT_EQ(
        messageOf<PdfUnsupportedException>(
            [] { parseTrueType(QByteArray("OTTO") + QByteArray(8, '\0')); }),
        QStringLiteral("OpenType/CFF (OTTO) outlines are not supported by the TrueType parser."));
    EXPECT_EQ(messageOf<PdfUnsupportedException>(
                  [] { parseTrueType(QByteArray("ttcf") + QByteArray(8, '\0')); }),
              QStringLiteral("TrueType collections (ttcf) are not supported."));
    EXPECT_EQ(messageOf<PdfFormatException>(
                  [] { parseTrueType(QByteArray("abcd") + QByteArray(8, '\0')); }),
              QStringLiteral("TrueType: unrecognised sfnt version."));
    for (const char* tag : {"head", "maxp", "hhea", "hmtx", "glyf", "loca"}) {
        TrueTypeRecipe recipe;
        recipe.glyphs = {square()};
        // One table is left out at a time, so the message must name that very table.
        recipe.omit = {tag};
        EXPECT_EQ(messageOf<PdfFormatException>([&] { parseTrueType(buildTrueType(recipe)); }),
                  QStringLiteral("TrueType: missing /%1 table.").arg(QLatin1StringView(tag)));
    }
    // Two version tags that are accepted besides 0x00010000.
    for (const char* version : {"true", "typ1"}) {
        TrueTypeRecipe recipe;
        recipe.glyphs = {square()};
        recipe.version = version;
        EXPECT_EQ(parseTrueType(buildTrueType(recipe))->glyphCount(), 1) << version;
    }
}

TEST(TrueTypeTables, UnitsPerEmAndLocaForms) {
    TrueTypeRecipe recipe;
    recipe.glyphs = {square(), QByteArray(), square()};
    recipe.unitsPerEm = 0;
    recipe.indexToLocFormat = 2; // anything but 1 is the short form
    auto program = parseTrueType(buildTrueType(recipe));
    // An em of 0 would make scaling divide by zero, so it's read as 1000.
    EXPECT_EQ(program->unitsPerEm(), 1000);
    // One offset more than there are glyphs: glyph k spans entries k to k + 1, and the last entry
    // ends the last glyph.
    ASSERT_EQ(program->locaOffsets.size(), 4u);
    // The short form stores half of each offset, so a match with the size in bytes shows that the
    // parser doubles it. The next line shows the empty glyph as two equal offsets.
    EXPECT_EQ(program->locaOffsets[1], square().size());
    EXPECT_EQ(program->locaOffsets[1], program->locaOffsets[2]);
    recipe.indexToLocFormat = 1;
    recipe.unitsPerEm = 2048;
    auto longForm = parseTrueType(buildTrueType(recipe));
    EXPECT_EQ(longForm->unitsPerEm(), 2048);
    // Both forms must end up as the same byte offsets, so that the outline code needn't know which
    // one the font used.
    EXPECT_EQ(longForm->locaOffsets, program->locaOffsets);
}

TEST(TrueTypeTables, ReadsPastTheEndAreFormatErrors) {
    TrueTypeRecipe recipe;
    recipe.glyphs = {square()};
    // Calls for 30001 offsets, which run far past the end of the font. The error comes from
    // parsing, before any glyph is asked for.
    recipe.numGlyphs = 30000; // loca holds two entries
    EXPECT_TRUE(messageOf<PdfFormatException>([&] {
                    parseTrueType(buildTrueType(recipe));
                }).contains(QStringLiteral("read past the end")));
    // A table record cut off by the end of the data.
    QByteArray directory = be32(0x00010000) + be16(3) + QByteArray(6, '\0') + "head";
    // The header announces three records of 16 bytes, but the data ends after the 4-byte tag of
    // the first.
    EXPECT_THROW(parseTrueType(directory), PdfFormatException);
    // A format 12 cmap that claims more groups than the font holds.
    QByteArray groups = cmapFormat12({{65, 70, 1}});
    // The group count sits at byte 12 of the subtable. At 12 bytes a group this claims 0xC0000000
    // bytes, more than a signed 32-bit int can hold, so a size check done in that type would go
    // wrong.
    groups.replace(12, 4, be32(0x10000000));
    EXPECT_THROW(withCmap(cmapTable({{3, 10, groups}})), PdfFormatException);
}

TEST(TrueTypeTables, LooksLikeTrueType) {
    TrueTypeRecipe recipe;
    recipe.glyphs = {square()};
    QByteArray font = buildTrueType(recipe);
    EXPECT_TRUE(looksLikeTrueType(font));
    recipe.omit = {"glyf"};
    EXPECT_FALSE(looksLikeTrueType(buildTrueType(recipe)));
    // Only the version tag changes; the directory behind it still lists all the tables.
    EXPECT_FALSE(looksLikeTrueType(QByteArray("OTTO") + font.mid(4)));
    EXPECT_FALSE(looksLikeTrueType(font.left(11)));
    // Records past the end of the data are not read.
    QByteArray claimsMany = font.left(12);
    // Bytes 4 and 5 hold the table count. With 12 bytes of data there isn't a single record, and
    // the answer must be false, not an exception.
    claimsMany.replace(4, 2, be16(60000));
    EXPECT_FALSE(looksLikeTrueType(claimsMany));
}

TEST(TrueTypeCmapChoice, RankedRecordsFirstOfEqualRank) {
    // Each record is platform, encoding and subtable, in file order. The subtables of a row map
    // code 65 to different glyphs, so the glyph found tells which record was chosen.
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, QByteArray>> records;
        std::optional<int> glyphForA;
    } cases[] = {
        {"(3,1) beats (1,0) and (0,3)",
         {{1, 0, format0(65, 1)}, {3, 1, format0(65, 2)}, {0, 3, format0(65, 3)}},
         2},
        {"first of platform 0", {{0, 3, format0(65, 4)}, {0, 4, format0(65, 5)}}, 4},
        {"(3,10) beats (3,1)", {{3, 1, format0(65, 2)}, {3, 10, format0(65, 6)}}, 6},
        {"(3,0) is the last choice", {{1, 0, format0(65, 1)}, {3, 0, format0(65, 7)}}, 7},
        {"(1,0) alone is never chosen", {{1, 0, format0(65, 1)}}, std::nullopt},
        {"a chosen format 6 gives no cmap",
         {{3, 1, be16(6) + QByteArray(20, '\0')}, {0, 3, format0(65, 3)}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The choice is made by platform and encoding alone, before the format is looked at. In
        // the format 6 row the (3,1) record therefore wins and can't be read, and the readable
        // (0,3) isn't tried in its place.
        auto program = withCmap(cmapTable(c.records));
        EXPECT_EQ(program->glyphForCodePoint(65), c.glyphForA) << c.name;
    }
}

TEST(TrueTypeCmapLookup, Format0) {
    auto program = withCmap(cmapTable({{3, 1, format0(65, 9)}}));
    EXPECT_EQ(program->glyphForCodePoint(65), 9);
    EXPECT_EQ(program->glyphForCodePoint(66), std::nullopt); // a 0 byte
    EXPECT_EQ(program->glyphForCodePoint(256), std::nullopt);
}

TEST(TrueTypeCmapLookup, Format4) {
    // Segment 1: codes 5..10 by delta 0xFFFF (code - 1). Segment 2: 0x41..0x43
    // through the glyph index array [7, 0, 9] with delta 1. Then the 0xFFFF end.
    const int segCount = 3;
    // The offset counts bytes from the segment's own entry in the range offset array. Segment 2
    // has its own entry and the one of the end segment ahead of the glyph index array: 2 entries
    // of 2 bytes, so 4.
    int rangeOffsetOfSegment2 = 2 * (segCount - 1); // from its own entry to the array
    QByteArray sub = cmapFormat4(
        {{5, 10, 0xFFFF, 0}, {0x41, 0x43, 1, rangeOffsetOfSegment2}, {0xFFFF, 0xFFFF, 1, 0}},
        {7, 0, 9});
    auto program = withCmap(cmapTable({{3, 1, sub}}));
    // The delta is added modulo 65536: 5 + 0xFFFF = 0x10004, which leaves 4.
    EXPECT_EQ(program->glyphForCodePoint(5), 4);
    EXPECT_EQ(program->glyphForCodePoint(10), 9);
    EXPECT_EQ(program->glyphForCodePoint(4), std::nullopt); // before the segment's start
    // The first segment ending at or after 11 is the second one, but that starts at 0x41, so the
    // code falls in the gap.
    EXPECT_EQ(program->glyphForCodePoint(11), std::nullopt);
    // The first array entry is 7, and the delta of 1 makes it 8. For 0x42 the entry is 0, which
    // means no glyph; adding the delta there would wrongly give glyph 1.
    EXPECT_EQ(program->glyphForCodePoint(0x41), 8);
    EXPECT_EQ(program->glyphForCodePoint(0x42), std::nullopt); // index entry 0
    EXPECT_EQ(program->glyphForCodePoint(0x43), 10);
    // The format holds 16-bit codes. Cutting this one down to 16 bits would look up code 0
    // instead.
    EXPECT_EQ(program->glyphForCodePoint(0x10000), std::nullopt);
    // A range offset that points outside the font gives none.
    QByteArray wild = cmapFormat4({{0x41, 0x43, 0, 30000}, {0xFFFF, 0xFFFF, 1, 0}});
    // Unlike a bad table size while parsing, this gives no glyph and no exception, so one bad
    // segment doesn't stop the decoding of a text.
    EXPECT_EQ(withCmap(cmapTable({{3, 1, wild}}))->glyphForCodePoint(0x41), std::nullopt);
}

TEST(TrueTypeCmapLookup, Format12GroupsInFileOrder) {
    auto program =
        withCmap(cmapTable({{3, 10, cmapFormat12({{0x100, 0x1FF, 50}, {0x41, 0x5A, 1}})}}));
    // A group maps its codes in sequence: 50 + (0x101 - 0x100) = 51.
    EXPECT_EQ(program->glyphForCodePoint(0x101), 51);
    // After a group with a higher start code the scan ends.
    EXPECT_EQ(program->glyphForCodePoint(0x41), std::nullopt);
    // With the groups in ascending order both are reachable, including a code above 0xFFFF. 0x5B
    // lies just past the first group and before the second, so it has no glyph.
    auto ordered =
        withCmap(cmapTable({{3, 10, cmapFormat12({{0x41, 0x5A, 1}, {0x1F600, 0x1F600, 99}})}}));
    EXPECT_EQ(ordered->glyphForCodePoint(0x42), 2);
    EXPECT_EQ(ordered->glyphForCodePoint(0x1F600), 99);
    EXPECT_EQ(ordered->glyphForCodePoint(0x5B), std::nullopt);
}

// Ids outside the font give an empty path just as blank glyphs do, so a caller can pass an id from
// a text without checking its range first.
TEST(TrueTypeOutline, EmptyGlyphs) {
    auto program = withGlyphs({square(), QByteArray()});
    EXPECT_TRUE(program->glyphOutline(2).isEmpty()); // numGlyphs
    EXPECT_TRUE(program->glyphOutline(1).isEmpty()); // equal loca offsets
    EXPECT_TRUE(program->glyphOutline(-1).isEmpty());
}

TEST(TrueTypeOutline, ContourWalks) {
    // Points are on the curve unless their third value is false. Two neighbouring off-curve points
    // imply an on-curve point halfway between them: (0, 100) and (100, 100) give (50, 100). With
    // no on-curve point at all, the walk starts halfway between the last and the first point, here
    // (0, 50).
    struct Case {
        const char* name;
        std::vector<TtPoint> points;
        // The whole list is compared, including how the contour ends. A contour closed by a curve
        // ends with a quadTo to the start and gets no extra lineTo. In the last row the off-curve
        // point at index 0 is skipped at first and becomes the control of that closing curve.
        std::vector<Seg> expected;
    } cases[] = {
        {"square of on-curve points",
         {{0, 0}, {100, 0}, {100, 100}, {0, 100}},
         {Seg::moveTo(0, 0), Seg::lineTo(100, 0), Seg::lineTo(100, 100), Seg::lineTo(0, 100),
          Seg::lineTo(0, 0), Seg::closePath()}},
        {"on, off, on",
         {{0, 0}, {50, 100, false}, {100, 0}},
         {Seg::moveTo(0, 0), Seg::quadTo(50, 100, 100, 0), Seg::lineTo(0, 0), Seg::closePath()}},
        {"on, off, off",
         {{0, 0}, {0, 100, false}, {100, 100, false}},
         {Seg::moveTo(0, 0), Seg::quadTo(0, 100, 50, 100), Seg::quadTo(100, 100, 0, 0),
          Seg::closePath()}},
        {"all off",
         {{0, 0, false}, {100, 0, false}, {100, 100, false}, {0, 100, false}},
         {Seg::moveTo(0, 50), Seg::quadTo(0, 0, 50, 0), Seg::quadTo(100, 0, 100, 50),
          Seg::quadTo(100, 100, 50, 100), Seg::quadTo(0, 100, 0, 50), Seg::closePath()}},
        {"starts at the first on-curve point",
         {{0, 0, false}, {100, 0}, {100, 100}},
         {Seg::moveTo(100, 0), Seg::lineTo(100, 100), Seg::quadTo(0, 0, 100, 0), Seg::closePath()}},
    };
    for (const Case& c : cases) {
        auto program = withGlyphs({simpleGlyph({c.points})});
        EXPECT_EQ(program->glyphOutline(0).segments, c.expected) << c.name;
    }
}

TEST(TrueTypeOutline, RepeatedFlagsAndShortCoordinates) {
    // Three on-curve points with one flag repeated (count 5, more than remain)
    // and byte-sized deltas: x +10, same, -10... written by hand.
    QByteArray glyph = be16(1) + QByteArray(8, '\0') + be16(2) + be16(0);
    // The repeat bit means that the next byte is a count of further points with the same flag.
    glyph += char(0x01 | 0x08 | 0x02 | 0x10 | 0x04 | 0x20); // repeat, short x+ and y+
    // The flag and five repeats would cover six points. Repeats beyond the third point have to be
    // dropped, and the coordinates start right after this byte.
    glyph += char(5);
    // The bytes are steps from the previous point: 10, then +20, then +30.
    glyph += QByteArray("\x0a\x14\x1e", 3); // x: 10, 30, 60
    glyph += QByteArray("\x01\x02\x03", 3); // y: 1, 3, 6
    auto program = withGlyphs({glyph});
    EXPECT_EQ(program->glyphOutline(0).segments,
              (std::vector<Seg>{Seg::moveTo(10, 1), Seg::lineTo(30, 3), Seg::lineTo(60, 6),
                                Seg::lineTo(10, 1), Seg::closePath()}));
}

TEST(TrueTypeOutline, CompositeTransforms) {
    QByteArray base = simpleGlyph({{{100, 200}, {300, 200}, {300, 400}}});
    // 0x0001 makes the arguments words, 0x0002 makes them an offset and 0x0008 adds one scale for
    // both axes. The scale applies to the points and not to the offset: (100, 200) becomes (100 *
    // 0.5 - 10, 200 * 0.5 + 20) = (40, 120).
    TtComponent scaled{0x0001 | 0x0002 | 0x0008, 0, -10, 20, {0.5}};
    // Without 0x0002 the arguments 7 and 9 are point numbers. Reading them as an offset would move
    // the start to (107, 209).
    TtComponent matched{0x0001, 0, 7, 9, {}}; // point matching: no offset
    TtComponent xy{0x0001 | 0x0002 | 0x0040, 0, 0, 0, {1.5, 0.5}};
    TtComponent twoByTwo{0x0001 | 0x0002 | 0x0080, 0, 0, 0, {0, 1, 1, 0}}; // swaps x and y
    auto program = withGlyphs({base, compositeGlyph({scaled}), compositeGlyph({matched}),
                               compositeGlyph({xy}), compositeGlyph({twoByTwo})});
    EXPECT_EQ(program->glyphOutline(1).segments.front(), Seg::moveTo(40, 120));
    EXPECT_EQ(program->glyphOutline(1).segments[1], Seg::lineTo(140, 120));
    EXPECT_EQ(program->glyphOutline(2).segments.front(), Seg::moveTo(100, 200));
    // Separate scales for the axes: (300, 200) becomes (300 * 1.5, 200 * 0.5).
    EXPECT_EQ(program->glyphOutline(3).segments[1], Seg::lineTo(450, 100));
    EXPECT_EQ(program->glyphOutline(4).segments[1], Seg::lineTo(200, 300));
    // Byte arguments are signed.
    TtComponent bytes{0x0002, 0, -3, 4, {}};
    // Without 0x0001 the arguments are single bytes, and -3 read as unsigned would be 253. The
    // second component has word arguments, so the reader must step over the two sizes correctly to
    // find it.
    auto small = withGlyphs({base, compositeGlyph({bytes, TtComponent{0x0003, 0, 1000, 0, {}}})});
    PdfPath two = small->glyphOutline(1);
    EXPECT_EQ(two.segments.front(), Seg::moveTo(97, 204));
    // The triangle takes five segments, 0 to 4, so the second component starts at index 5: 100 +
    // 1000, 200.
    EXPECT_EQ(two.segments[5], Seg::moveTo(1100, 200));
}

TEST(TrueTypeOutline, CompositeChainStopsAfterEightLevels) {
    // Glyph 0 is a square; glyph k > 0 is a composite of glyph k - 1.
    auto chain = [](int levels) {
        std::vector<QByteArray> glyphs = {square()};
        for (int k = 1; k <= levels; ++k)
            glyphs.push_back(compositeGlyph({TtComponent{0x0003, k - 1, 0, 0, {}}}));
        return withGlyphs(glyphs);
    };
    // Glyph 8 passes through eight composites down to the square, which is still drawn. One level
    // more gives an empty path and no exception.
    EXPECT_FALSE(chain(8)->glyphOutline(8).isEmpty());
    EXPECT_TRUE(chain(9)->glyphOutline(9).isEmpty());
    // A composite that names itself ends at the same depth.
    auto self = withGlyphs({compositeGlyph({TtComponent{0x0003, 0, 1, 1, {}}})});
    // The depth limit is what ends this recursion; there would be no end to it otherwise.
    EXPECT_TRUE(self->glyphOutline(0).isEmpty());
}

TEST(TrueTypeOutline, BrokenGlyphsFailAloneAsFormatErrors) {
    // End points 10 then 2: the first contour runs past the three points.
    QByteArray badEnds = be16(2) + QByteArray(8, '\0') + be16(10) + be16(2) + be16(0) +
                         QByteArray(3, '\1') + QByteArray(12, '\0');
    // The last end point gives the point count, 2 + 1 = 3, and there are flags and coordinates for
    // exactly three points. The data thus reads through, and the error comes from the first
    // contour. Parsing the font succeeds, as glyphs aren't looked at until they are drawn.
    auto program = withGlyphs({square(), badEnds});
    EXPECT_TRUE(messageOf<PdfFormatException>([&] {
                    program->glyphOutline(1);
                }).contains(QStringLiteral("beyond")));
    EXPECT_EQ(program->glyphOutline(0).segments.size(), 6u);
    // A glyph cut off by the end of the font's bytes.
    auto truncated = std::make_shared<TrueTypeProgram>(*program);
    // The offsets were read into locaOffsets when the font was parsed, so the bytes can be cut
    // afterwards. The cut falls 16 bytes into the square, behind its 10-byte header.
    truncated->bytes = program->bytes.left(qsizetype(program->glyfOffset) + 16);
    EXPECT_TRUE(messageOf<PdfFormatException>([&] {
                    truncated->glyphOutline(0);
                }).contains(QStringLiteral("read past the end")));
    // A loca offset past the glyf table.
    auto wild = std::make_shared<TrueTypeProgram>(*program);
    // Two offsets describe one glyph. They differ, so it doesn't count as empty and its data is
    // really looked for.
    wild->locaOffsets = {1 << 20, (1 << 20) + 10};
    EXPECT_THROW(wild->glyphOutline(0), PdfFormatException);
}

TEST(TrueTypeOutline, CompositeFanOutIsRefused) {
    // Every level names the level below it thirty times: 30^8 squares if drawn.
    std::vector<QByteArray> glyphs = {square()};
    // Glyph 8 has eight levels, which the depth limit allows, so a separate limit on the amount of
    // work has to stop it. 30^8 is about 656 billion squares.
    for (int k = 1; k <= 8; ++k)
        glyphs.push_back(
            compositeGlyph(std::vector<TtComponent>(30, TtComponent{0x0003, k - 1, 0, 0, {}})));
    auto program = withGlyphs(glyphs);
    // Without the cap this would not end (ctest's limit catches that), not throw.
    EXPECT_THROW(program->glyphOutline(8), PdfFormatException);
    EXPECT_FALSE(program->glyphOutline(2).isEmpty()); // 900 squares are fine
}

TEST(TrueTypeLiberation, TheFallbackFacesParseAndDraw) {
    // The test needs this system font file and is skipped on machines without it.
    QFile file(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    auto program = parseTrueType(file.readAll());
    EXPECT_EQ(program->unitsPerEm(), 2048);
    std::optional<int> a = program->glyphForCodePoint('A');
    ASSERT_TRUE(a);
    PdfPath outline = program->glyphOutline(*a);
    ASSERT_FALSE(outline.isEmpty());
    double minX = 1e9, maxX = -1e9, maxY = -1e9;
    for (const Seg& s : outline.segments) {
        // A close carries no point of its own, and its coordinates would distort the extent.
        if (s.kind == Seg::Kind::closePath)
            continue;
        // x1, y1 is the end of a move or a line but the control point of a curve; the tolerances
        // below allow for a rough measure.
        minX = std::min(minX, s.x1);
        maxX = std::max(maxX, s.x1);
        maxY = std::max(maxY, s.y1);
    }
    // The capital A of Liberation Sans: about 1366 units wide, 1409 high.
    EXPECT_NEAR(maxX - minX, 1366, 40);
    // Measured from the baseline at y = 0, so no minimum is needed.
    EXPECT_NEAR(maxY, 1409, 20);
    // Every glyph of the face draws without an error.
    for (int gid = 0; gid < program->glyphCount(); ++gid)
        EXPECT_NO_THROW(program->glyphOutline(gid)) << gid;
    // The accented letters are composites.
    std::optional<int> aacute = program->glyphForCodePoint(0xC1);
    ASSERT_TRUE(aacute);
    // The accented letter holds the shape of the A and the accent on top, so it must have more
    // segments than the A alone. A composite that lost a component would fail here.
    EXPECT_GT(program->glyphOutline(*aacute).segments.size(), outline.segments.size());
}
