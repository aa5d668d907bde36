// Damaged font programs: the Liberation-made fixtures with bytes changed,
// cut short or repeated, parsed and drawn glyph by glyph. Whatever the bytes,
// the reader either succeeds or throws its own PdfException, and quickly.

#include "pdf/fonts/cff_program.h"
#include "pdf/fonts/cmap.h"
#include "pdf/fonts/truetype_program.h"
#include "pdf/pdf_error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace kestrany;

namespace {

// The macro has to be a string literal, as it is joined to the slash at compile time. A file that
// can't be opened gives empty bytes, which the callers' assertions turn into a failure.
QByteArray readFixture(const char* name) {
    QFile file(QStringLiteral(KESTRANY_PDF_FONT_FIXTURES "/") + QLatin1StringView(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes one to eight edits on its own copy. The loop ends early once the bytes are gone, since a
// cut at position 0 leaves no place to pick for the next edit.
QByteArray mutate(QByteArray bytes, QRandomGenerator& random) {
    const int edits = 1 + int(random.bounded(8));
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        qsizetype at = qsizetype(random.bounded(quint32(bytes.size())));
        switch (random.bounded(5)) {
        case 0:
            bytes[at] = char(random.bounded(256));
            break;
        case 1: // values that stand for counts and offsets
            bytes[at] = char(random.bounded(2) ? 0xFF : 0x00);
            break;
        case 2:
            bytes.truncate(at);
            break;
        case 3:
            // Repeats up to 63 bytes in place, which shifts all that follows, so stored offsets no
            // longer fit.
            bytes.insert(at, bytes.mid(at, qsizetype(random.bounded(64))));
            break;
        default:
            bytes.remove(at, qsizetype(random.bounded(16)));
            break;
        }
    }
    return bytes;
}

// Every glyph of a program that parsed; PdfException per glyph is fine.
int drawAll(const FontProgram& program, int glyphCount) {
    int drawn = 0;
    for (int gid = 0; gid < glyphCount; ++gid) {
        // Caught inside the loop, so one damaged glyph doesn't keep the later ones from being
        // drawn. Other exceptions pass through and fail the test.
        try {
            drawn += !program.glyphOutline(gid).isEmpty();
        } catch (const PdfException&) {
        }
    }
    return drawn;
}

constexpr int kRounds = 1500;

} // namespace

TEST(DamagedFontPrograms, TrueTypeNeverFailsOtherwiseThanWithPdfException) {
    const QByteArray original = readFixture("liberation_sans_subset.ttf");
    ASSERT_FALSE(original.isEmpty());
    // A fixed seed gives the same damage at each run, so a failing round can be repeated.
    QRandomGenerator random(20261227);
    QElapsedTimer timer;
    timer.start();
    int parsed = 0;
    for (int round = 0; round < kRounds; ++round) {
        QByteArray bytes = mutate(original, random);
        try {
            auto program = parseTrueType(bytes);
            ++parsed;
            // One glyph id past the end is asked for as well, to cover the range check.
            drawAll(*program, program->glyphCount() + 1);
            for (char32_t c = 0; c < 0x300; c += 7)
                (void)program->glyphForCodePoint(c);
        } catch (const PdfException&) {
        }
    }
    // Without a single parsed program the drawing above would never have run and the test would
    // prove little.
    EXPECT_GT(parsed, 0);
    EXPECT_LT(timer.elapsed(), 60000);
}

TEST(DamagedFontPrograms, CffNeverFailsOtherwiseThanWithPdfException) {
    // The CFF table is taken out first, so that the edits hit the CFF data and not the OpenType
    // wrapper around it.
    const std::optional<QByteArray> original =
        findOpenTypeCffTable(readFixture("liberation_sans_subset.otf"));
    ASSERT_TRUE(original);
    QRandomGenerator random(1227);
    int parsed = 0;
    for (int round = 0; round < kRounds; ++round) {
        QByteArray bytes = mutate(*original, random);
        try {
            auto program = parseCff(bytes);
            ++parsed;
            drawAll(*program, program->glyphCount() + 1);
            (void)program->glyphIdForName(u"H");
        } catch (const PdfException&) {
        }
    }
    EXPECT_GT(parsed, 0);
}

TEST(DamagedFontPrograms, CMapsNeverFail) {
    const QByteArray original =
        "/CIDInit /ProcSet findresource begin begincmap\n"
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
        "1 begincidrange <8140> <817E> 633 endcidrange 1 begincidchar <41> 34 endcidchar\n"
        "2 beginbfchar <41> <0041> <42> <D83DDE00> endbfchar\n"
        "2 beginbfrange <10> <20> <0061> <21> <23> [<0041> <0042>] endbfrange\n"
        "endcmap end end";
    QRandomGenerator random(7);
    for (int round = 0; round < kRounds; ++round) {
        // No try block here: unlike the font programs, the CMap parsers must not throw at all, and
        // any exception fails the test.
        QByteArray bytes = mutate(original, random);
        ToUnicodeCMap toUnicode = ToUnicodeCMap::parse(bytes);
        CidCMap cid = CidCMap::parse(bytes);
        // The string mixes a two-byte code (81 40), one-byte codes and FF, which the undamaged
        // codespace ranges don't cover.
        for (CMapCodeUnit unit : cid.splitCodes(QByteArray("\x81\x40\x41\x10\x22\xff", 6))) {
            (void)toUnicode.lookup(unit.code);
            (void)cid.cidForCode(unit.code);
        }
    }
}
