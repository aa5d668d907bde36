// Word documents by their paragraph text: the paragraph and run patterns,
// entity decoding, the member lookup, strict UTF-8 and the worker's answer.

#include "office/docx_reader.h"
#include "office/office_test_support.h"
#include "support/temp_dir.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

namespace kestrany {
namespace {

using testing::documentXml;
using testing::TempDir;
using testing::writeZip;
using namespace Qt::StringLiterals;

// One table row: xml is the body content that documentXml wraps into a whole document, and lines
// is what the reader must return for it. The name goes into the failure message, so it should say
// which rule the row pins down.
struct ParagraphCase {
    const char* name;
    const char* xml;
    // One entry per expected paragraph. QString() stands for a paragraph without text, which must
    // still show up as a line.
    QStringList lines;
};

// Each row isolates one rule of the paragraph and run patterns. The entity row shows why the
// ampersand is decoded last: "&amp;lt;" must end as the literal "&lt;", and decoding "&amp;" first
// would turn it into "<".
TEST(DocxParagraphLines, Table) {
    const std::vector<ParagraphCase> cases = {
        {"runs are joined without a gap",
         "<w:p><w:r><w:t>Hello, </w:t></w:r><w:r><w:t "
         "xml:space=\"preserve\">world</w:t></w:r></w:p>",
         {QStringLiteral("Hello, world")}},
        {"an empty middle paragraph stays as an empty line",
         "<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p w:rsidR=\"00A1\"><w:pPr/></w:p>"
         "<w:p><w:r><w:t>three</w:t></w:r></w:p>",
         {QStringLiteral("one"), QString(), QStringLiteral("three")}},
        {"a self-closing paragraph gives no line",
         "<w:p/><w:p><w:r><w:t>text</w:t></w:r></w:p><w:p />",
         {QStringLiteral("text")}},
        {"paragraph properties and proof marks are not paragraphs",
         "<w:p><w:pPr><w:pStyle w:val=\"T\"/></w:pPr><w:proofErr w:type=\"spellStart\"/>"
         "<w:r><w:t>Tpyo</w:t></w:r></w:p>",
         {QStringLiteral("Tpyo")}},
        {"tabs and breaks add nothing",
         "<w:p><w:r><w:t>a</w:t><w:tab/><w:br/><w:t>b</w:t></w:r></w:p>",
         {QStringLiteral("ab")}},
        {"the five entities, &amp; last; numeric references stay",
         "<w:p><w:r><w:t>&lt;x&gt; &quot;q&quot; &apos;s&apos; &amp;lt; &#169; "
         "&#x2014;</w:t></w:r></w:p>",
         {QStringLiteral("<x> \"q\" 's' &lt; &#169; &#x2014;")}},
        {"a paragraph spread over lines",
         "<w:p>\n<w:r>\n<w:t>multi</w:t>\n</w:r>\n</w:p>",
         {QStringLiteral("multi")}},
        {"text outside paragraphs is ignored",
         "<w:t>loose</w:t><w:p><w:r><w:t>in</w:t></w:r></w:p>",
         {QStringLiteral("in")}},
        {"table cells are paragraphs like any other",
         "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A1</w:t></w:r></w:p></w:tc>"
         "<w:tc><w:p><w:r><w:t>B1</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
         {QStringLiteral("A1"), QStringLiteral("B1")}},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the results of those after it.
    for (const auto& c : cases)
        EXPECT_EQ(docxParagraphLines(QString::fromUtf8(documentXml(c.xml))), c.lines) << c.name;
}

// No DTD is read, so declared entities never expand: the references stay as
// literal text and the line is as long as the input, not exponentially longer.
TEST(DocxParagraphLines, BillionLaughsStaysLiteral) {
    QByteArray dtd = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY lol \"lol\">";
    // Each entity refers ten times to the one before it. For i = 1 the built name "&lol0;" is
    // rewritten to "&lol;", the base entity, and for i = 2 it is "&lol1;". Fully expanded, lol9
    // would be 10^9 copies of "lol", about three billion characters.
    for (int i = 1; i <= 9; ++i)
        dtd += "<!ENTITY lol" + QByteArray::number(i) + " \"" +
               QByteArray("&lol" + QByteArray::number(i - 1 == 0 ? 0 : i - 1) + ";")
                   .replace("&lol0;", "&lol;")
                   .repeated(10) +
               "\">";
    dtd += "]><w:document><w:body><w:p><w:r><w:t>&lol9;</w:t></w:r></w:p></w:body></w:document>";
    // The document is built by hand here because the DTD has to stand before the root element. Its
    // text lies outside any paragraph, so it must add no line of its own.
    const QStringList lines = docxParagraphLines(QString::fromUtf8(dtd));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("&lol9;"));
}

// A long paragraph must not hit the pattern engine's limits and vanish.
TEST(DocxParagraphLines, LongParagraphsAreKept) {
    // The run is 48 bytes with five characters of text, the trailing blank included. Repeated
    // 200000 times it makes a paragraph of 9.6 million bytes whose line must be 1000000 characters
    // long, so a lost blank or a dropped run shows in the size.
    const QByteArray run = "<w:r><w:rPr><w:b/></w:rPr><w:t>word </w:t></w:r>";
    const QByteArray body =
        "<w:p>" + run.repeated(200000) + "</w:p><w:p><w:r><w:t>end</w:t></w:r></w:p>";
    const QStringList lines = docxParagraphLines(QString::fromUtf8(documentXml(body)));
    // The short second paragraph proves that scanning goes on after the long one. The count is
    // asserted first because the checks below index into the list.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 5 * 200000);
    EXPECT_EQ(lines[1], QStringLiteral("end"));
}

// The two patterns as a pattern engine reads them, to check the reader's own
// scanning against.
QStringList linesByPattern(const QString& xml) {
    // The character after "<w:p" must be a blank or ">", which keeps "<w:pPr>" and "<w:p/>" from
    // opening a paragraph. The lazy ".*?" ends the match at the first "</w:p>", and the dot option
    // lets it cross line ends. Both patterns are static so that the thousands of calls from the
    // random test compile them once.
    static const QRegularExpression paragraph(QStringLiteral("<w:p[ >].*?</w:p>"),
                                              QRegularExpression::DotMatchesEverythingOption);
    // After "<w:t" comes either ">" or whitespace with attributes, so "<w:tab/>" is no run. The
    // captured text may not contain "<": in "<w:t>a<w:b>" the "a" is dropped because "</w:t>" does
    // not follow it directly.
    static const QRegularExpression run(QStringLiteral("<w:t(?:\\s[^>]*)?>([^<]*)</w:t>"));
    QStringList lines;
    auto paragraphs = paragraph.globalMatch(xml);
    while (paragraphs.hasNext()) {
        // Runs are searched only within this one match, so a run left open in one paragraph can't
        // take its end tag from the next.
        const QString body = paragraphs.next().captured(0);
        QString line;
        auto runs = run.globalMatch(body);
        while (runs.hasNext()) {
            QString text = runs.next().captured(1);
            // The order matters only for the ampersand, which has to come last. "&amp;lt;" passes
            // the first four replacements unchanged and then becomes "&lt;", which is not decoded
            // a second time.
            text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
            text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
            text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
            text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
            text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            line += text;
        }
        // Appended even when no run matched, which is how an empty paragraph keeps its place in
        // the list.
        lines.append(line);
    }
    return lines;
}

// Random documents made of the pieces that matter to either pattern (start
// and end tags, their look-alikes, lone brackets, blanks, entities) give the
// same lines as the patterns.
TEST(DocxParagraphLines, SameLinesAsThePatternsOnRandomDocuments) {
    // Several pieces are deliberately incomplete, such as "<w:p ", "<w:t\t" and "</w:", so that
    // joining them yields both valid tags and broken ones. For example "<w:t " followed by
    // "x=\"1\"" and ">" forms a start tag with an attribute. "&#65;" must come through undecoded.
    const QStringList pieces = {u"<w:p>"_s, u"<w:p "_s,   u"<w:p/>"_s, u"<w:pPr>"_s,  u"</w:p>"_s,
                                u"<w:t>"_s, u"<w:t "_s,   u"<w:t\t"_s, u"<w:tab/>"_s, u"</w:t>"_s,
                                u">"_s,     u"<"_s,       u"a"_s,      u"&lt;"_s,     u"&amp;lt;"_s,
                                u" "_s,     u"x=\"1\""_s, u"<w:r>"_s,  u"\n"_s,       u"</w:"_s,
                                u"<w:"_s,   u"&#65;"_s};
    // The seed is fixed and the C++ standard defines the generator's sequence, so a failing round
    // comes back on the next run. Changing the pieces or the draws below changes every document
    // after that point.
    std::mt19937 random(2718);
    for (int round = 0; round < 20000; ++round) {
        QString xml;
        // From 0 to 39 pieces, so the empty document is covered too.
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i)
            xml += pieces[int(random() % pieces.size())];
        // Stops at the first mismatch and prints the document, which can then be copied into the
        // table above as a case of its own.
        ASSERT_EQ(docxParagraphLines(xml), linesByPattern(xml)) << xml.toStdString();
    }
}

// Many start tags that never close: the scan stays linear where the patterns'
// retries at every later start made it quadratic (megabytes took hours).
TEST(DocxParagraphLines, UnclosedStartTagsDoNotRescan) {
    // About five million characters without a single "</w:p>", so no paragraph may come out. No
    // time is measured in this test; a scan that starts over at each tag shows up as a run that
    // hardly ends.
    const QString unclosedParagraphs = u"<w:p "_s.repeated(1 << 20);
    EXPECT_TRUE(docxParagraphLines(unclosedParagraphs).isEmpty());
    // Here the paragraph is closed but its text tags are not: the first ">" after them belongs to
    // "</w:p>". The result is one empty line, not an empty list.
    const QString unclosedRuns = u"<w:p>"_s + u"<w:t x"_s.repeated(1 << 20) + u"</w:p>"_s;
    EXPECT_EQ(docxParagraphLines(unclosedRuns), QStringList{QString()});
    // These text tags are complete, but each text runs into "<w:b>" instead of its end tag. All
    // 262144 of them must be given up cheaply, and the proper run at the end must still be found.
    const QString unendedTexts =
        u"<w:p>"_s + u"<w:t>a<w:b>"_s.repeated(1 << 18) + u"<w:t>end</w:t></w:p>"_s;
    EXPECT_EQ(docxParagraphLines(unendedTexts), QStringList{u"end"_s});
}

// The member is stored with a backslash and capitals, yet must be found as word/document.xml. The
// umlaut and sharp s also check that the member's bytes are decoded as UTF-8.
TEST(ReadDocxLines, FindsTheMainPartByNormalisedName) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("a.docx"));
    ASSERT_TRUE(writeZip(
        path, {{"[Content_Types].xml", "<Types/>"},
               {"Word\\Document.xml", documentXml("<w:p><w:r><w:t>Grüße</w:t></w:r></w:p>")}}));
    EXPECT_EQ(readDocxLines(path), QStringList{QStringLiteral("Grüße")});
}

// A member in a deeper folder matches as well, and being earlier in the archive it wins over the
// exact name.
TEST(ReadDocxLines, TakesTheFirstMatchingMemberInArchiveOrder) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("two.docx"));
    ASSERT_TRUE(writeZip(
        path, {{"old/word/document.xml", documentXml("<w:p><w:r><w:t>first</w:t></w:r></w:p>")},
               {"word/document.xml", documentXml("<w:p><w:r><w:t>second</w:t></w:r></w:p>")}}));
    EXPECT_EQ(readDocxLines(path), QStringList{QStringLiteral("first")});
}

// Each way a file can be unreadable must give an absent result, which callers can tell apart from
// a document with no paragraphs.
TEST(ReadDocxLines, UnreadableSidesAreAbsent) {
    TempDir dir;
    const QString noPart = dir.filePath(QStringLiteral("nopart.docx"));
    // The ".bak" member shows that the name must end in word/document.xml, not merely contain it.
    ASSERT_TRUE(writeZip(noPart, {{"word/styles.xml", "<w:styles/>"},
                                  {"word/document.xml.bak", documentXml("<w:p/>")}}));
    const QString badUtf8 = dir.filePath(QStringLiteral("latin1.docx"));
    // 0xFC and 0xDF are Latin-1 letters and form no valid UTF-8 here. The literal is split before
    // the "e" because a hex escape takes every hex digit that follows, and "\xdfe" would be a
    // single escape.
    ASSERT_TRUE(writeZip(badUtf8, {{"word/document.xml", documentXml("<w:p><w:r><w:t>Gr\xfc\xdf"
                                                                     "e</w:t></w:r></w:p>")}}));
    const QString bomb = dir.filePath(QStringLiteral("bomb.docx"));
    // 3 MiB of blanks compress to very little, so it is the unpacked size that has to exceed the 1
    // MiB cap set below.
    ASSERT_TRUE(writeZip(bomb, {{"word/document.xml", QByteArray(3 * 1024 * 1024, ' ')}}));
    ZipLimits small;
    small.maxMemberBytes = 1024 * 1024;

    EXPECT_FALSE(readDocxLines(noPart));
    EXPECT_FALSE(readDocxLines(badUtf8));
    EXPECT_FALSE(readDocxLines(dir.write(QStringLiteral("text.docx"), "not a zip")));
    EXPECT_FALSE(readDocxLines(dir.filePath(QStringLiteral("missing.docx"))));
    EXPECT_FALSE(readDocxLines(bomb, small));
    // Blanks hold no paragraph, so this result is present but holds an empty list.
    EXPECT_TRUE(readDocxLines(bomb)); // the default cap is far above it
}

TEST(RunWordDiff, IdenticalDocumentsGiveOnlySameRows) {
    TempDir dir;
    const QByteArray xml =
        documentXml("<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>");
    const QString left = dir.filePath(QStringLiteral("l.docx"));
    const QString right = dir.filePath(QStringLiteral("r.docx"));
    ASSERT_TRUE(writeZip(left, {{"word/document.xml", xml}}));
    ASSERT_TRUE(writeZip(right, {{"word/document.xml", xml}}));
    const WordDiffResult result = runWordDiff({left, right, DiffOptions::defaults()});
    // Asserted before the rows are dereferenced below.
    ASSERT_TRUE(result.rows);
    EXPECT_FALSE(result.errorKey);
    ASSERT_EQ(result.rows->size(), 2u);
    for (const DiffLine& row : *result.rows)
        EXPECT_EQ(row.status, DiffStatus::same);
}

TEST(RunWordDiff, ChangedParagraphIsAChangedLine) {
    TempDir dir;
    const QString left = dir.filePath(QStringLiteral("l.docx"));
    const QString right = dir.filePath(QStringLiteral("r.docx"));
    ASSERT_TRUE(writeZip(
        left,
        {{"word/document.xml",
          documentXml(
              "<w:p><w:r><w:t>keep</w:t></w:r></w:p><w:p><w:r><w:t>old</w:t></w:r></w:p>")}}));
    ASSERT_TRUE(writeZip(
        right,
        {{"word/document.xml",
          documentXml(
              "<w:p><w:r><w:t>keep</w:t></w:r></w:p><w:p><w:r><w:t>new</w:t></w:r></w:p>")}}));
    const WordDiffResult result = runWordDiff({left, right, DiffOptions::defaults()});
    ASSERT_TRUE(result.rows);
    ASSERT_EQ(result.rows->size(), 2u);
    EXPECT_EQ((*result.rows)[0].status, DiffStatus::same);
    // Only "not same" is required, so the test does not fix which status a change gets. The two
    // contents below must sit in one row, not in a removal followed by an addition.
    EXPECT_NE((*result.rows)[1].status, DiffStatus::same);
    EXPECT_EQ((*result.rows)[1].leftContent, QStringLiteral("old"));
    EXPECT_EQ((*result.rows)[1].rightContent, QStringLiteral("new"));
}

// Either side unreadable gives the key and no partial rows.
TEST(RunWordDiff, OneBrokenSideGivesTheErrorKey) {
    TempDir dir;
    const QString good = dir.filePath(QStringLiteral("good.docx"));
    ASSERT_TRUE(
        writeZip(good, {{"word/document.xml", documentXml("<w:p><w:r><w:t>x</w:t></w:r></w:p>")}}));
    // Begins with the signature of a ZIP entry but has no archive behind it, so looking at the
    // first bytes alone would not reject it.
    const QString broken = dir.write(QStringLiteral("broken.docx"), "PK\x03\x04garbage");
    for (const auto& [l, r] : {std::pair{good, broken}, std::pair{broken, good}}) {
        const WordDiffResult result = runWordDiff({l, r, DiffOptions::defaults()});
        EXPECT_FALSE(result.rows);
        EXPECT_EQ(result.errorKey, QStringLiteral("failedToReadWordFiles"));
    }
}

// The detail names each failing side, and only those, with the reader's reason.
TEST(RunWordDiff, ErrorDetailNamesTheFailingSides) {
    TempDir dir;
    const QString good = dir.filePath(QStringLiteral("good.docx"));
    ASSERT_TRUE(
        writeZip(good, {{"word/document.xml", documentXml("<w:p><w:r><w:t>x</w:t></w:r></w:p>")}}));
    const QString noPart = dir.filePath(QStringLiteral("nopart.docx"));
    ASSERT_TRUE(writeZip(noPart, {{"word/styles.xml", "<w:styles/>"}}));
    const QString missing = dir.filePath(QStringLiteral("missing.docx"));

    const WordDiffResult rightOnly = runWordDiff({good, noPart, DiffOptions::defaults()});
    EXPECT_EQ(rightOnly.errorDetail, QStringLiteral("Right file: word/document.xml not found"));
    const WordDiffResult leftOnly = runWordDiff({noPart, good, DiffOptions::defaults()});
    EXPECT_EQ(leftOnly.errorDetail, QStringLiteral("Left file: word/document.xml not found"));
    // With both sides failing the detail has one line per side, left before right.
    const WordDiffResult both = runWordDiff({missing, noPart, DiffOptions::defaults()});
    const QStringList lines = both.errorDetail.split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Left file: "))) << lines[0].toStdString();
    // "Left file: " is 11 characters long, so a longer line means that a reason follows. Its
    // wording is left open for a missing file.
    EXPECT_GT(lines[0].size(), 11);
    EXPECT_EQ(lines[1], QStringLiteral("Right file: word/document.xml not found"));
    EXPECT_TRUE(runWordDiff({good, good, DiffOptions::defaults()}).errorDetail.isEmpty());
}

// The same kinds of failure as above, seen through readDocx, which also gives a reason. A failure
// has no lines and a non-empty error; a success has lines and an empty error.
TEST(ReadDocx, ReasonsOfFailures) {
    TempDir dir;
    const QString badUtf8 = dir.filePath(QStringLiteral("latin1.docx"));
    ASSERT_TRUE(writeZip(badUtf8, {{"word/document.xml", documentXml("<w:p><w:r><w:t>Gr\xfc\xdf"
                                                                     "e</w:t></w:r></w:p>")}}));
    const QString bomb = dir.filePath(QStringLiteral("bomb.docx"));
    ASSERT_TRUE(writeZip(bomb, {{"word/document.xml", QByteArray(3 * 1024 * 1024, ' ')}}));
    ZipLimits small;
    small.maxMemberBytes = 1024 * 1024;
    const DocxReadOutcome utf8 = readDocx(badUtf8);
    EXPECT_FALSE(utf8.lines);
    EXPECT_EQ(utf8.error, QStringLiteral("word/document.xml is not valid UTF-8"));
    const DocxReadOutcome capped = readDocx(bomb, small);
    EXPECT_FALSE(capped.lines);
    // Only the presence of a reason is checked for the size cap, not its text.
    EXPECT_FALSE(capped.error.isEmpty());
    const DocxReadOutcome fine = readDocx(bomb);
    EXPECT_TRUE(fine.lines);
    EXPECT_TRUE(fine.error.isEmpty());
}

} // namespace
} // namespace kestrany
