/*
 * Checks how PDF bytes become a list of pages with boxes, rotations and resources. Small files are
 * put together in memory from numbered objects, closed by finish() and opened, and the result is
 * compared field by field or, for refusals, as the exception's text through errorOf(). Files on
 * disk follow a second path: readerPages() reduces each to sizes and rotations, and
 * expectSamePages() holds these against fixtureTable() and against the output of pdfinfo. The last
 * test goes past the page tree and decodes the content streams.
 */
#include "pdf/pdf_document.h"
#include "pdf/pdf_error.h"
#include "pdf_builder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrany {
namespace {

using testing::PdfBuilder;

// The macro must be a string literal, as it is joined with the slash at compile time.
QString fixturePath(const QString& name) {
    return QStringLiteral(KESTRANY_PDF_FIXTURES "/") + name;
}

// EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void. A file
// that does not open is recorded as a failure and the caller goes on with empty bytes.
QByteArray fixture(const QString& name) {
    QFile file(fixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Only a PdfException becomes text; another exception passes through and fails the test. An action
// that throws nothing gives the marker at the end, so a missing error shows up as a readable
// mismatch.
QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PdfException& e) {
        return e.toString();
    }
    return QStringLiteral("(no error)");
}

// A finished file: the objects, a table of all of them and the trailer.
QByteArray finish(PdfBuilder& pdf, const QByteArray& trailer = "<< /Root 1 0 R >>") {
    // The argument is evaluated first, so the table and trailer are written before startxref. Call
    // this once, after the last object, or later objects are absent from the table.
    pdf.startxref(pdf.xrefTableOfAll(trailer));
    return pdf.bytes;
}

TEST(OpenDocument, HeaderMustStartWithinTheFirstKilobyte) {
    // The five bytes of %PDF- must lie wholly inside the first 1024: after 1019 bytes of junk they
    // end exactly there, after 1020 they reach one byte too far.
    for (const int junk : {0, 1019, 1020}) {
        PdfBuilder pdf(QByteArray(junk, ' ') + "%PDF-1.4\n");
        pdf.onePage();
        const QByteArray bytes = finish(pdf);
        if (junk <= 1019)
            EXPECT_EQ(openDocument(bytes).pages.size(), 1u) << junk;
        else
            EXPECT_EQ(errorOf([&] { openDocument(bytes); }),
                      QStringLiteral("PdfFormatException: Missing %PDF- header"));
    }
    // Four bytes are too few: the dash belongs to the marker, while the version digits after it
    // are not needed.
    EXPECT_FALSE(hasPdfHeader("%PDF"));
    EXPECT_TRUE(hasPdfHeader("%PDF-"));
}

TEST(OpenDocument, EncryptionIsRefusedOnlyWhenItsDictionaryExists) {
    PdfBuilder missing;
    missing.onePage();
    // No object 99 is written, so /Encrypt leads nowhere and the file opens like a plain one.
    EXPECT_EQ(openDocument(finish(missing, "<< /Root 1 0 R /Encrypt 99 0 R >>")).pages.size(), 1u);
    PdfBuilder present;
    present.onePage();
    present.object(4, "<< /Filter /Standard /V 2 >>");
    // Caught by its own type instead of through errorOf(), so another kind of exception fails the
    // test. message() is the bare text, without the class name that toString() puts in front.
    try {
        openDocument(finish(present, "<< /Root 1 0 R /Encrypt 4 0 R >>"));
        FAIL() << "opened";
    } catch (const PdfEncryptedException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The document is encrypted and cannot be opened."));
    }
}

TEST(OpenDocument, CatalogAndPagesAreRequired) {
    // The recovered trailer names a /Root that is not there.
    PdfBuilder noCatalog;
    noCatalog.onePage();
    // finish() is left out on purpose: without a table and startxref the reader has to find the
    // objects and this trailer by itself.
    noCatalog.bytes += "trailer\n<< /Root 99 0 R >>\n";
    EXPECT_EQ(errorOf([&] { openDocument(noCatalog.bytes); }),
              QStringLiteral("PdfFormatException: Document has no catalog (/Root)"));
    PdfBuilder noPages;
    noPages.object(1, "<< /Type /Catalog >>");
    EXPECT_EQ(errorOf([&] { openDocument(finish(noPages)); }),
              QStringLiteral("PdfFormatException: Document has no pages"));
    // A tree that is present but has no kids is refused with the same message as a catalog without
    // /Pages.
    PdfBuilder emptyTree;
    emptyTree.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    emptyTree.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    EXPECT_EQ(errorOf([&] { openDocument(finish(emptyTree)); }),
              QStringLiteral("PdfFormatException: Document has no pages"));
}

TEST(PageTree, RepeatedKidsAndKidsPointingUpAreWalkedOnce) {
    PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The walk from 2 takes page 3, skips its repetition and enters 4. There it takes page 5 and
    // skips 4 and 2, which are already being walked, then skips 2 once more on the way back.
    // Without that memory the loops would repeat pages.
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R 2 0 R] >>");
    pdf.object(3, "<< /Type /Page >>");
    pdf.object(4, "<< /Type /Pages /Kids [5 0 R 4 0 R 2 0 R] >>");
    pdf.object(5, "<< /Type /Page >>");
    const PdfDocument doc = openDocument(finish(pdf));
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(doc.pages[0].objectNumber, 3);
    EXPECT_EQ(doc.pages[1].objectNumber, 5);
}

TEST(PageTree, InheritsMediaBoxRotationAndResources) {
    const PdfDocument doc = openDocument(fixture(QStringLiteral("page_tree.pdf")));
    // ASSERT, since the lines below index the pages and would read past the end of a shorter list.
    ASSERT_EQ(doc.pages.size(), 4u);
    EXPECT_EQ(doc.pages[0].mediaBox, (PdfRect{0, 0, 400, 600}));
    EXPECT_EQ(doc.pages[0].rotation, 90);
    EXPECT_EQ(doc.pages[1].rotation, 270);
    EXPECT_EQ(doc.pages[2].mediaBox, (PdfRect{0, 0, 612, 792}));
    EXPECT_EQ(doc.pages[2].rotation, 180);
    EXPECT_EQ(doc.pages[3].rotation, 0);
    EXPECT_EQ(doc.pages[3].mediaBox, (PdfRect{0, 0, 300, 200}));
    for (const PdfPage& page : doc.pages)
        EXPECT_TRUE(page.resources->containsKey(QStringLiteral("Font")));
}

TEST(PageTree, DefaultsAndBoxesAsWritten) {
    PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The sixth kid is a dictionary written in place, so it is a page without an object number.
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R "
                  "<< /MediaBox [1 2 3 4] >>] >>");
    pdf.object(3, "<< /Type /Page >>");
    // Corners in reverse order are kept as written, yet width() is the positive 300. A rotation of
    // 45 goes down to 0.
    pdf.object(4, "<< /Type /Page /MediaBox [300 0 0 200] /Rotate 45 >>");
    // The box parses as four items, 0, 0, 9 and the reference 5 0 R. /Rotate is itself a
    // reference, and that one is followed: object 8 holds -90, which becomes 270.
    pdf.object(5, "<< /Type /Page /MediaBox [0 0 9 5 0 R] /Rotate 8 0 R >>");
    // Three numbers make no box, so this page falls back to 612 by 792, like page 3 that has none.
    pdf.object(6, "<< /Type /Page /MediaBox [0 0 10] /Resources 9 0 R >>");
    pdf.object(7, "<< /MediaBox 10 0 R >>"); // no /Type: still a page
    pdf.object(8, "-90");
    pdf.object(9, "<< /Font << >> >>");
    pdf.object(10, "[0 0 5 6]");
    const PdfDocument doc = openDocument(finish(pdf));
    ASSERT_EQ(doc.pages.size(), 6u);
    EXPECT_EQ(doc.pages[0].mediaBox, (PdfRect{0, 0, 612, 792}));
    EXPECT_EQ(doc.pages[0].rotation, 0);
    // A page without resources gets an empty dictionary, not a null pointer, so callers can look
    // things up directly.
    EXPECT_EQ(doc.pages[0].resources->size(), 0);
    EXPECT_EQ(doc.pages[1].mediaBox, (PdfRect{300, 0, 0, 200}));
    EXPECT_EQ(doc.pages[1].mediaBox.width(), 300);
    EXPECT_EQ(doc.pages[1].rotation, 0);
    EXPECT_EQ(doc.pages[2].mediaBox, (PdfRect{0, 0, 9, 0})); // a reference inside counts as 0
    EXPECT_EQ(doc.pages[2].rotation, 270);
    EXPECT_EQ(doc.pages[3].mediaBox, (PdfRect{0, 0, 612, 792}));
    EXPECT_TRUE(doc.pages[3].resources->containsKey(QStringLiteral("Font")));
    EXPECT_EQ(doc.pages[4].mediaBox, (PdfRect{0, 0, 5, 6}));
    EXPECT_EQ(doc.pages[5].mediaBox, (PdfRect{1, 2, 3, 4}));
    EXPECT_EQ(doc.pages[5].objectNumber, std::nullopt);
}

TEST(PageTree, NodesDeeperThanFiftyAreIgnored) {
    // The root node counts as depth 0. With 50 the nodes are 100 to 149 and page 150 is still
    // reached; with 51 the page is object 151, one level too deep, and as it is the only page the
    // document has none left.
    for (const int depth : {50, 51}) {
        PdfBuilder pdf;
        pdf.object(1, "<< /Type /Catalog /Pages 100 0 R >>");
        // Nodes 100 .. 100 + depth - 1 each hold the next; the page is at depth.
        for (int level = 0; level < depth; ++level)
            pdf.object(100 + level,
                       "<< /Type /Pages /Kids [" + QByteArray::number(101 + level) + " 0 R] >>");
        pdf.object(100 + depth, "<< /Type /Page >>");
        const QByteArray bytes = finish(pdf);
        if (depth == 50)
            EXPECT_EQ(openDocument(bytes).pages.size(), 1u);
        else
            EXPECT_EQ(errorOf([&] { openDocument(bytes); }),
                      QStringLiteral("PdfFormatException: Document has no pages"));
    }
}

TEST(PageTree, RotationToAQuarterTurn) {
    // Angles are brought into 0 to 359 and then down to a multiple of 90: -1 becomes 359 and so
    // 270, and 719 also becomes 359 and 270.
    const std::vector<std::pair<int64_t, int>> cases{{0, 0},
                                                     {90, 90},
                                                     {-90, 270},
                                                     {45, 0},
                                                     {100, 90},
                                                     {360, 0},
                                                     {450, 90},
                                                     {-450, 270},
                                                     {-1, 270},
                                                     {719, 270},
                                                     {std::numeric_limits<int64_t>::min(), 0},
                                                     {std::numeric_limits<int64_t>::max(), 0}};
    for (const auto& [r, expected] : cases) {
        // Reducing before adding 360 keeps the sum between 1 and 719, so even the int64 limits
        // cannot overflow. For -450 the steps are -90, 270, 270.
        const int64_t reduced = ((r % 360) + 360) % 360;
        EXPECT_EQ(normalizeRotation(r), int((reduced - reduced % 90) % 360)) << r;
        // The two extreme values are held to the formula above alone; the 0 in their rows is not
        // compared.
        if (r > std::numeric_limits<int64_t>::min() && r < std::numeric_limits<int64_t>::max()) {
            EXPECT_EQ(normalizeRotation(r), expected) << r;
        }
    }
}

// The common form in which the table, the reader and pdfinfo are compared. It holds sizes rather
// than corners, so a box's origin plays no part.
struct ExpectedPage {
    double width;
    double height;
    int rotation;
};

// What every fixture holds; pdfinfo must agree where it is installed.
const std::map<QString, std::vector<ExpectedPage>>& fixtureTable() {
    // Built on the first call and then shared by reference. A PDF added to the fixture folder
    // needs a row here, as the number of rows is compared with the number of files.
    static const std::map<QString, std::vector<ExpectedPage>> table{
        {QStringLiteral("broken_startxref.pdf"), {{420, 297, 0}}},
        {QStringLiteral("duplicate_objects.pdf"), {{500, 300, 0}}},
        {QStringLiteral("ghostscript_letter.pdf"), {{612, 792, 0}, {612, 792, 0}, {612, 792, 0}}},
        {QStringLiteral("groff_a4.pdf"), {{595, 842, 0}, {595, 842, 0}, {595, 842, 0}}},
        {QStringLiteral("hybrid_xref.pdf"), {{350, 250, 0}}},
        {QStringLiteral("incremental_update.pdf"), {{300, 400, 0}, {200, 100, 0}}},
        {QStringLiteral("page_tree.pdf"),
         {{400, 600, 90}, {400, 600, 270}, {612, 792, 180}, {300, 200, 0}}},
        {QStringLiteral("qpdf_linearized.pdf"), {{595, 842, 0}, {595, 842, 0}, {595, 842, 0}}},
        {QStringLiteral("qpdf_mixed_sizes.pdf"), {{595, 842, 0}, {612, 792, 0}, {612, 792, 0}}},
        {QStringLiteral("qpdf_object_streams.pdf"), {{612, 792, 0}, {612, 792, 0}, {612, 792, 0}}},
        {QStringLiteral("qpdf_rotated.pdf"), {{595, 842, 90}, {595, 842, 270}, {595, 842, 0}}},
    };
    return table;
}

std::vector<ExpectedPage> readerPages(const QString& name) {
    std::vector<ExpectedPage> pages;
    // The loop binds to a member of the returned document, which keeps that temporary alive until
    // the loop ends.
    for (const PdfPage& page : openDocument(fixture(name)).pages)
        pages.push_back({page.mediaBox.width(), page.mediaBox.height(), page.rotation});
    return pages;
}

void expectSamePages(const std::vector<ExpectedPage>& actual,
                     const std::vector<ExpectedPage>& expected, const QString& what) {
    // Unequal counts end this function before the loop can index past the shorter list; the caller
    // still goes on to its next file.
    ASSERT_EQ(actual.size(), expected.size()) << what.toStdString();
    for (size_t i = 0; i < actual.size(); ++i) {
        // Sizes get a small tolerance because pdfinfo prints decimals that may be rounded;
        // rotations must match exactly.
        EXPECT_NEAR(actual[i].width, expected[i].width, 0.01) << what.toStdString() << " " << i;
        EXPECT_NEAR(actual[i].height, expected[i].height, 0.01) << what.toStdString() << " " << i;
        EXPECT_EQ(actual[i].rotation, expected[i].rotation) << what.toStdString() << " " << i;
    }
}

TEST(Fixtures, EveryFixtureOpensWithItsPages) {
    const QStringList files =
        QDir(QStringLiteral(KESTRANY_PDF_FIXTURES)).entryList({QStringLiteral("*.pdf")});
    // Equal counts, together with every row's file being opened below, mean that files and rows
    // match one to one.
    ASSERT_EQ(size_t(files.size()), fixtureTable().size()) << "a fixture without expectations";
    for (const auto& [name, expected] : fixtureTable())
        expectSamePages(readerPages(name), expected, name);
}

// pdfinfo's page count, MediaBox sizes and rotations of a file.
std::optional<std::vector<ExpectedPage>> pdfinfoPages(const QString& program, const QString& path) {
    QProcess process;
    // The page range makes pdfinfo print the box and rotation lines for each page, not just for
    // the first; its end only has to exceed the page count of the fixtures.
    process.start(program, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                            QStringLiteral("100000"), QStringLiteral("-box"), path});
    // waitForFinished() is also false when the program could not start, so that case, a timeout
    // and a failing exit code all give no result.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return std::nullopt;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // The multiline option lets ^ match at the start of each line instead of only at the start of
    // the output.
    const QRegularExpression pagesLine(QStringLiteral("^Pages:\\s+(\\d+)"),
                                       QRegularExpression::MultilineOption);
    const QRegularExpression boxLine(
        QStringLiteral("^Page\\s+(\\d+) MediaBox:\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)"),
        QRegularExpression::MultilineOption);
    const QRegularExpression rotLine(QStringLiteral("^Page\\s+(\\d+) rot:\\s+(-?\\d+)"),
                                     QRegularExpression::MultilineOption);
    const auto count = pagesLine.match(out);
    if (!count.hasMatch())
        return std::nullopt;
    // The new entries start as zeros, so a page whose box line is not found shows up as a size of
    // 0 by 0 in the comparison.
    std::vector<ExpectedPage> pages(size_t(count.captured(1).toInt()));
    for (auto it = boxLine.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        // pdfinfo counts pages from 1. A page number of 0 would wrap to a huge index, which the
        // range check below turns away.
        const size_t index = size_t(m.captured(1).toInt() - 1);
        if (index < pages.size()) {
            // Captures 2 to 5 are the corners x1, y1, x2, y2. The absolute value gives reversed
            // corners a positive size, as width() does.
            pages[index].width = std::abs(m.captured(4).toDouble() - m.captured(2).toDouble());
            pages[index].height = std::abs(m.captured(5).toDouble() - m.captured(3).toDouble());
        }
    }
    for (auto it = rotLine.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        const size_t index = size_t(m.captured(1).toInt() - 1);
        if (index < pages.size())
            pages[index].rotation = m.captured(2).toInt();
    }
    return pages;
}

TEST(Fixtures, PageCountsAndSizesAgreeWithPdfinfo) {
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    // A machine without the tool skips this test instead of failing it.
    if (pdfinfo.isEmpty())
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    for (const auto& [name, expected] : fixtureTable()) {
        const auto reference = pdfinfoPages(pdfinfo, fixturePath(name));
        ASSERT_TRUE(reference) << name.toStdString();
        // The table supplies just the names here; the reader is measured against pdfinfo itself.
        expectSamePages(readerPages(name), *reference, QStringLiteral("pdfinfo ") + name);
    }
}

TEST(Fixtures, ContentStreamsOfEveryProducerDecode) {
    for (const auto& [name, expected] : fixtureTable()) {
        const PdfDocument doc = openDocument(fixture(name));
        for (const PdfPage& page : doc.pages) {
            // /Contents may be one stream or an array of them, and both it and the array's items
            // may be references, so each is resolved before use.
            PdfObjectPtr contents = doc.store->resolve(page.dict->get(QStringLiteral("Contents")));
            std::vector<PdfObjectPtr> parts;
            if (const PdfArray* array = contents->asArray())
                for (const PdfObjectPtr& part : array->items())
                    parts.push_back(doc.store->resolve(part));
            else
                parts.push_back(contents);
            QByteArray data;
            for (const PdfObjectPtr& part : parts) {
                // Stops the test before a part that is not a stream is dereferenced in the next
                // line.
                ASSERT_TRUE(part->asStream()) << name.toStdString();
                data += doc.store->decode(*part->asStream()).data;
            }
            // BT and Tf begin a text object and set a font, so finding them shows that the bytes
            // decoded to real page content. A fixture page without text would fail here.
            EXPECT_TRUE(data.contains("BT")) << name.toStdString();
            EXPECT_TRUE(data.contains("Tf")) << name.toStdString();
        }
    }
}

} // namespace
} // namespace kestrany
