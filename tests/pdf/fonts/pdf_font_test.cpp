// Font dictionaries: the subtype dispatch, encodings with differences, widths
// of simple and composite fonts, embedded programs and fallback faces, the
// decoding of shown strings, and the document's font cache.

#include "pdf/fonts/fallback_fonts.h"
#include "pdf/fonts/font_builders.h"
#include "pdf/fonts/font_cache.h"
#include "pdf/fonts/pdf_font.h"
#include "pdf/pdf_builder.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_object_store.h"
#include "pdf/pdf_parser.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kestrany;
using namespace kestrany::testing;

namespace {

// Tells three outcomes apart by text: the message of the wanted exception, "wrong kind" for
// another PdfException, and "no exception". The wanted type is caught first because the general
// handler would take it otherwise.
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

// A document whose objects are given as text; object 1 is the catalog.
class Doc {
  public:
    // The catalog points at object 2, which open() writes along with page 3, so tests give their
    // own objects other numbers.
    Doc() { builder.object(1, "<< /Type /Catalog /Pages 2 0 R >>"); }

    void object(int number, const QByteArray& body) { builder.object(number, body); }
    void stream(int number, const QByteArray& entries, const QByteArray& data) {
        builder.stream(number, entries, data);
    }
    // Page tree 2 and one page 3 with these resources.
    PdfDocument open(const QByteArray& resources = "<< >>") {
        // Call open() last: it adds the page objects and then the cross-reference table over all
        // objects written so far. An object added later would be missing from both the table and
        // the opened document.
        builder.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources " +
                              resources + " >>");
        qsizetype xref = builder.xrefTableOfAll("<< /Size 100 /Root 1 0 R >>");
        builder.startxref(xref);
        return openDocument(builder.bytes);
    }

    PdfBuilder builder;
};

PdfObjectPtr parse(const QByteArray& text) {
    // Reads the first object of the text and ignores what follows it.
    return PdfParser(text).parseNext();
}

// A store for fonts given as direct objects.
PdfObjectStore& emptyStore() {
    // One store without any objects, shared by the tests. Dictionaries used with it must hold
    // their values directly, as a reference would find nothing here.
    static PdfObjectStore store{QByteArray()};
    return store;
}

std::shared_ptr<const SimpleFont> simpleFont(const QByteArray& text) {
    // Parsing and loading stay in one expression, which keeps the parsed object alive until
    // loadFont has returned.
    PdfFontPtr font = loadFont(*parse(text)->asDict(), emptyStore());
    // Gives null when the font turns out to be composite.
    return std::dynamic_pointer_cast<const SimpleFont>(font);
}

QByteArray toUnicodeStream(const QByteArray& sections) {
    return "begincmap\n" + sections + "\nendcmap";
}

QByteArray symbolicTrueType() {
    TrueTypeRecipe recipe;
    // Glyph 0 is empty and glyph 1 a triangle. The cmap below promises far more glyphs than these
    // two, which is enough for tests that check glyph ids and draw nothing.
    recipe.glyphs = {QByteArray(), simpleGlyph({{{0, 0}, {10, 0}, {10, 10}}})};
    // (3, 0) format 4: 0xF020..0xF0FF to glyphs 1 and up.
    recipe.cmap =
        cmapTable({{3, 0, cmapFormat4({{0xF020, 0xF0FF, 1 - 0xF020, 0}, {0xFFFF, 0xFFFF, 1, 0}})}});
    return buildTrueType(recipe);
}

} // namespace

TEST(FontDispatch, UnsupportedSubtypes) {
    // Type3 has a message of its own; other unknown subtypes are quoted by name. A subtype that
    // isn't a name, like 5, is quoted as an empty one.
    EXPECT_EQ(messageOf<PdfUnsupportedException>(
                  [] { loadFont(*parse("<< /Subtype /Type3 >>")->asDict(), emptyStore()); }),
              QStringLiteral("Type3 fonts are not supported for text extraction."));
    EXPECT_EQ(messageOf<PdfUnsupportedException>(
                  [] { loadFont(*parse("<< /Subtype /OpenType >>")->asDict(), emptyStore()); }),
              QStringLiteral("Unsupported font subtype: /OpenType"));
    EXPECT_EQ(messageOf<PdfUnsupportedException>(
                  [] { loadFont(*parse("<< /Subtype 5 >>")->asDict(), emptyStore()); }),
              QStringLiteral("Unsupported font subtype: /"));
    // A subtype alone is enough for a simple font: neither /BaseFont nor a descriptor is required.
    for (const char* subtype : {"Type1", "TrueType", "MMType1"}) {
        PdfFontPtr font =
            loadFont(*parse(QByteArray("<< /Subtype /") + subtype + " >>")->asDict(), emptyStore());
        EXPECT_EQ(font->kind(), PdfFont::Kind::simple) << subtype;
    }
}

TEST(BaseEncodingEntry, NamesDictionariesAndDifferences) {
    auto encoding = [](const QByteArray& text) {
        return buildBaseEncoding(parse(text), emptyStore());
    };
    // Without /BaseEncoding the differences are laid over the standard encoding, so code 39 keeps
    // quoteright.
    BaseEncoding differencesOnly = encoding("<< /Differences [65 /B] >>");
    EXPECT_EQ(differencesOnly[65], QStringLiteral("B"));
    EXPECT_EQ(differencesOnly[39], QStringLiteral("quoteright")); // StandardEncoding beneath

    // Names take consecutive codes from the last number on: 300 and 301 for a and b, then 254, 255
    // and 256 for c, d and e. The codes above 255 are dropped while the counting goes on.
    BaseEncoding outOfRange = encoding("<< /Differences [300 /a /b 254 /c /d /e] >>");
    EXPECT_EQ(outOfRange[254], QStringLiteral("c"));
    EXPECT_EQ(outOfRange[255], QStringLiteral("d"));
    // 300 modulo 256 is 44, so a changed comma would mean that the codes wrap around.
    EXPECT_EQ(outOfRange[44], QStringLiteral("comma")); // 300 and 301 land nowhere
    // Compares the whole table, which shows that no code besides 254 and 255 was touched.
    EXPECT_EQ(outOfRange, [&] {
        BaseEncoding expected = baseEncodingTable(BaseEncodingName::standard);
        expected[254] = QStringLiteral("c");
        expected[255] = QStringLiteral("d");
        return expected;
    }());

    EXPECT_EQ(encoding("<< /BaseEncoding /PDFDocEncoding >>"),
              baseEncodingTable(BaseEncodingName::winAnsi));
    EXPECT_EQ(encoding("/MacRomanEncoding"), baseEncodingTable(BaseEncodingName::macRoman));
    // An /Encoding that is neither a name nor a dictionary counts as none.
    EXPECT_EQ(encoding("5"), baseEncodingTable(BaseEncodingName::standard));
    EXPECT_EQ(
        encoding("<< /BaseEncoding /WinAnsiEncoding /Differences [39 /x 1.5 /y (s) /z] >>")[39],
        QStringLiteral("x"));
    // A real number counts as its integer part; other elements are skipped.
    BaseEncoding mixed =
        encoding("<< /BaseEncoding /WinAnsiEncoding /Differences [39 /x 1.5 /y (s) /z] >>");
    // 1.5 sets the code to 1 for y. The string doesn't advance the count, so z lands on 2, not 3.
    EXPECT_EQ(mixed[1], QStringLiteral("y"));
    EXPECT_EQ(mixed[2], QStringLiteral("z"));
    // A huge code advances without overflowing and stores nothing.
    BaseEncoding huge = encoding("<< /Differences [9223372036854775807 /a /b] >>");
    EXPECT_EQ(huge, baseEncodingTable(BaseEncodingName::standard));
}

TEST(CidWidths, WArrayForms) {
    CidWidths widths =
        loadCidWidths(*parse("<< /W [1 [500 /x 600] 10 20 700 30] >>")->asDict(), emptyStore());
    // "1 [500 /x 600]" lists widths for CIDs 1, 2 and 3, while "10 20 700" gives one width to the
    // whole range 10 to 20, both ends included.
    EXPECT_EQ(widths.widthForCid(1), 500);
    EXPECT_EQ(widths.widthForCid(2), 1000); // the non-number keeps its slot
    EXPECT_EQ(widths.widthForCid(3), 600);
    EXPECT_EQ(widths.widthForCid(10), 700);
    EXPECT_EQ(widths.widthForCid(20), 700);
    EXPECT_EQ(widths.widthForCid(21), 1000);
    EXPECT_EQ(widths.widthForCid(30), 1000); // the trailing 30 is ignored
    // The range is kept as one entry and not spread over its CIDs, which is what makes the very
    // wide range further down cheap.
    EXPECT_EQ(widths.rangeWidths.size(), 1u);

    CidWidths later =
        loadCidWidths(*parse("<< /W [5 [100] 5 [200]] /DW 250 >>")->asDict(), emptyStore());
    // CID 5 is listed twice and the later entry wins. CID 6 isn't listed and takes /DW.
    EXPECT_EQ(later.widthForCid(5), 200);
    EXPECT_EQ(later.widthForCid(6), 250);
    // A /DW that isn't a number leaves the default of 1000.
    EXPECT_EQ(loadCidWidths(*parse("<< /DW /x >>")->asDict(), emptyStore()).defaultWidth, 1000);
    // A range as wide as the CIDs go costs nothing.
    CidWidths wide = loadCidWidths(*parse("<< /W [0 4294967295 300] >>")->asDict(), emptyStore());
    EXPECT_EQ(wide.widthForCid(123456), 300);
}

TEST(CidWidths, CidToGidMapStream) {
    Doc doc;
    // Two big-endian bytes for each CID, starting at 0. The length is given because the data
    // starts with a zero byte, at which a plain C string would end.
    doc.stream(10, "", QByteArray("\x00\x01\x00\x02\x00\x03\x00\x04\x01\x02", 10));
    doc.object(11, "<< /CIDToGIDMap 10 0 R >>");
    doc.object(12, "<< /CIDToGIDMap /Identity >>");
    PdfDocument document = doc.open();
    CidWidths mapped = loadCidWidths(*document.store->getObject(11)->asDict(), *document.store);
    // CID 4 reads bytes 8 and 9, 01 02, which make 0x0102. CID 5 would need bytes 10 and 11, past
    // the end, and gets glyph 0, as does a negative CID.
    EXPECT_EQ(mapped.glyphIdForCid(4), 0x0102);
    EXPECT_EQ(mapped.glyphIdForCid(0), 1);
    EXPECT_EQ(mapped.glyphIdForCid(5), 0);
    EXPECT_EQ(mapped.glyphIdForCid(-1), 0);
    CidWidths identity = loadCidWidths(*document.store->getObject(12)->asDict(), *document.store);
    EXPECT_EQ(identity.glyphIdForCid(77), 77);
}

TEST(SimpleFontDecoding, WidthsByCodeThenStandardThenMissing) {
    auto font = simpleFont("<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 40 "
                           "/Widths [100 200 300] /FontDescriptor << /MissingWidth 42 >> >>");
    // Code 34 is entry 34 - 32 = 2 of /Widths, so 300. Code 35 lies within /LastChar, but the
    // array has no entry for it, and the missing width applies.
    EXPECT_EQ(font->widthForCode(34), 300);
    EXPECT_EQ(font->widthForCode(35), 42); // standard widths only without /Widths
    EXPECT_FALSE(font->standardWidths);

    auto empty = simpleFont("<< /Subtype /Type1 /BaseFont /Helvetica /Widths [] "
                            "/FontDescriptor << /MissingWidth 7 >> >>");
    // An empty /Widths still counts as present, so the standard Helvetica widths stay out and code
    // 65 gets 7 instead of 667.
    EXPECT_FALSE(empty->standardWidths);
    EXPECT_EQ(empty->widthForCode(65), 7);

    auto standard = simpleFont("<< /Subtype /Type1 /BaseFont /Helvetica >>");
    ASSERT_TRUE(standard->standardWidths);
    EXPECT_EQ(standard->widthForCode(65), 667);
    // The standard encoding has no name at 128, and without a descriptor the missing width is 0.
    EXPECT_EQ(standard->widthForCode(128), 0); // no glyph name: the missing width

    auto subset = simpleFont("<< /Subtype /TrueType /BaseFont /ABCDEF+TimesNewRomanPSMT >>");
    // The subset prefix is removed before the standard widths are looked up. With small letters it
    // isn't a prefix, so the font below has no standard widths.
    EXPECT_EQ(subset->widthForCode(97), 444);
    auto lower = simpleFont("<< /Subtype /TrueType /BaseFont /abcdef+TimesNewRomanPSMT >>");
    EXPECT_FALSE(lower->standardWidths);
}

TEST(SimpleFontDecoding, TextFromToUnicodeThenGlyphNames) {
    Doc doc;
    // Covers the ways to a text: code 41 is mapped to X, 42 is mapped to nothing, and 43 (67) and
    // 44 have no mapping and go by their glyph names, f_i and D.
    doc.stream(10, "", toUnicodeStream("2 beginbfchar <41> <0058> <42> <> endbfchar"));
    doc.object(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 10 0 R "
                   "/Encoding << /Differences [67 /f_i] >> >>");
    PdfDocument document = doc.open();
    PdfFontPtr font = loadFont(*document.store->getObject(11)->asDict(), *document.store);
    std::vector<DecodedGlyph> glyphs = font->decodeGlyphs("ABCD");
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[0].text, QStringLiteral("X"));
    EXPECT_EQ(glyphs[1].text, QStringLiteral("B")); // an empty mapping falls back to the name
    EXPECT_EQ(glyphs[2].text, QStringLiteral("fi"));
    EXPECT_EQ(glyphs[3].text, QStringLiteral("D"));
    // The code remains the byte shown, even where the map gives another character.
    EXPECT_EQ(glyphs[0].code, 0x41u);
    EXPECT_EQ(glyphs[0].width, 667);
}

TEST(SimpleFontPrograms, SymbolicTrueTypeUsesThePrivateUseCodes) {
    Doc doc;
    // The font's cmap holds the private use codes F020 to F0FF, so a plain lookup of 41 fails and
    // the glyph has to be found at F041.
    doc.stream(10, "", symbolicTrueType());
    doc.object(11, "<< /Type /Font /Subtype /TrueType /BaseFont /Sym "
                   "/FontDescriptor << /Flags 4 /FontFile2 10 0 R >> >>");
    PdfDocument document = doc.open();
    auto font = std::dynamic_pointer_cast<const SimpleFont>(
        loadFont(*document.store->getObject(11)->asDict(), *document.store));
    ASSERT_TRUE(font && font->embeddedProgram);
    EXPECT_EQ(font->embeddedProgram->kind(), FontProgram::Kind::trueType);
    EXPECT_FALSE(font->fallbackProgram); // a usable program, even with a cmap that lacks 'A'
    std::vector<DecodedGlyph> glyphs = font->decodeGlyphs("A");
    EXPECT_EQ(glyphs[0].text, QStringLiteral("A"));
    // That is 0x21 + 1 = 34, more than the two glyphs in the program: the id is passed on as the
    // cmap gives it.
    EXPECT_EQ(glyphs[0].glyphId, 0xF041 - 0xF020 + 1); // found at 0xF000 + 0x41
    EXPECT_EQ(font->outlineProgram(), font->embeddedProgram);
}

TEST(SimpleFontPrograms, EmbeddedCffByGlyphName) {
    CffRecipe recipe;
    // Charstrings with a lone endchar draw nothing, which will do because the test looks at glyph
    // ids.
    recipe.charStrings = {CharString().op(t2::endchar), CharString().op(t2::endchar),
                          CharString().op(t2::endchar)};
    // A format 0 charset names the glyphs from 1 on, as glyph 0 is .notdef by rule. Three
    // charstrings therefore need two entries: glyph 1 is A and glyph 2 is a.
    recipe.charset = QByteArray(1, '\0') + be16(34) + be16(66); // A, a
    Doc doc;
    doc.stream(10, "/Subtype /Type1C", buildCff(recipe));
    doc.object(11, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Foo "
                   "/FontDescriptor << /FontFile3 10 0 R >> >>");
    PdfDocument document = doc.open();
    PdfFontPtr font = loadFont(*document.store->getObject(11)->asDict(), *document.store);
    // The codes go through the encoding to glyph names and from there through the charset, so
    // "aAb" gives 2, 1 and 0.
    std::vector<DecodedGlyph> glyphs = font->decodeGlyphs("aAb");
    EXPECT_EQ(glyphs[0].glyphId, 2);
    EXPECT_EQ(glyphs[1].glyphId, 1);
    EXPECT_EQ(glyphs[2].glyphId, 0); // b is not in the program
    ASSERT_TRUE(font->outlineProgram());
    EXPECT_EQ(font->outlineProgram()->kind(), FontProgram::Kind::cff);
}

TEST(SimpleFontPrograms, BrokenOrMissingProgramsTakeAFallbackFace) {
    // Fills the process-wide table that loadFont takes its fallback faces from, so it must run
    // before the fonts are loaded.
    loadFallbackFonts();
    if (!processFallbackFonts().program(0))
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    CffRecipe recipe;
    recipe.charStrings = {CharString().op(t2::endchar)};
    TrueTypeRecipe truncatedRecipe;
    truncatedRecipe.glyphs = {QByteArray()};
    // The directory for six tables ends at 12 + 6 * 16 = 108, so 120 bytes keep all the tags but
    // cut the data off 12 bytes into head.
    QByteArray truncated = buildTrueType(truncatedRecipe).left(120); // has "glyf", cut short
    Doc doc;
    doc.stream(10, "", "%!PS-AdobeFont-1.0 type 1 program");
    doc.stream(11, "", truncated);
    doc.stream(12, "", buildCff(recipe));
    doc.object(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-BoldOblique "
                   "/FontDescriptor << /FontFile 10 0 R >> >>");
    // The TrueType attempt throws, so the CFF in /FontFile3 is not tried.
    doc.object(21, "<< /Type /Font /Subtype /TrueType /BaseFont /Foo "
                   "/FontDescriptor << /Flags 262210 /FontFile2 11 0 R /FontFile3 12 0 R >> >>");
    doc.object(22, "<< /Type /Font /Subtype /TrueType /BaseFont /Foo "
                   "/FontDescriptor << /FontFile2 10 0 R /FontFile3 12 0 R >> >>");
    PdfDocument document = doc.open();
    // Loads a font object of the document above; the cast gives null for a composite font.
    auto load = [&](int number) {
        return std::dynamic_pointer_cast<const SimpleFont>(
            loadFont(*document.store->getObject(number)->asDict(), *document.store));
    };
    auto type1 = load(20);
    EXPECT_FALSE(type1->embeddedProgram); // /FontFile is never read
    // Key 11 is the mono bold italic face, which the name Courier-BoldOblique asks for.
    EXPECT_EQ(type1->fallbackProgram, processFallbackFonts().program(11));
    EXPECT_EQ(type1->outlineProgram(), FontProgramPtr(type1->fallbackProgram));
    std::vector<DecodedGlyph> glyphs = type1->decodeGlyphs("A");
    // Without an embedded program the glyph id belongs to the fallback face and is found by
    // character, not by the font's own numbering.
    EXPECT_EQ(glyphs[0].glyphId, *processFallbackFonts().program(11)->glyphForCodePoint('A'));

    // A ligature whose text the ToUnicode map spells out draws the fallback's
    // ligature glyph, not its first letter (which left "f xture" on the page);
    // a name whose character the face lacks keeps the first letter.
    Doc ligatureDoc;
    // Codes 43 and 44 are 67 and 68, the two codes that the differences below name fi and ff_f_zz.
    // Their texts are "fi" and "ff".
    ligatureDoc.stream(30, "",
                       toUnicodeStream("2 beginbfchar <43> <00660069> <44> <00660066> endbfchar"));
    ligatureDoc.object(31,
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /ToUnicode 30 0 R "
                       "/Encoding << /Differences [67 /fi /ff_f_zz] >> >>");
    PdfDocument withLigatures = ligatureDoc.open();
    auto ligatures = std::dynamic_pointer_cast<const SimpleFont>(
        loadFont(*withLigatures.store->getObject(31)->asDict(), *withLigatures.store));
    ASSERT_TRUE(ligatures && ligatures->fallbackProgram);
    glyphs = ligatures->decodeGlyphs("CD");
    EXPECT_EQ(glyphs[0].text, QStringLiteral("fi"));
    // Chosen through the glyph name fi and its character FB01. The text "fi" has two characters,
    // and the first alone would give the f that the next line rules out.
    EXPECT_EQ(glyphs[0].glyphId, *ligatures->fallbackProgram->glyphForCodePoint(0xFB01));
    EXPECT_NE(glyphs[0].glyphId, *ligatures->fallbackProgram->glyphForCodePoint('f'));
    EXPECT_EQ(glyphs[1].glyphId, *ligatures->fallbackProgram->glyphForCodePoint('f'));

    auto broken = load(21);
    // The flags 262210 are 0x40000 + 0x40 + 0x2, and the name Foo says nothing about the style, so
    // they alone choose the face: 4 for serif, 2 for bold and 1 for italic make key 7.
    EXPECT_FALSE(broken->embeddedProgram);
    // Serif, Italic and ForceBold flags: serif bold italic.
    EXPECT_EQ(broken->fallbackProgram, processFallbackFonts().program(7));
    // Not TrueType at all: the CFF attempt follows.
    auto cff = load(22);
    // Here /FontFile2 leads to the Type 1 text of stream 10. Data that isn't recognised as
    // TrueType lets the search go on, while a recognised but damaged program ends it, as with
    // object 21.
    ASSERT_TRUE(cff->embeddedProgram);
    EXPECT_EQ(cff->embeddedProgram->kind(), FontProgram::Kind::cff);
}

TEST(Type0Fonts, EncodingAndDescendantErrors) {
    // The cases differ in one entry at a time. An empty /DescendantFonts array gives the same
    // message as a missing one, but an array whose first element isn't a dictionary has its own.
    struct Case {
        const char* dict;
        const char* message;
    } cases[] = {
        {"<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [<< >>] >>",
         "Predefined CMap /UniJIS-UCS2-H is not supported."},
        {"<< /Subtype /Type0 /DescendantFonts [<< >>] >>", "Type0 font missing /Encoding."},
        {"<< /Subtype /Type0 /Encoding /Identity-H >>", "Type0 font missing /DescendantFonts."},
        {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>",
         "Type0 font missing /DescendantFonts."},
        {"<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [5] >>",
         "Type0 descendant font is not a dictionary."},
    };
    for (const Case& c : cases) {
        // Any PdfException is accepted here, since the cases pin the message and not the kind.
        QString message;
        try {
            loadFont(*parse(c.dict)->asDict(), emptyStore());
            message = QStringLiteral("no exception");
        } catch (const PdfException& e) {
            message = e.message();
        }
        EXPECT_EQ(message, QLatin1StringView(c.message)) << c.dict;
    }
}

TEST(Type0Fonts, DecodingByCodesCidsAndToUnicode) {
    Doc doc;
    doc.stream(10, "", toUnicodeStream("2 beginbfchar <0041> <0058> <0042> <> endbfchar"));
    // Three entries: CID 0 to glyph 0, CID 1 to glyph 5 and CID 2 to glyph 6.
    doc.stream(11, "", QByteArray("\x00\x00\x00\x05\x00\x06", 6));
    doc.object(12, "<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode 10 0 R "
                   "/DescendantFonts [<< /DW 500 /W [65 [900]] /CIDToGIDMap 11 0 R >> "
                   "<< /DW 1 >>] >>");
    PdfDocument document = doc.open();
    PdfFontPtr font = loadFont(*document.store->getObject(12)->asDict(), *document.store);
    // Identity-H reads two bytes at a time, so seven bytes give the codes 0041, 0042 and 0001 and
    // a last piece of one byte, which is still reported as a glyph.
    std::vector<DecodedGlyph> glyphs =
        font->decodeGlyphs(QByteArray("\x00\x41\x00\x42\x00\x01\x00", 7));
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[0].text, QStringLiteral("X"));
    EXPECT_EQ(glyphs[0].width, 900);
    EXPECT_EQ(glyphs[0].glyphId, 0);      // CID 65 lies past the 3-entry map
    EXPECT_EQ(glyphs[1].text, QString()); // no glyph-name fallback in composite fonts
    EXPECT_EQ(glyphs[1].width, 500);      // the first descendant's /DW
    EXPECT_EQ(glyphs[2].glyphId, 5);      // CID 1 through the map
    EXPECT_EQ(glyphs[3].code, 0u);        // the short last piece
    EXPECT_EQ(glyphs[3].glyphId, 0);
    EXPECT_FALSE(font->outlineProgram()); // never a fallback face
}

TEST(Type0Fonts, CidKeyedCffMapsCidsToGlyphs) {
    CffRecipe recipe;
    for (int i = 0; i < 3; ++i)
        recipe.charStrings.push_back(CharString().op(t2::endchar));
    // In a CID-keyed font the charset holds CIDs instead of name ids: glyph 1 is CID 70 and glyph
    // 2 is CID 71.
    recipe.charset = QByteArray(1, '\0') + be16(70) + be16(71);
    // FDSelect format 0, then one byte for each of the three glyphs, all of which use font DICT 0.
    recipe.fdSelect = QByteArray(1, '\0') + QByteArray(3, '\0');
    Doc doc;
    doc.stream(10, "/Subtype /CIDFontType0C", buildCff(recipe));
    // One-byte codes whose CID equals the code, so that the string below can name CIDs directly.
    doc.stream(11, "", "begincmap 1 begincidrange <00> <FF> 0 endcidrange endcmap");
    doc.object(12, "<< /Subtype /Type0 /Encoding 11 0 R /DescendantFonts "
                   "[<< /FontDescriptor << /FontFile3 10 0 R >> >>] >>");
    PdfDocument document = doc.open();
    PdfFontPtr font = loadFont(*document.store->getObject(12)->asDict(), *document.store);
    std::vector<DecodedGlyph> glyphs = font->decodeGlyphs(QByteArray("\x47\x46\x10", 3));
    // 0x47 is CID 71 and gives glyph 2, 0x46 is CID 70 and gives glyph 1. CID 16 isn't in the
    // charset and falls to glyph 0. An identity mapping would have given 71, 70 and 16.
    EXPECT_EQ(glyphs[0].glyphId, 2);
    EXPECT_EQ(glyphs[1].glyphId, 1);
    EXPECT_EQ(glyphs[2].glyphId, 0);
}

TEST(FontCache, AReferenceIsLoadedOnceAndAFailureIsNotRetried) {
    Doc doc;
    doc.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    doc.object(11, "<< /Type /Font /Subtype /Type3 >>");
    PdfDocument document =
        doc.open("<< /Font << /F1 10 0 R /F2 11 0 R /F3 << /Subtype /Type1 >> /F4 7 >> >>");
    // The four fonts of this page stand for a good reference, a reference that fails to load, a
    // direct dictionary and a value that is no font.
    const PdfPage& page = document.pages.front();
    PdfObjectPtr fonts = document.store->resolve(page.resources->get(QStringLiteral("Font")));
    PdfFontCache cache;
    PdfFontPtr first =
        cache.fontForResource(fonts->asDict(), QStringLiteral("F1"), *document.store);
    PdfFontPtr again =
        cache.fontForResource(fonts->asDict(), QStringLiteral("F1"), *document.store);
    ASSERT_TRUE(first);
    // The same pointer, not just an equal font, shows that the second call was answered from the
    // cache.
    EXPECT_EQ(first, again);
    EXPECT_FALSE(cache.fontForResource(fonts->asDict(), QStringLiteral("F2"), *document.store));
    // The failed F2 takes an entry too, which is how a second request knows not to load it again.
    EXPECT_EQ(cache.size(), 2);
    // A direct dictionary is loaded at every call and never cached.
    PdfFontPtr direct =
        cache.fontForResource(fonts->asDict(), QStringLiteral("F3"), *document.store);
    EXPECT_NE(direct,
              cache.fontForResource(fonts->asDict(), QStringLiteral("F3"), *document.store));
    EXPECT_EQ(cache.size(), 2);
    // A number, an absent name and a null font dictionary all give a null font and no exception,
    // so callers have to check the result.
    EXPECT_FALSE(cache.fontForResource(fonts->asDict(), QStringLiteral("F4"), *document.store));
    EXPECT_FALSE(cache.fontForResource(fonts->asDict(), QStringLiteral("F9"), *document.store));
    EXPECT_FALSE(cache.fontForResource(nullptr, QStringLiteral("F1"), *document.store));

    std::vector<PageFont> all = loadPageFonts(page, cache);
    // Fonts that failed to load keep their place in the list with a null font, as F2 does below.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].resourceName, QStringLiteral("F1"));
    EXPECT_EQ(all[0].font, first);
    EXPECT_FALSE(all[1].font);
}

TEST(FontCache, PageFontsIncludeFormsOnceEvenWhenTheyNameThemselves) {
    Doc doc;
    doc.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    // The form lists itself among its own XObjects, so a walk that didn't remember the forms it
    // had seen would never end.
    doc.stream(11,
               "/Type /XObject /Subtype /Form /Resources << /Font << /G 10 0 R >> "
               "/XObject << /Self 11 0 R >> >>",
               "BT ET");
    // The page has no /Font of its own: the one font found must come from the form.
    PdfDocument document = doc.open("<< /XObject << /X 11 0 R >> >>");
    PdfFontCache cache;
    std::vector<PageFont> fonts = loadPageFonts(document.pages.front(), cache);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].resourceName, QStringLiteral("G"));
    EXPECT_TRUE(fonts[0].font);
}

TEST(FallbackFaces, KeysAndFiles) {
    // The key is 4 times the family (sans 0, serif 1, mono 2), plus 2 for bold and 1 for italic.
    // Serif bold is 4 + 2 = 6 and mono bold italic 8 + 2 + 1 = 11.
    EXPECT_EQ(fallbackKey(SubstituteFamily::sans, false, false), 0);
    EXPECT_EQ(fallbackKey(SubstituteFamily::sans, false, true), 1);
    EXPECT_EQ(fallbackKey(SubstituteFamily::serif, true, false), 6);
    EXPECT_EQ(fallbackKey(SubstituteFamily::mono, true, true), 11);
    EXPECT_EQ(fallbackFontFileName(0), QStringLiteral("LiberationSans-Regular.ttf"));
    EXPECT_EQ(fallbackFontFileName(5), QStringLiteral("LiberationSerif-Italic.ttf"));
    EXPECT_EQ(fallbackFontFileName(10), QStringLiteral("LiberationMono-Bold.ttf"));
    EXPECT_EQ(fallbackFontFileName(11), QStringLiteral("LiberationMono-BoldItalic.ttf"));
    // Twelve faces use the keys 0 to 11; a key beyond them has no file name.
    EXPECT_EQ(fallbackFontFileName(12), QString());
}

TEST(FallbackFaces, FaceByNameAndFlags) {
    using F = SubstituteFamily;
    // Name and flags both count. In the flags 0x1 is fixed pitch, 0x2 serif, 0x40 italic and
    // 0x40000 bold, and fixed pitch wins over serif. In names, "mono" wins over "sans", and
    // "mssansserif" ends up serif because "serif" wins over "sans" too.
    struct Case {
        const char* name;
        int64_t flags;
        FallbackFace face;
    } cases[] = {
        {"Courier-BoldOblique", 0, {F::mono, true, true}},
        {"Foo", 0x2 | 0x40 | 0x40000, {F::serif, true, true}},
        {"Foo", 0x2, {F::serif, false, false}},
        {"Foo", 0x1 | 0x2, {F::mono, false, false}},
        {"Helvetica-Narrow", 0, {F::sans, false, false}},
        {"ABCDEF+TimesNewRoman,Italic", 0, {F::serif, false, true}},
        {"mssansserif", 0, {F::serif, false, false}},
        {"DejaVuSansMono", 0, {F::mono, false, false}},
        {"Arial-BoldMT", 0, {F::sans, true, false}},
        {"Foo", 0x4 | 0x20, {F::sans, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(substituteFaceFor(QString::fromLatin1(c.name), c.flags), c.face) << c.name;
}

TEST(FallbackFaces, AMissingFileFallsBackToTheFamilysRegularFace) {
    const QString system = QStringLiteral("/usr/share/fonts/truetype/liberation2");
    if (!QFile::exists(system + QStringLiteral("/LiberationMono-Regular.ttf")))
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    TempDir dir;
    // Sans regular, mono regular and mono italic. The serif regular face, key 4, is written below
    // with bytes that are no font.
    for (int key : {0, 8, 9})
        QFile::copy(system + u'/' + fallbackFontFileName(key),
                    dir.path() + u'/' + fallbackFontFileName(key));
    QFile broken(dir.path() + u'/' + fallbackFontFileName(4));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a font");
    broken.close();
    FallbackFontTable table;
    table.loadFrom({dir.path()});
    EXPECT_TRUE(table.isLoaded());
    // The damaged serif file is left out of the bytes as well, so a worker isn't handed data that
    // can't be parsed.
    EXPECT_EQ(table.fontBytes().size(), 3);
    // Courier-Bold asks for key 10, which has no file, and gets the family's regular face 8. Key 9
    // exists, so Courier-Oblique below is served exactly.
    EXPECT_EQ(table.choose(QStringLiteral("Courier-Bold"), 0), table.program(8));
    EXPECT_EQ(table.choose(QStringLiteral("Courier-Oblique"), 0), table.program(9));
    EXPECT_FALSE(table.choose(QStringLiteral("Times-Roman"), 0)); // its only face is damaged
    // Key 2 is missing, so the sans regular face stands in, within the same family. Times-Roman
    // above got nothing, although other families had faces to offer.
    EXPECT_EQ(table.choose(QStringLiteral("Arial-Bold"), 0), table.program(0));

    // A worker's table from the bytes it was handed.
    FallbackFontTable worker;
    worker.install(table.fontBytes());
    EXPECT_TRUE(worker.isLoaded());
    ASSERT_TRUE(worker.program(8));
    // The worker parses its own program from the bytes, so the comparison is by content and not by
    // pointer.
    EXPECT_EQ(worker.program(8)->glyphCount(), table.program(8)->glyphCount());
    // Holding the old program keeps its address in use, so a freshly parsed one could not pass for
    // it in the comparison below.
    std::shared_ptr<const TrueTypeProgram> kept = worker.program(8);
    worker.install(table.fontBytes()); // already there: nothing is parsed again
    EXPECT_EQ(worker.program(8), kept);
}
