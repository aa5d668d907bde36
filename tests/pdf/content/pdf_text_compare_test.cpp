/*
 * Follows PDF text from file bytes to a list of differences: extraction into lines and page sizes,
 * grouping into blocks, comparison of two documents, and the runner that does the comparison in
 * the background. The extraction tests read fixture files or small documents built in memory, and
 * one holds the block text against Poppler's pdftotext. The comparison tests call
 * runPdfComparison, mostly through compareFiles, and one feeds the extractions of a first outcome
 * into a second request. The expected progress ties the stages together: 0.1 and 0.35 appear only
 * when files are extracted, 0.65 and 0.9 also with cached extractions. The runner tests need an
 * event loop and wait on the global thread pool.
 */
#include "pdf/text/pdf_text_compare.h"

#include "content_test_support.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

// The macro must expand to a string literal, because it is joined with "/" at compile time inside
// QStringLiteral. The same holds for the two helpers below.
QString readerFixture(const char* name) {
    return QStringLiteral(KESTRANY_PDF_FIXTURES "/") + QString::fromLatin1(name);
}
QString fontFixture(const char* name) {
    return QStringLiteral(KESTRANY_PDF_FONT_FIXTURES "/") + QString::fromLatin1(name);
}
QString contentFixture(const char* name) {
    return QStringLiteral(KESTRANY_PDF_CONTENT_FIXTURES "/") + QString::fromLatin1(name);
}

// Splits at runs of white space, so line breaks, the form feed pdftotext puts after a page, and
// single spaces all count alike. Empty parts are dropped; otherwise white space at either end
// would add an empty word and the lists would differ.
QStringList wordsOf(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The characters without white space, compatibility ligatures expanded, sorted.
QString sortedCharacters(const QString& text) {
    // Normalizing comes first because it changes what the next steps see: U+FB01 becomes the two
    // letters "f" and "i", which must be sorted separately, and a no-break space becomes a plain
    // space, which the removal then catches.
    QString normalized = text.normalized(QString::NormalizationForm_KC);
    normalized.remove(QRegularExpression(QStringLiteral("\\s")));
    std::sort(normalized.begin(), normalized.end());
    return normalized;
}

// The words of one page as pdftotext reads them, or none without the tool.
std::optional<QStringList> popplerWords(const QString& path, int page) {
    // pdftotext counts pages from 1, hence page + 1 for both the first and the last page. The
    // final "-" sends the text to standard output instead of a file.
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-f"), QString::number(page + 1), QStringLiteral("-l"),
                   QString::number(page + 1), path, QStringLiteral("-")});
    // waitForFinished is false when the program could not be started as well as after 20 seconds
    // without an end. These cases, a crash and a non-zero exit code all give nullopt, which the
    // caller turns into a skipped test, not a failed one.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return wordsOf(QString::fromUtf8(process.readAllStandardOutput()));
}

// Compares the block text of each page with the words pdftotext finds there. Where sameOrder is
// set, the words must match in sequence; for the rotated file only the sorted characters must
// match, so neither reading order nor word breaks count there.
TEST(ExtractPdfText, AgreesWithPopplerOnTheProducersFixtures) {
    struct Case {
        QString file;
        bool sameOrder; // upright pages: the blocks read as pdftotext does
    };
    const Case cases[] = {{readerFixture("groff_a4.pdf"), true},
                          {readerFixture("ghostscript_letter.pdf"), true},
                          {readerFixture("qpdf_object_streams.pdf"), true},
                          {readerFixture("qpdf_rotated.pdf"), false},
                          {fontFixture("embedded_fonts.pdf"), true},
                          {fontFixture("ghostscript_type1c.pdf"), true}};
    for (const Case& c : cases) {
        const std::string name = c.file.toStdString();
        const PdfExtractionResult result = extractPdfText(c.file);
        EXPECT_FALSE(result.openError) << name;
        EXPECT_EQ(result.status, PdfExtractionStatus::ok) << name;
        // This has to be an ASSERT: the loop below indexes pages up to pageCount, so a mismatch
        // must end the test first.
        ASSERT_EQ(int(result.pages.size()), result.pageCount);
        for (int page = 0; page < result.pageCount; ++page) {
            // Without pdftotext the skip leaves the whole test, not just this page, so the
            // remaining fixtures are not extracted either. The checks above have already run for
            // the first file.
            const std::optional<QStringList> expected = popplerWords(c.file, page);
            if (!expected)
                GTEST_SKIP() << "pdftotext is not available";
            // Pages are grouped one at a time, as pdftotext is run one page at a time. The space
            // after each block keeps its last word from joining the first word of the next block.
            QString ours;
            for (const PdfTextBlock& block : groupLinesIntoBlocks(
                     {result.pages[size_t(page)]}, {result.pageSizes[size_t(page)]}, false))
                ours += block.text + QLatin1Char(' ');
            if (c.sameOrder) {
                EXPECT_EQ(wordsOf(ours.normalized(QString::NormalizationForm_KC)), *expected)
                    << name << " page " << page;
            } else {
                // Turned pages group poorly by rows: the same characters at least.
                EXPECT_EQ(sortedCharacters(ours), sortedCharacters(expected->join(QString())))
                    << name << " page " << page;
            }
        }
    }
}

// Sizes are in points, with A4 being about 595 × 842. The first page of the rotated file must come
// out with the two swapped, 842 × 595, so the size is that of the page as shown.
TEST(ExtractPdfText, PageSizesFollowRotationAndLinesCarryPositions) {
    const PdfExtractionResult a4 = extractPdfText(readerFixture("groff_a4.pdf"));
    ASSERT_EQ(a4.pageCount, 3);
    EXPECT_NEAR(a4.pageSizes[0].width, 595, 1);
    EXPECT_NEAR(a4.pageSizes[0].height, 842, 1);
    ASSERT_FALSE(a4.pages[0].empty());
    const PdfTextLine& title = a4.pages[0].front();
    EXPECT_EQ(title.pageIndex, 0);
    EXPECT_GT(title.bounds.top, 0);
    EXPECT_LT(title.bounds.top, 200); // y runs down from the top edge
    // QString::size counts UTF-16 code units, so this asks for one rectangle per code unit, not
    // per glyph.
    EXPECT_EQ(title.charRects.size(), size_t(title.text.size()));

    const PdfExtractionResult rotated = extractPdfText(readerFixture("qpdf_rotated.pdf"));
    EXPECT_NEAR(rotated.pageSizes[0].width, 842, 1);
    EXPECT_NEAR(rotated.pageSizes[0].height, 595, 1);
    EXPECT_NEAR(rotated.pageSizes[2].width, 595, 1);
}

// Builds three pages that share the font inherited from the /Pages node. The middle page's content
// names a filter that does not exist, so its text cannot be decoded. The first page also shows a
// lone space in a run of its own, to be dropped later. /Size is 9 because the highest object
// number is 8 and object 0 counts too.
QByteArray threePagesWithABrokenMiddle() {
    testing::PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 "
                  "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                  ">> >> >> >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 6 0 R >>");
    pdf.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Rotate 90 "
                  "/Contents 7 0 R >>");
    pdf.object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 8 0 R >>");
    pdf.stream(6, "", "BT /F1 10 Tf 10 50 Td (One) Tj ( ) Tj ET");
    pdf.stream(7, "/Filter /NoSuchFilter", "BT /F1 10 Tf (Two) Tj ET");
    pdf.stream(8, "", "BT /F1 10 Tf 10 50 Td (Three) Tj ET");
    pdf.startxref(pdf.xrefTableOfAll("<< /Root 1 0 R /Size 9 >>"));
    return pdf.bytes;
}

// One bad page must not spoil the document: the pages before and after it keep their text, and the
// bad one keeps an empty entry, so an index into pages still equals the page number counted from
// 0.
TEST(ExtractPdfBytes, APageThatFailsHasNoLinesAndItsMediaBoxSize) {
    const PdfExtractionResult result = extractPdfBytes(threePagesWithABrokenMiddle());
    ASSERT_EQ(result.pageCount, 3);
    ASSERT_EQ(result.pages.size(), 3u);
    ASSERT_EQ(result.pages[0].size(), 1u); // the run of a space gives no line
    EXPECT_EQ(result.pages[0][0].text, QStringLiteral("One"));
    EXPECT_TRUE(result.pages[1].empty());
    EXPECT_EQ(result.pageSizes[1], (PdfPageSize{300, 100})); // not turned by /Rotate
    EXPECT_EQ(result.pages[2][0].text, QStringLiteral("Three"));
    // 100 − (50 + 8): the box reaches 0.8 em above the baseline.
    EXPECT_NEAR(result.pages[2][0].bounds.top, 42, 1e-9);
}

// The ToUnicode map sends codes 41 to 5A to U+E000 onwards, so "A" (41) reads as U+E000 and "J"
// (4A) as U+E009. All ten characters are then private use, a garbled ratio of 10 / 10 = 1. The
// status reports this, but the extracted line stays in the result.
TEST(ExtractPdfBytes, PrivateUseTextIsGarbled) {
    const QByteArray toUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                 "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                 "1 beginbfrange <41> <5A> <E000> endbfrange\n"
                                 "endcmap end end";
    const QByteArray bytes = testing::onePageDocument(
        "BT /F1 10 Tf (ABCDEFGHIJ) Tj ET",
        "/MediaBox [0 0 200 100] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
        "/BaseFont /Helvetica /ToUnicode 5 0 R >> >> >>",
        {"stream:|" + toUnicode});
    const PdfExtractionResult result = extractPdfBytes(bytes);
    EXPECT_EQ(result.status, PdfExtractionStatus::garbledText);
    ASSERT_EQ(result.pages[0].size(), 1u);
    EXPECT_EQ(result.pages[0][0].text.at(0), QChar(0xE000));
}

// Separates two kinds of failure. A file that can be read but is refused by the PDF reader returns
// normally, with openError holding the kind of error, a colon and the message. A path that gives
// no bytes, whether missing or a directory, throws PdfFileReadError instead.
TEST(ExtractPdfText, ReaderFailuresGiveAnEmptyResultWithTheError) {
    const PdfExtractionResult encrypted = extractPdfText(contentFixture("sample_encrypted.pdf"));
    ASSERT_TRUE(encrypted.openError);
    EXPECT_TRUE(encrypted.openError->startsWith(QStringLiteral("PdfEncryptedException: ")))
        << encrypted.openError->toStdString();
    EXPECT_EQ(encrypted.pageCount, 0);
    EXPECT_TRUE(encrypted.pages.empty());

    testing::TempDir dir;
    const PdfExtractionResult text =
        extractPdfText(dir.write(QStringLiteral("notes.pdf"), "just text\n"));
    EXPECT_EQ(text.openError, QStringLiteral("PdfFormatException: Missing %PDF- header"));

    // A file that cannot be read is not the reader's failure: it is thrown.
    EXPECT_THROW(extractPdfText(dir.filePath(QStringLiteral("missing.pdf"))), PdfFileReadError);
    EXPECT_THROW(extractPdfText(dir.path()), PdfFileReadError);
}

// Outline targets are page indexes counted from 0, so the entry "Third" points to 2. Children hang
// below their parent, and only the two top entries count in outline.size().
TEST(ExtractPdfText, ReadsTheOutline) {
    const PdfExtractionResult result = extractPdfText(contentFixture("sample_outline.pdf"));
    ASSERT_EQ(result.outline.size(), 2u);
    EXPECT_EQ(result.outline[0].title, QStringLiteral("Chapters"));
    EXPECT_EQ(result.outline[0].pageIndex, 0);
    ASSERT_EQ(result.outline[0].children.size(), 2u);
    EXPECT_EQ(result.outline[0].children[1].title, QStringLiteral("Third"));
    EXPECT_EQ(result.outline[0].children[1].pageIndex, 2);
    EXPECT_EQ(result.outline[1].title, QStringLiteral("End"));
}

// The two null pointers mean that no cached extractions are given, so both files are read. No
// progress callback or cancel flag is passed, and the outcome is complete when the call returns.
PdfCompareOutcome compareFiles(const QString& left, const QString& right,
                               const DiffOptions& options = DiffOptions::defaults()) {
    return runPdfComparison({left, right, options, nullptr, nullptr});
}

TEST(ComparePdfTexts, SameFilesAreIdenticalAndOneChangedSentenceIsOneHunk) {
    const QString sample = contentFixture("sample.pdf");
    const PdfCompareOutcome same = compareFiles(sample, sample);
    ASSERT_TRUE(same.result) << same.errorText.toStdString();
    EXPECT_TRUE(same.result->identical());
    EXPECT_TRUE(same.result->hunks.empty());
    EXPECT_EQ(same.result->leftPageCount, 3);

    const PdfCompareOutcome changed = compareFiles(sample, contentFixture("sample_changed.pdf"));
    ASSERT_TRUE(changed.result);
    const PdfCompareResult& result = *changed.result;
    EXPECT_FALSE(result.identical());
    EXPECT_EQ(result.modifiedCount, 1);
    EXPECT_EQ(result.addedCount + result.removedCount, 0);
    // changeCount takes in the three kinds together: 1 modified + 0 added + 0 removed = 1.
    EXPECT_EQ(result.changeCount(), 1);
    ASSERT_EQ(result.hunks.size(), 1u);
    const PdfDiffHunk& hunk = result.hunks[0];
    ASSERT_FALSE(hunk.leftLines.empty());
    EXPECT_EQ(hunk.leftLines[0].pageIndex, 1);
    QString rightText;
    // rightChanged runs parallel to rightLines. A hunk holds the unchanged lines of its blocks
    // too, so only the flagged ones are joined; otherwise "oath" could be found in a line that was
    // not marked as changed.
    for (size_t i = 0; i < hunk.rightLines.size(); ++i) {
        if (hunk.rightChanged[i])
            rightText += hunk.rightLines[i].text;
    }
    EXPECT_TRUE(rightText.contains(QStringLiteral("oath"))) << rightText.toStdString();
}

TEST(ComparePdfTexts, AnUnreadableSideIsNeverIdentical) {
    const QString encrypted = contentFixture("sample_encrypted.pdf");
    testing::TempDir dir;
    const QString notPdf = dir.write(QStringLiteral("a.pdf"), "plain text");
    // Two unreadable sides have no text to differ in, yet they are not identical.
    const PdfCompareOutcome both = compareFiles(encrypted, notPdf);
    // A side the reader refuses still gives a result, with its error stored beside it. Hence
    // identical() cannot rest on changeCount() alone, which is 0 here.
    ASSERT_TRUE(both.result);
    EXPECT_EQ(both.result->changeCount(), 0);
    EXPECT_FALSE(both.result->identical());
    EXPECT_TRUE(both.result->leftOpenError);
    EXPECT_TRUE(both.result->rightOpenError);

    // One unreadable side: every block of the other is added, in one hunk.
    const PdfCompareOutcome one = compareFiles(notPdf, contentFixture("sample.pdf"));
    ASSERT_TRUE(one.result);
    EXPECT_EQ(one.result->addedCount, 1);
    EXPECT_EQ(one.result->hunks.size(), 1u);
    EXPECT_TRUE(one.result->leftOpenError);
    EXPECT_FALSE(one.result->rightOpenError);
    EXPECT_FALSE(one.result->identical());

    // A file that cannot be read at all ends differently from a refused one: there is no result,
    // only an error text that names the file.
    const PdfCompareOutcome missing =
        compareFiles(dir.filePath(QStringLiteral("gone.pdf")), contentFixture("sample.pdf"));
    EXPECT_FALSE(missing.result);
    EXPECT_TRUE(missing.errorText.contains(QStringLiteral("gone.pdf")));
}

TEST(ComparePdfTexts, HeaderFooterFilterAndCachedExtractions) {
    const QString sample = contentFixture("sample.pdf");
    const PdfCompareOutcome plain = compareFiles(sample, contentFixture("sample_changed.pdf"));
    ASSERT_TRUE(plain.result);
    // Regroups the same stored extraction with the filter off or on. The filter acts on grouping,
    // not on extraction, which is why cached extractions stay usable when this option changes.
    const auto blocksWith = [&](bool filter) {
        DiffOptions options;
        options.filterHeadersFooters = filter;
        return PdfPageBlocks::fromExtraction(*plain.leftExtraction, options).blocks;
    };
    const auto hasPageNumber = [](const std::vector<PdfTextBlock>& blocks) {
        for (const PdfTextBlock& block : blocks) {
            // The whole block text must equal the page number, so this also relies on the number
            // standing in a block of its own.
            if (block.text == u"-2-")
                return true;
        }
        return false;
    };
    EXPECT_TRUE(hasPageNumber(blocksWith(false)));
    EXPECT_FALSE(hasPageNumber(blocksWith(true)));

    // A request with cached extractions reports no extraction progress and
    // does not read the files again.
    std::vector<double> fractions;
    DiffOptions filtered;
    filtered.filterHeadersFooters = true;
    // The paths do not exist on purpose: any attempt to read them would leave the outcome without
    // a result and fail the ASSERT below.
    const PdfCompareOutcome again =
        runPdfComparison({QStringLiteral("/no/such/left.pdf"), QStringLiteral("/no/such/right.pdf"),
                          filtered, plain.leftExtraction, plain.rightExtraction},
                         [&](double f) { fractions.push_back(f); });
    ASSERT_TRUE(again.result) << again.errorText.toStdString();
    EXPECT_EQ(fractions, (std::vector<double>{0.65, 0.9}));
    EXPECT_EQ(again.result->modifiedCount, 1);
}

// The flag is already set when the run starts. The first progress value, 0.1, is still reported
// before the flag takes effect, and the outcome then carries "Cancelled" in place of a result.
TEST(RunPdfComparison, ACancelledRunGivesNoResult) {
    const QString sample = contentFixture("sample.pdf");
    auto cancel = std::make_shared<std::atomic_bool>(true);
    std::vector<double> fractions;
    const PdfCompareOutcome outcome = runPdfComparison(
        {sample, sample, DiffOptions::defaults(), nullptr, nullptr},
        [&](double f) { fractions.push_back(f); }, cancel);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.errorText, QStringLiteral("Cancelled"));
    EXPECT_EQ(fractions, std::vector<double>{0.1}); // stopped before the first page
}

// Starts two runs back to back, with no event loop turn between them, so the first is out of date
// before any signal of it can be handled here. Its progress and its outcome must both be dropped,
// which the generation numbers returned by start make visible.
TEST(PdfCompareRunner, OnlyTheNewestRunReportsProgressAndResult) {
    PdfCompareRunner runner;
    std::vector<std::pair<quint64, double>> progress;
    std::vector<PdfCompareOutcome> outcomes;
    QObject::connect(&runner, &PdfCompareRunner::progress,
                     [&](quint64 generation, double f) { progress.emplace_back(generation, f); });
    QObject::connect(&runner, &PdfCompareRunner::finished,
                     [&](const PdfCompareOutcome& outcome) { outcomes.push_back(outcome); });
    const QString sample = contentFixture("sample.pdf");
    const quint64 first = runner.start({sample, sample, DiffOptions::defaults(), {}, {}});
    const quint64 second = runner.start(
        {sample, contentFixture("sample_changed.pdf"), DiffOptions::defaults(), {}, {}});
    EXPECT_GT(second, first);
    // QTRY_VERIFY keeps the event loop running while it waits; a plain loop would block the
    // delivery of queued signals.
    QTRY_VERIFY(!outcomes.empty());
    QTest::qWait(0);
    // The first run may still finish later: wait for the pool before checking.
    QThreadPool::globalInstance()->waitForDone();
    // Delivers whatever the pool threads queued before they ended. Without this step an outcome of
    // the first run could still be waiting unseen, and the count of 1 below would prove nothing.
    QCoreApplication::processEvents();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].generation, second);
    ASSERT_TRUE(outcomes[0].result);
    EXPECT_EQ(outcomes[0].result->modifiedCount, 1);
    EXPECT_FALSE(runner.isBusy());
    std::vector<double> fractions;
    for (const auto& [generation, f] : progress) {
        EXPECT_EQ(generation, second);
        fractions.push_back(f);
    }
    // The full sequence of a run that reads both files. Exactly these four values also show that
    // nothing from the first run was mixed in.
    EXPECT_EQ(fractions, (std::vector<double>{0.1, 0.35, 0.65, 0.9}));

    // After cancelAll nothing more arrives.
    runner.start({sample, sample, DiffOptions::defaults(), {}, {}});
    // Cancelling follows the start directly. Waiting for the pool and then processing events gives
    // a late outcome its chance to arrive, so the unchanged count of 1 means it was held back.
    runner.cancelAll();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomes.size(), 1u);
}

// Guards the order of the two signals when a run is over almost at once. The files are extracted
// once up front, and twenty runs then reuse those extractions, because a race in delivery may not
// show in a single run.
TEST(PdfCompareRunner, ProgressOfAFastRunArrivesBeforeItsResult) {
    const QString sample = contentFixture("sample.pdf");
    const PdfCompareOutcome extracted = compareFiles(sample, sample);
    ASSERT_TRUE(extracted.result);
    PdfCompareRunner runner;
    std::vector<double> fractions;
    int finished = 0;
    QObject::connect(&runner, &PdfCompareRunner::progress,
                     [&](quint64, double f) { fractions.push_back(f); });
    QObject::connect(&runner, &PdfCompareRunner::finished,
                     [&](const PdfCompareOutcome&) { ++finished; });
    // With cached extractions the run is over in a moment, often before the
    // event loop runs; its progress must not be lost on the way.
    for (int i = 0; i < 20; ++i) {
        // Cleared for each run, so a value left over from the run before would show up as an extra
        // entry in the comparison below.
        fractions.clear();
        const int before = finished;
        runner.start({sample, sample, DiffOptions::defaults(), extracted.leftExtraction,
                      extracted.rightExtraction});
        // Waits only for the result, and the fractions are checked straight afterwards with no
        // further wait. Progress delivered after finished would therefore be missing from the list
        // and fail the test.
        QTRY_VERIFY(finished > before);
        EXPECT_EQ(fractions, (std::vector<double>{0.65, 0.9})) << "run " << i;
    }
}

} // namespace
} // namespace kestrany
