// Fonts of real documents: every font of every page of the reader's fixture
// files loads, decodes and draws; the fixtures made from the Liberation faces
// show each kind of font with its text, widths and outlines; a CFF program
// converted from a TrueType one draws the same glyphs.

#include "pdf/fonts/fallback_fonts.h"
#include "pdf/fonts/font_cache.h"
#include "pdf/fonts/pdf_font.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_object_store.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kestrany;

namespace {

// A file that can't be opened gives an empty array, the same as an empty file, and nothing is
// reported here. The failure shows later, in whatever the test does with the bytes.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fontFixture(const char* name) {
    return QStringLiteral(KESTRANY_PDF_FONT_FIXTURES "/") + QLatin1StringView(name);
}

// Sorted by name within each folder, so the order of the run is stable. A folder that doesn't
// exist adds nothing, which is why the caller checks the size of the list before looping over it.
QStringList fixturePdfs() {
    QStringList paths;
    for (const char* folder : {KESTRANY_PDF_FIXTURES, KESTRANY_PDF_FONT_FIXTURES}) {
        QDir dir(QString::fromUtf8(folder));
        for (const QString& name :
             dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
            paths << dir.filePath(name);
    }
    return paths;
}

// Reads the subtype straight from the page's resource dictionary, without the font loader, so a
// test can hold the loader's result against it. Entries may be references, hence a resolve at each
// step. A missing dictionary or a subtype that isn't a name gives an empty string.
QString subtypeOf(const PdfPage& page, const QString& resourceName) {
    PdfObjectStore& store = *page.store;
    PdfObjectPtr fonts = store.resolve(page.resources->get(QStringLiteral("Font")));
    if (!fonts->asDict())
        return {};
    PdfObjectPtr font = store.resolve(fonts->asDict()->get(resourceName));
    if (!font->asDict())
        return {};
    PdfObjectPtr subtype = store.resolve(font->asDict()->get(QStringLiteral("Subtype")));
    return subtype->asName() ? subtype->asName()->text() : QString();
}

// Starts inside out, so the first point sets all four sides: add(10, 5) leaves 10, 5, 10, 5. A box
// with no points keeps the huge starting values.
struct Box {
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    void add(double x, double y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
};

// The box of the points a path passes through (controls left out).
Box onCurveBox(const PdfPath& path) {
    Box box;
    for (const PathSegment& s : path.segments) {
        switch (s.kind) {
        case PathSegment::Kind::moveTo:
        case PathSegment::Kind::lineTo:
            box.add(s.x1, s.y1);
            break;
        case PathSegment::Kind::quadTo:
            // x1, y1 is the control point of a quadratic; a cubic has two of them, so its end is
            // in x3, y3.
            box.add(s.x2, s.y2);
            break;
        case PathSegment::Kind::cubicTo:
            box.add(s.x3, s.y3);
            break;
        // Closing returns to the contour's start, which its moveTo has already added.
        case PathSegment::Kind::closePath:
            break;
        }
    }
    return box;
}

// Null when the page has no font under that resource name, and also when the loader listed the
// name without a font.
PdfFontPtr pageFont(const std::vector<PageFont>& fonts, const char* name) {
    for (const PageFont& font : fonts) {
        if (font.resourceName == QLatin1StringView(name))
            return font.font;
    }
    return nullptr;
}

QString textOf(const std::vector<DecodedGlyph>& glyphs) {
    QString text;
    for (const DecodedGlyph& glyph : glyphs)
        text += glyph.text;
    return text;
}

} // namespace

TEST(FixtureFonts, EveryFontOfEveryPageLoadsDecodesAndDraws) {
    QStringList paths = fixturePdfs();
    ASSERT_GE(paths.size(), 2);
    int fontsSeen = 0;
    // One string with each byte value once. A font with one-byte codes gets 256 codes from it; one
    // with two-byte codes gets 128, starting 0x0001, 0x0203.
    QByteArray allCodes(256, '\0');
    for (int code = 0; code < 256; ++code)
        allCodes[code] = char(code);
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        PdfDocument document;
        try {
            document = openDocument(readFile(path));
        } catch (const PdfException&) {
            continue; // a fixture the reader refuses on purpose
        }
        // One cache for the whole document, shared by its pages and never carried over to the next
        // file.
        PdfFontCache cache;
        for (const PdfPage& page : document.pages) {
            for (const PageFont& font : loadPageFonts(page, cache)) {
                SCOPED_TRACE(font.resourceName.toStdString());
                QString subtype = subtypeOf(page, font.resourceName);
                // The loader still lists such a font under its resource name but with a null
                // pointer. These entries are left out of the tally.
                if (subtype == u"Type3" || subtype.isEmpty()) {
                    EXPECT_FALSE(font.font);
                    continue;
                }
                ASSERT_TRUE(font.font);
                ++fontsSeen;
                std::vector<DecodedGlyph> glyphs = font.font->decodeGlyphs(allCodes);
                FontProgramPtr program = font.font->outlineProgram();
                // Decoding has to work even for a font with nothing to draw with, so this check
                // comes after decodeGlyphs.
                if (!program)
                    continue;
                EXPECT_GT(program->unitsPerEm(), 0);
                // Arbitrary codes often lead to glyph 0 or to blank glyphs, so an empty outline is
                // accepted here; what matters is that none throws.
                for (const DecodedGlyph& glyph : glyphs)
                    EXPECT_NO_THROW(program->glyphOutline(glyph.glyphId)) << glyph.glyphId;
            }
        }
    }
    // Keeps refused files and skipped fonts from making the test pass on nothing. The tests below
    // find 6 fonts in embedded_fonts.pdf and 5 in ghostscript_type1c.pdf, which together give this
    // minimum.
    EXPECT_GE(fontsSeen, 11);
}

TEST(FixtureFonts, EachKindOfFontGivesItsTextWidthsAndOutlines) {
    PdfDocument document = openDocument(readFile(fontFixture("embedded_fonts.pdf")));
    PdfFontCache cache;
    std::vector<PageFont> fonts = loadPageFonts(document.pages.front(), cache);
    ASSERT_EQ(fonts.size(), 6u);
    const QString expected = QStringLiteral("Hello, W\u00f6rld!");
    // Latin-1 and WinAnsi agree on these characters, for instance 0xF6 for the o with dieresis, so
    // the Latin-1 bytes can serve as the codes of the simple fonts.
    const QByteArray winAnsi = expected.toLatin1();

    // One row for each simple font. An empty program means that nothing is embedded in the file;
    // the width is that of the capital H in thousandths of an em.
    struct Case {
        const char* name;
        PdfFont::Kind kind;
        std::optional<FontProgram::Kind> program;
        double widthOfH;
    } cases[] = {
        {"F1", PdfFont::Kind::simple, FontProgram::Kind::trueType, 722},
        {"F3", PdfFont::Kind::simple, FontProgram::Kind::cff, 722},
        // No /Widths and no standard font: the missing width.
        {"F4", PdfFont::Kind::simple, FontProgram::Kind::cff, 0},
        // Helvetica's metrics.
        {"F5", PdfFont::Kind::simple, std::nullopt, 722},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFontPtr font = pageFont(fonts, c.name);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->kind(), c.kind);
        // The downcast rests on the font being a simple one, as each row of the table states.
        const auto& simple = static_cast<const SimpleFont&>(*font);
        if (c.program) {
            ASSERT_TRUE(simple.embeddedProgram);
            EXPECT_EQ(simple.embeddedProgram->kind(), *c.program);
            EXPECT_FALSE(simple.fallbackProgram);
        } else {
            // Nothing is asked of fallbackProgram here, as it depends on the faces installed on
            // the machine.
            EXPECT_FALSE(simple.embeddedProgram);
        }
        std::vector<DecodedGlyph> glyphs = font->decodeGlyphs(winAnsi);
        EXPECT_EQ(textOf(glyphs), expected);
        // The first glyph is the H of the expected text.
        EXPECT_EQ(glyphs[0].width, c.widthOfH);
        FontProgramPtr program = font->outlineProgram();
        if (!program)
            continue; // no fallback faces on this machine
        for (const DecodedGlyph& glyph : glyphs) {
            // A space rightly has no outline. Any other character must reach a real glyph, as id 0
            // is the one drawn for missing characters.
            if (glyph.text != u" ") {
                EXPECT_NE(glyph.glyphId, 0) << glyph.text.toStdString();
                EXPECT_FALSE(program->glyphOutline(glyph.glyphId).isEmpty())
                    << glyph.text.toStdString();
            }
        }
    }

    // The composite fonts show glyph ids and take their text from ToUnicode.
    for (const char* name : {"F2", "F6"}) {
        SCOPED_TRACE(name);
        PdfFontPtr font = pageFont(fonts, name);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->kind(), PdfFont::Kind::type0);
        ASSERT_TRUE(font->outlineProgram());
        // The page's string: the glyph ids of the simple TrueType font's cmap.
        const auto& trueType = static_cast<const TrueTypeProgram&>(
            *static_cast<const SimpleFont&>(*pageFont(fonts, "F1")).embeddedProgram);
        // Codes are two bytes, high byte first: glyph 0x0124 becomes 0x01, 0x24. The 13 characters
        // therefore make 26 bytes and must decode to 13 glyphs again. Using F1's cmap for this
        // works because the composite fonts number their glyphs as F1 does.
        QByteArray shown;
        for (QChar c : expected) {
            int gid = trueType.glyphForCodePoint(c.unicode()).value_or(0);
            shown += char(gid >> 8);
            shown += char(gid & 0xFF);
        }
        std::vector<DecodedGlyph> glyphs = font->decodeGlyphs(shown);
        EXPECT_EQ(textOf(glyphs), expected);
        EXPECT_EQ(glyphs[1].width, 1000); // /DW
        for (const DecodedGlyph& glyph : glyphs) {
            if (glyph.text != u" ") {
                EXPECT_FALSE(font->outlineProgram()->glyphOutline(glyph.glyphId).isEmpty());
            }
        }
    }
}

TEST(FixtureFonts, ACffConversionDrawsTheTrueTypeGlyphs) {
    auto trueType = parseTrueType(readFile(fontFixture("liberation_sans_subset.ttf")));
    std::optional<QByteArray> table =
        findOpenTypeCffTable(readFile(fontFixture("liberation_sans_subset.otf")));
    ASSERT_TRUE(table);
    auto cff = parseCff(*table);
    EXPECT_EQ(cff->unitsPerEm(), 2048);
    // Glyph ids are looked up in the TrueType program and used for both, so the two must hold the
    // same glyphs in the same order.
    ASSERT_EQ(cff->glyphCount(), trueType->glyphCount());
    int compared = 0;
    for (const char32_t c : U"HeloWrd!,\u00f6fi\u00c1\u00c90123") {
        // A range loop over a string literal also visits its terminating zero.
        if (!c)
            break;
        SCOPED_TRACE(uint32_t(c));
        std::optional<int> gid = trueType->glyphForCodePoint(c);
        ASSERT_TRUE(gid);
        Box expected = onCurveBox(trueType->glyphOutline(*gid));
        // The boxes are compared without scaling, which needs both programs to use the same em.
        // The tolerance of 24 units is a little over one percent of 2048.
        Box actual = onCurveBox(cff->glyphOutline(*gid));
        // The charstrings pass through every on-curve point of the glyph; the
        // quarter points of their curves lie inside the curve's own box.
        EXPECT_NEAR(actual.minX, expected.minX, 24);
        EXPECT_NEAR(actual.maxX, expected.maxX, 24);
        EXPECT_NEAR(actual.minY, expected.minY, 24);
        EXPECT_NEAR(actual.maxY, expected.maxY, 24);
        ++compared;
    }
    // Proves that the loop ran through the whole literal: 12 characters up to the i, two accented
    // capitals and four digits.
    EXPECT_EQ(compared, 18);
}

TEST(FixtureFonts, GhostscriptSubsetCffProgramsDrawTheirText) {
    PdfDocument document = openDocument(readFile(fontFixture("ghostscript_type1c.pdf")));
    PdfFontCache cache;
    int programs = 0;
    for (const PdfPage& page : document.pages) {
        for (const PageFont& font : loadPageFonts(page, cache)) {
            SCOPED_TRACE(font.resourceName.toStdString());
            // These assertions end the whole test at the first font that is null or lacks an
            // embedded CFF program, before anything is drawn from it.
            ASSERT_TRUE(font.font);
            const auto& simple = static_cast<const SimpleFont&>(*font.font);
            ASSERT_TRUE(simple.embeddedProgram);
            ASSERT_EQ(simple.embeddedProgram->kind(), FontProgram::Kind::cff);
            ++programs;
            // Letters present in the subset draw; the others are glyph 0.
            int drawn = 0;
            for (char c = 'a'; c <= 'z'; ++c) {
                // A single byte is a single code here, so the front glyph is the whole result.
                DecodedGlyph glyph = font.font->decodeGlyphs(QByteArray(1, c)).front();
                // The text comes from the encoding and has to be right even for letters that the
                // subset dropped.
                EXPECT_EQ(glyph.text, QString(QLatin1Char(c)));
                if (glyph.glyphId != 0) {
                    EXPECT_FALSE(simple.embeddedProgram->glyphOutline(glyph.glyphId).isEmpty());
                    ++drawn;
                }
            }
            // Without this a font whose letters all fell to glyph 0 would pass with no outline
            // looked at.
            EXPECT_GT(drawn, 0);
        }
    }
    EXPECT_EQ(programs, 5);
}
