/*
 * Builds small PDF files in memory, or loads fixtures, and checks which object the store returns
 * for a number and how it copes with damaged structure. A typical test adds objects to a
 * PdfBuilder, writes a cross-reference from the offsets it recorded, ends with startxref and
 * passes the bytes to buildObjectStore() or openDocument(). That order matters, because a
 * cross-reference can list just the offsets known when it is written. The recovery tests leave out
 * or spoil this last part, so that the store has to find objects by scanning the bytes.
 */
#include "pdf/pdf_document.h"
#include "pdf/pdf_error.h"
#include "pdf/pdf_object_store.h"
#include "pdf_builder.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::PdfBuilder;
using Entry = PdfBuilder::StreamEntry;

// EXPECT is used because ASSERT cannot return from a function that yields a value. If the file
// does not open, the result is empty and the calling test goes on with it.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(KESTRANY_PDF_FIXTURES "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Turns a PdfException into text so that a test can compare the whole message. The marker at the
// end makes a missing exception show up as a failed comparison. Other exception types pass through
// to the test framework.
QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PdfException& e) {
        return e.toString();
    }
    return QStringLiteral("(no error)");
}

// Catalog, pages and a page as plain objects; objects 20.. inside object
// stream 10, listed by a cross-reference stream 30 whose dictionary is the
// trailer.
struct ObjectStreamFile {
    PdfBuilder pdf;
    std::map<int, Entry> entries;

    // Call this after the last object has been added, since the offsets are copied here. Entry
    // type 1 holds a byte offset. Type 2, which the tests fill in themselves, holds the number of
    // an object stream and the index within it.
    void finish(const QByteArray& extra = {}) {
        // emplace() keeps an entry that the test has already set, so a test can override where an
        // object is said to be.
        for (const auto& [number, offset] : pdf.offsets)
            entries.emplace(number, Entry{1, offset});
        const qsizetype at = pdf.bytes.size();
        // The cross-reference stream lists itself, so its offset has to be taken before it is
        // appended.
        entries[30] = Entry{1, at};
        pdf.xrefStream(30, entries, "/Size 40 /Root 1 0 R " + extra);
        pdf.startxref(at);
    }
};

TEST(ObjectStreams, OneLookupCachesEveryObjectTheStreamHolds) {
    ObjectStreamFile file;
    file.pdf.onePage();
    file.pdf.objectStream(10, {{20, "(a)"}, {21, "<< /B 2 >>"}, {22, "[3]"}});
    file.entries = {{20, {2, 10, 0}}, {21, {2, 10, 1}}, {22, {2, 10, 2}}};
    file.finish();
    auto store = buildObjectStore(file.pdf.bytes);
    // Building the store has not unpacked object stream 10 yet; the lookup of 21 below does that.
    EXPECT_FALSE(store->isCached(20));
    const PdfObjectPtr b = store->getObject(21);
    EXPECT_EQ(b->toString(), QStringLiteral("<< /B 2 >>"));
    EXPECT_TRUE(store->isCached(20));
    EXPECT_TRUE(store->isCached(22));
    EXPECT_EQ(store->getObject(22)->toString(), QStringLiteral("[3]"));
    EXPECT_EQ(store->getObject(21), b); // the cached value, not a second parse
}

TEST(ObjectStreams, AnObjectTheCrossReferencePutsElsewhereIsLeftToThatStream) {
    ObjectStreamFile file;
    file.pdf.onePage();
    file.pdf.objectStream(10, {{20, "(a)"}, {21, "(old)"}});
    file.pdf.objectStream(11, {{21, "(new)"}});
    // Stream 10 also holds a 21, but the cross-reference places 21 in stream 11.
    file.entries = {{20, {2, 10, 0}}, {21, {2, 11, 0}}};
    file.finish();
    auto store = buildObjectStore(file.pdf.bytes);
    store->getObject(20);
    // Loading stream 10 for object 20 must not cache its old copy of 21, or the next lookup would
    // return (old) without opening stream 11.
    EXPECT_FALSE(store->isCached(21));
    EXPECT_EQ(store->getObject(21)->toString(), QStringLiteral("(new)"));
}

TEST(ObjectStreams, HeaderWithFewerPairsThanNLoadsWhatItHas) {
    ObjectStreamFile file;
    file.pdf.onePage();
    // The header has three number and offset pairs while /N claims five. Object 23 is listed at
    // index 3, the first one past the real pairs, and so reads as null.
    file.pdf.objectStream(10, {{20, "1"}, {21, "2"}, {22, "3"}}, "/N 5");
    file.entries = {{20, {2, 10, 0}}, {21, {2, 10, 1}}, {22, {2, 10, 2}}, {23, {2, 10, 3}}};
    file.finish();
    auto store = buildObjectStore(file.pdf.bytes);
    EXPECT_EQ(store->getObject(22)->toString(), QStringLiteral("3"));
    EXPECT_TRUE(store->isCached(20));
    EXPECT_TRUE(store->getObject(23)->isNull());
}

TEST(ObjectStreams, StreamsInsideEachOtherReadAsNullInsteadOfLooping) {
    ObjectStreamFile file;
    file.pdf.onePage();
    file.pdf.objectStream(10, {{20, "1"}});
    file.pdf.objectStream(11, {{21, "2"}});
    // Called first to fill the map with the offsets of the plain objects. The assignments below
    // then replace the entries of 10 and 11, and a second cross-reference stream with its own
    // startxref puts the changed map into force.
    file.finish();
    // Each object stream claims to live inside the other, and 12 inside itself.
    file.entries[10] = {2, 11, 0};
    file.entries[11] = {2, 10, 0};
    file.entries[12] = {2, 12, 0};
    file.entries[20] = {2, 10, 0};
    file.entries[21] = {2, 11, 0};
    PdfBuilder& pdf = file.pdf;
    const qsizetype at = pdf.bytes.size();
    file.entries[31] = {1, at};
    pdf.xrefStream(31, file.entries, "/Size 40 /Root 1 0 R");
    pdf.startxref(at);
    auto store = buildObjectStore(pdf.bytes);
    // Object 20 needs stream 10, which needs stream 11, which needs stream 10 again while it is
    // still being loaded. The circle has to end in null, not in endless recursion.
    EXPECT_TRUE(store->getObject(20)->isNull());
    EXPECT_TRUE(store->getObject(21)->isNull());
    EXPECT_TRUE(store->getObject(12)->isNull());
}

TEST(ObjectStreams, NonNumericNFailsAsTheReadersOwnError) {
    ObjectStreamFile file;
    file.pdf.onePage();
    file.pdf.objectStream(10, {{20, "1"}}, "/N /Five");
    file.entries = {{20, {2, 10, 0}}};
    file.finish();
    auto store = buildObjectStore(file.pdf.bytes);
    // The first lookup must let the error out to the caller and not hide it as a null object.
    // Later lookups do not repeat it.
    EXPECT_EQ(errorOf([&] { store->getObject(20); }),
              QStringLiteral("PdfFormatException: Object stream /N is not a number"));
    // The stream stays marked as loaded.
    EXPECT_TRUE(store->getObject(20)->isNull());
}

TEST(ObjectStreams, MembersOutsideTheDecodedDataAreSkipped) {
    ObjectStreamFile file;
    file.pdf.onePage();
    // The header is 22 bytes long, so /First points at (x). Object 20 lies at 22 + 0. Object 21
    // would lie at 22 + 999, past the 25 bytes of data, and object 22 at 22 - 99999, before their
    // start. One bad offset must not cost the other members.
    file.pdf.stream(10, "/Type /ObjStm /N 3 /First 22", "20 0 21 999 22 -99999 (x)");
    file.entries = {{20, {2, 10, 0}}, {21, {2, 10, 1}}, {22, {2, 10, 2}}};
    file.finish();
    auto store = buildObjectStore(file.pdf.bytes);
    EXPECT_EQ(store->getObject(20)->toString(), QStringLiteral("(x)"));
    EXPECT_TRUE(store->getObject(21)->isNull());
    EXPECT_TRUE(store->getObject(22)->isNull());
}

TEST(ObjectStore, EntryNotAtAHeaderIsNullEveryTime) {
    PdfBuilder pdf;
    pdf.onePage();
    pdf.object(4, "(four)");
    // An entry without a value is written as free; one with a value is in use at that offset.
    std::map<int, std::optional<qsizetype>> entries{{0, {}}};
    for (const auto& [n, at] : pdf.offsets)
        entries[n] = at;
    entries[4] = pdf.offsets[4] + 3; // inside the header
    entries[5] = -40;                // before the data
    entries[6] = 1 << 30;            // past the end
    const qsizetype xref = pdf.xrefTable(entries, "<< /Size 7 /Root 1 0 R >>");
    pdf.startxref(xref);
    auto store = buildObjectStore(pdf.bytes);
    // The second round shows that a failed read leaves nothing in the cache and gives the same
    // answer again. A miss comes back as a null object, so the caller can call isNull() on it
    // directly.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(store->getObject(4)->isNull());
        EXPECT_FALSE(store->isCached(4));
    }
    EXPECT_TRUE(store->getObject(5)->isNull());
    EXPECT_TRUE(store->getObject(6)->isNull());
    EXPECT_TRUE(store->getObject(77)->isNull());
}

TEST(ObjectStore, LengthThatRefersToItsOwnStreamIsMeasuredByEndstream) {
    PdfBuilder pdf;
    pdf.onePage();
    // Resolving this /Length would mean reading object 4 while it is being read. The length then
    // comes from the position of endstream, and the line break before that keyword is not part of
    // the data.
    pdf.object(4, "<< /Length 4 0 R >>\nstream\nabc\nendstream");
    // 5 and 6 measure each other.
    pdf.object(5, "<< /Length 6 0 R >>\nstream\nfive\nendstream");
    pdf.object(6, "<< /Length 5 0 R >>\nstream\nsix\nendstream");
    pdf.startxref(pdf.xrefTableOfAll("<< /Size 7 /Root 1 0 R >>"));
    auto store = buildObjectStore(pdf.bytes);
    EXPECT_EQ(store->getObject(4)->asStream()->rawData(), QByteArrayView("abc"));
    EXPECT_EQ(store->getObject(5)->asStream()->rawData(), QByteArrayView("five"));
    EXPECT_EQ(store->getObject(6)->asStream()->rawData(), QByteArrayView("six"));
}

TEST(ObjectStore, IndirectLengthIsResolvedThroughTheStore) {
    PdfBuilder pdf;
    pdf.onePage();
    // The data itself contains the word endstream. Searching for the keyword would give an empty
    // stream, so the expected ten bytes can come only from the length in object 5.
    pdf.object(4, "<< /Length 5 0 R >>\nstream\nendstream!\nendstream");
    pdf.object(5, "10");
    pdf.startxref(pdf.xrefTableOfAll("<< /Size 6 /Root 1 0 R >>"));
    auto store = buildObjectStore(pdf.bytes);
    EXPECT_EQ(store->getObject(4)->asStream()->rawData(), QByteArrayView("endstream!"));
}

TEST(ObjectStore, LongChainsOfIndirectLengthsStopAtTheLookupDepth) {
    PdfBuilder pdf;
    pdf.onePage();
    // Object n is a stream whose /Length is object n + 1, a thousand deep.
    for (int n = 100; n < 1100; ++n)
        pdf.object(n, "<< /Length " + QByteArray::number(n + 1) + " 0 R >>\nstream\nx\nendstream");
    pdf.startxref(pdf.xrefTableOfAll("<< /Size 1100 /Root 1 0 R >>"));
    auto store = buildObjectStore(pdf.bytes);
    // Reading a length can read another stream, which reads its own length, and so on. Past the
    // depth limit the store has to give up on the number and still deliver the data, here measured
    // by endstream.
    EXPECT_EQ(store->getObject(100)->asStream()->rawData(), QByteArrayView("x"));
}

TEST(ObjectStore, ReferenceCyclesResolveToNull) {
    PdfBuilder pdf;
    pdf.onePage();
    // A bare reference as an object's value makes resolve() follow it further: 4 leads to 5 and
    // back to 4, and 6 leads to itself.
    pdf.object(4, "5 0 R");
    pdf.object(5, "4 0 R");
    pdf.object(6, "6 0 R");
    pdf.startxref(pdf.xrefTableOfAll("<< /Size 7 /Root 1 0 R >>"));
    auto store = buildObjectStore(pdf.bytes);
    EXPECT_TRUE(store->resolve(pdfRef(4, 0))->isNull());
    EXPECT_TRUE(store->resolve(pdfRef(6, 0))->isNull());
    EXPECT_TRUE(store->resolve(nullptr)->isNull());
    // The generation plays no part.
    EXPECT_EQ(store->resolve(pdfRef(3, 7))->asDict()->get(QStringLiteral("Type"))->toString(),
              QStringLiteral("/Page"));
}

TEST(XrefChain, IncrementalUpdateWinsAndOlderObjectsStayReachable) {
    PdfDocument doc = openDocument(fixture("incremental_update.pdf"));
    const PdfDict* resources = doc.store->getObject(5)->asDict();
    // Stops here on a missing dictionary, since the next line dereferences the pointer.
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->get(QStringLiteral("Marker"))->toString(), QStringLiteral("(new)"));
    EXPECT_TRUE(doc.store->getObject(4)->asStream()); // only the older section lists it
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(doc.store->trailer().get(QStringLiteral("Size"))->toString(), QStringLiteral("8"));
}

// A hybrid file: the table marks 7 free, its /XRefStm puts 7 in object stream 8.
QByteArray hybridFile(bool tableListsSeven) {
    PdfBuilder pdf;
    // The page takes its box from object 7, so the size of the box tells which definition of 7 the
    // reader chose.
    pdf.onePage("/MediaBox 7 0 R");
    pdf.objectStream(8, {{7, "[0 0 350 250]"}});
    if (tableListsSeven)
        pdf.object(7, "[0 0 10 10]");
    // Written before the table, because the table's trailer needs this offset for /XRefStm. Entry
    // 9 exists just to be looked up in the merged cross-reference; no object 9 is written.
    const qsizetype stm = pdf.xrefStream(10, {{7, {2, 8, 0}}, {9, {1, 0}}}, "/Size 11");
    std::map<int, std::optional<qsizetype>> entries{{0, {}}, {7, {}}};
    // If object 7 was written as a plain object, its offset replaces the free entry set above.
    for (const auto& [n, at] : pdf.offsets)
        entries[n] = at;
    if (!tableListsSeven)
        entries[7] = std::nullopt;
    pdf.startxref(pdf.xrefTable(entries, "<< /Size 11 /Root 1 0 R /XRefStm " +
                                             QByteArray::number(stm) + " >>"));
    return pdf.bytes;
}

TEST(XrefChain, HybridTableLeavesItsFreeEntriesToTheStream) {
    PdfDocument doc = openDocument(hybridFile(false));
    EXPECT_EQ(doc.pages[0].mediaBox, (PdfRect{0, 0, 350, 250}));
    EXPECT_EQ(doc.store->xref().value(7).type, PdfXrefEntry::Type::inObjectStream);
    // Entries of the stream that the table does not list are taken too.
    EXPECT_EQ(doc.store->xref().value(9).type, PdfXrefEntry::Type::offset);
}

TEST(XrefChain, HybridTableEntryInUseWinsOverTheStream) {
    PdfDocument doc = openDocument(hybridFile(true));
    EXPECT_EQ(doc.pages[0].mediaBox, (PdfRect{0, 0, 10, 10}));
}

TEST(XrefChain, HybridFixture) {
    PdfDocument doc = openDocument(fixture("hybrid_xref.pdf"));
    EXPECT_EQ(doc.pages[0].mediaBox, (PdfRect{0, 0, 350, 250}));
}

TEST(XrefChain, ProducerObjectStreamsAreReadThroughTheStreamChain) {
    PdfDocument doc = openDocument(fixture("qpdf_object_streams.pdf"));
    int inStreams = 0;
    for (const PdfXrefEntry& entry : doc.store->xref())
        inStreams += entry.type == PdfXrefEntry::Type::inObjectStream;
    EXPECT_GT(inStreams, 5);
    EXPECT_TRUE(doc.store->trailer().get(QStringLiteral("W"))); // an xref stream's dictionary
    EXPECT_EQ(doc.pages.size(), 3u);
}

TEST(XrefChain, LoopingPrevAndEndlessTableCountsEnd) {
    PdfBuilder pdf;
    pdf.onePage();
    const qsizetype at = pdf.bytes.size();
    // /Prev points back at this same table, so following the chain must stop at a section already
    // read. The offset is taken beforehand because it goes into the trailer of the table it
    // belongs to.
    pdf.xrefTableOfAll("<< /Size 4 /Root 1 0 R /Prev " + QByteArray::number(at) + " >>");
    pdf.startxref(at);
    EXPECT_EQ(openDocument(pdf.bytes).pages.size(), 1u);

    PdfBuilder endless;
    endless.onePage();
    const qsizetype table = endless.bytes.size();
    // The count promises far more rows than the one that follows. Reading has to stop where the
    // rows do and not trust the count for the size of a loop or buffer.
    endless.bytes += "xref\n0 999999999999\n0000000000 65535 f \n";
    endless.startxref(table);
    // The table breaks off with no trailer: recovery reads the objects.
    EXPECT_EQ(openDocument(endless.bytes).pages.size(), 1u);
}

// A file whose only trailer is an xref stream's dictionary (no "trailer"
// keyword), so that a recovered store shows itself by a bare /Root trailer.
QByteArray xrefStreamFile(const QByteArray& w) {
    PdfBuilder pdf;
    pdf.onePage();
    std::map<int, Entry> entries;
    for (const auto& [n, at] : pdf.offsets)
        entries[n] = Entry{1, at};
    const qsizetype at = pdf.bytes.size();
    entries[4] = Entry{1, at};
    // The rows are laid out as 1 + 4 + 1 bytes whatever w says, so w changes just the declared
    // widths. /Index [1 4] means four objects starting at 1: the three of the page and this
    // stream.
    pdf.stream(4, "/Type /XRef /Size 5 /Index [1 4] /Root 1 0 R /W " + w, [&] {
        QByteArray rows;
        for (const auto& [n, e] : entries) {
            rows.append(char(e.type));
            // Writes the offset with its high byte first: 300 becomes 00 00 01 2C.
            for (int shift = 24; shift >= 0; shift -= 8)
                rows.append(char((e.field >> shift) & 0xFF));
            rows.append('\0');
        }
        return rows;
    }());
    pdf.startxref(at);
    return pdf.bytes;
}

TEST(XrefChain, StreamFieldWidthsAreCheckedBeforeReading) {
    struct Case {
        const char* w;
        bool recovered;
    };
    // A fourth width is accepted, while a missing, negative or non-numeric one sends the store to
    // recovery. So does a width of 9, more than a 64-bit value can hold, and three zeros, which
    // would make a row of no bytes.
    for (const Case& c : {Case{"[1 4 1]", false}, Case{"[1 4 1 7]", false}, Case{"[1 9 1]", true},
                          Case{"[1 -4 1]", true}, Case{"[0 0 0]", true}, Case{"[1 4]", true},
                          Case{"[1 /X 1]", true}}) {
        auto store = buildObjectStore(xrefStreamFile(c.w));
        const bool recovered = !store->trailer().containsKey(QStringLiteral("W"));
        EXPECT_EQ(recovered, c.recovered) << c.w;
        // Whichever way the file was read, the page must be found.
        EXPECT_EQ(openDocument(xrefStreamFile(c.w)).pages.size(), 1u) << c.w;
    }
}

TEST(XrefChain, StreamWithoutATypeFieldMeansEveryEntryIsInUse) {
    PdfBuilder pdf;
    pdf.onePage();
    QByteArray rows;
    for (int n = 1; n <= 3; ++n) {
        // Rows have two bytes, high byte first, so this works for offsets below 65536, which a
        // file this small stays under. With a type width of 0 there is no type byte to store.
        rows.append(char((pdf.offsets[n] >> 8) & 0xFF));
        rows.append(char(pdf.offsets[n] & 0xFF));
    }
    const qsizetype at =
        pdf.stream(4, "/Type /XRef /Size 4 /Index [1 3] /W [0 2 0] /Root 1 0 R", rows);
    pdf.startxref(at);
    auto store = buildObjectStore(pdf.bytes);
    EXPECT_TRUE(store->trailer().containsKey(QStringLiteral("W"))); // read, not recovered
    EXPECT_EQ(store->xref().value(3).offset, pdf.offsets[3]);
    EXPECT_EQ(openDocument(pdf.bytes).pages.size(), 1u);
}

TEST(Recovery, StartxrefIntoAnObjectIsRebuiltByTheScan) {
    PdfDocument doc = openDocument(fixture("broken_startxref.pdf"));
    EXPECT_EQ(doc.pages[0].mediaBox, (PdfRect{0, 0, 420, 297}));
}

TEST(Recovery, LaterDefinitionWins) {
    PdfDocument doc = openDocument(fixture("duplicate_objects.pdf"));
    EXPECT_EQ(doc.pages[0].mediaBox, (PdfRect{0, 0, 500, 300}));
}

TEST(Recovery, WithoutATrailerTheFirstCatalogBecomesRoot) {
    PdfBuilder pdf;
    pdf.object(5, "<< /Type /Pages /Kids [6 0 R] >>");
    pdf.object(6, "<< /Type /Page /MediaBox [0 0 1 2] >>");
    // Comes before object 3 in the file, though its number is higher: the first catalog is chosen
    // by position, not by number. The catalog in 3 points to pages that do not exist, so picking
    // it would lose the page.
    pdf.object(9, "<< /Type /Catalog /Pages 5 0 R >>");
    pdf.object(3, "<< /Type /Catalog /Pages 404 0 R >>");
    auto store = buildObjectStore(pdf.bytes);
    EXPECT_EQ(store->trailer().toString(), QStringLiteral("<< /Root 9 0 R >>"));
    EXPECT_EQ(openDocument(pdf.bytes).pages[0].mediaBox, (PdfRect{0, 0, 1, 2}));
}

TEST(Recovery, TrailerWhoseRootIsMissingSendsTheStoreToRecovery) {
    PdfBuilder pdf;
    pdf.onePage();
    std::map<int, Entry> entries;
    for (const auto& [n, at] : pdf.offsets)
        entries[n] = Entry{1, at};
    const qsizetype at = pdf.bytes.size();
    // The stream is well formed, but no object 99 exists. A readable cross-reference is therefore
    // not enough; the root has to be found as well.
    pdf.xrefStream(4, entries, "/Size 5 /Root 99 0 R");
    pdf.startxref(at);
    auto store = buildObjectStore(pdf.bytes);
    EXPECT_EQ(store->trailer().toString(), QStringLiteral("<< /Root 1 0 R >>"));
}

TEST(Recovery, FileWithoutStartxrefTakesTheLastTrailerWithRoot) {
    PdfBuilder pdf;
    pdf.onePage();
    pdf.bytes += "trailer\n<< /Size 4 /Root 1 0 R /Info 8 0 R >>\n";
    pdf.bytes += "trailer\n<< /Size 4 >>\n"; // the last one has no /Root: the scan goes on
    auto store = buildObjectStore(pdf.bytes);
    // The result has neither /Size nor /Info, so the earlier trailer was not used: /Root comes
    // from the catalog found by the scan. In the second file the last trailer has a /Root and is
    // kept whole.
    EXPECT_EQ(store->trailer().toString(), QStringLiteral("<< /Root 1 0 R >>"));
    PdfBuilder second;
    second.onePage();
    second.bytes += "trailer\n<< /Size 4 /Root 1 0 R >>\n";
    EXPECT_EQ(buildObjectStore(second.bytes)->trailer().toString(),
              QStringLiteral("<< /Size 4 /Root 1 0 R >>"));
}

TEST(Recovery, NoCatalogAnywhereQuotesTheFirstError) {
    PdfBuilder pdf;
    pdf.object(1, "<< /Type /Pages >>");
    // Recovery fails too, and the message then carries the error that led to it. The two files
    // differ in that part: one has no startxref, the other a readable table whose trailer lacks
    // /Root.
    EXPECT_EQ(errorOf([&] { openDocument(pdf.bytes); }),
              QStringLiteral("PdfFormatException: Unrecoverable PDF (no catalog found). Original "
                             "error: PdfFormatException: No startxref found"));
    PdfBuilder noRoot;
    noRoot.object(1, "<< /Type /Pages >>");
    noRoot.startxref(noRoot.xrefTableOfAll("<< /Size 2 >>"));
    EXPECT_EQ(errorOf([&] { openDocument(noRoot.bytes); }),
              QStringLiteral("PdfFormatException: Unrecoverable PDF (no catalog found). Original "
                             "error: PdfFormatException: Trailer has no /Root catalog"));
}

TEST(Recovery, ScanWorksOnBytesWithItsOwnWhitespace) {
    // Bytes that are no text in any encoding, 0xA0 as whitespace, and a
    // header that only starts at the second number of "5 1 2 0 obj".
    QByteArray bytes = "%PDF-1.7\n%\xff\xfe\x80\x81\n";
    // The literal is split because a hex escape takes in all hex digits that follow it, so the 0
    // would become part of the escape.
    bytes += "1\xa0"
             "0\xa0obj << /Type /Catalog /Pages 5 1 2 0 obj << /Kids [3 0 R] >> endobj\n";
    bytes += "3 0 obj << /MediaBox [0 0 7 8] >> endobj\n";
    bytes += "4 0 obj << /Type /Catalog >> endobj\n";
    auto store = buildObjectStore(bytes);
    EXPECT_EQ(store->xref().value(2).offset, bytes.indexOf("2 0 obj"));
    // In "5 1 2 0 obj" the scan must not settle on 5 1 and move on, or it would miss object 2.
    EXPECT_FALSE(store->xref().contains(5));
    EXPECT_EQ(store->xref().value(1).offset, bytes.indexOf("1\xa0"));
    // NUL is the lexer's whitespace but not the scan's.
    QByteArray withNul = "%PDF-1.7\n4 0 obj << /Type /Catalog >> endobj 8";
    // Appended on its own, since the constructor taking a C string stops at the first NUL. Object
    // 4 is there as a catalog so that recovery succeeds and the store can be examined.
    withNul.append('\0');
    withNul.append("0 obj (x) endobj");
    auto nul = buildObjectStore(withNul);
    EXPECT_FALSE(nul->xref().contains(8));
}

TEST(Recovery, ObjectNumberBeyond64BitsFailsTheOpen) {
    PdfBuilder pdf;
    pdf.onePage();
    // Twenty digits exceed a 64-bit integer. The rest of the file would recover to one page, so
    // the failure comes from this number alone: it is reported as an error and not skipped.
    pdf.bytes += "99999999999999999999 0 obj (x) endobj\n";
    const QString error = errorOf([&] { openDocument(pdf.bytes); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("PdfFormatException: Invalid object number")))
        << error.toStdString();
}

} // namespace
} // namespace kestrany
