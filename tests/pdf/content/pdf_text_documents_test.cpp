// Whole documents typeset by groff in the test: a two-column page, pages with
// running page numbers, and a one-word edit, read and compared as the PDF
// comparison reads them.

#include "pdf/text/pdf_text_compare.h"

#include "support/temp_dir.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::TempDir;

const QStringList kWords =
    QStringLiteral("alpha bravo charlie delta echo foxtrot golf hotel india juliet "
                   "kilo lima mike november oscar papa quebec romeo sierra tango "
                   "uniform victor whiskey xray yankee zulu")
        .split(QLatin1Char(' '));

// count words of the list from first on, wrapping round.
QString wordsFrom(int first, int count) {
    QStringList out;
    for (int k = 0; k < count; ++k)
        out.append(kWords[(first + k) % kWords.size()]);
    return out.join(QLatin1Char(' '));
}

class GroffDocuments : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("groff")).isEmpty())
            GTEST_SKIP() << "groff is not installed";
    }

    // Typesets ms source into name.pdf with groff's own PDF writer.
    QString typeset(const QString& name, const QString& source) {
        const QString input = temp.write(name + QStringLiteral(".ms"), source.toUtf8());
        const QString output = temp.filePath(name + QStringLiteral(".pdf"));
        QProcess groff;
        groff.setStandardOutputFile(output);
        groff.start(QStringLiteral("groff"),
                    {QStringLiteral("-ms"), QStringLiteral("-Tpdf"), input});
        EXPECT_TRUE(groff.waitForFinished(60000));
        EXPECT_EQ(groff.exitCode(), 0) << groff.readAllStandardError().toStdString();
        return output;
    }

    static std::vector<PdfTextBlock> blocksOf(const QString& pdf, bool filter) {
        const PdfExtractionResult result = extractPdfText(pdf);
        EXPECT_FALSE(result.openError);
        DiffOptions options;
        options.filterHeadersFooters = filter;
        return PdfPageBlocks::fromExtraction(result, options).blocks;
    }

    // The numbers of the marked paragraphs ("Mark07") in block order.
    static std::vector<int> marksInOrder(const std::vector<PdfTextBlock>& blocks,
                                         const QString& mark) {
        const QRegularExpression pattern(mark + QStringLiteral("(\\d\\d)"));
        std::vector<int> marks;
        for (const PdfTextBlock& block : blocks)
            for (auto it = pattern.globalMatch(block.text); it.hasNext();)
                marks.push_back(it.next().captured(1).toInt());
        return marks;
    }

    TempDir temp;
};

TEST_F(GroffDocuments, ATwoColumnPageReadsTheLeftColumnFirst) {
    QString source = QStringLiteral(".TL\nTwo Columns\n.2C\n");
    for (int i = 1; i <= 12; ++i)
        source += QStringLiteral(".PP\nMark%1 %2 end.\n")
                      .arg(i, 2, 10, QLatin1Char('0'))
                      .arg(wordsFrom(3 * i, 40));
    const QString pdf = typeset(QStringLiteral("columns"), source);
    const PdfExtractionResult result = extractPdfText(pdf);
    ASSERT_EQ(result.pageCount, 1);
    const std::vector<PdfTextBlock> blocks = blocksOf(pdf, false);

    // The page really has two columns: the first paragraph starts in the
    // left half and the last in the right half.
    const double half = result.pageSizes[0].width / 2;
    const auto leftOf = [&](const QString& mark) {
        for (const PdfTextBlock& block : blocks)
            if (block.text.contains(mark))
                return block.lines.front().bounds.left;
        ADD_FAILURE() << "no " << mark.toStdString();
        return 0.0;
    };
    EXPECT_LT(leftOf(QStringLiteral("Mark01")), half);
    EXPECT_GT(leftOf(QStringLiteral("Mark12")), half);
    // Read by rows, the columns' lines would interleave; read by columns the
    // paragraphs come in their order.
    std::vector<int> expected(12);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(marksInOrder(blocks, QStringLiteral("Mark")), expected);
    // No block mixes lines of the two columns (the centred title spans both).
    for (const PdfTextBlock& block : blocks) {
        bool left = false;
        bool right = false;
        for (const PdfTextLine& line : block.lines) {
            left = left || line.bounds.right < half;
            right = right || line.bounds.left > half;
        }
        EXPECT_FALSE(left && right) << block.text.toStdString();
    }
}

TEST_F(GroffDocuments, TheHeaderAndFooterFilterDropsThePageNumbersAndKeepsTheBody) {
    // ms sets "-2-" atop every page after the first; the footer, half an inch
    // from the bottom edge, says "Page 1".
    QString source = QStringLiteral(".nr FM 0.5i\n.ds CF Page \\\\n%\n.TL\nNumbered Pages\n");
    for (int i = 1; i <= 30; ++i)
        source += QStringLiteral(".PP\nPara%1 %2 last.\n")
                      .arg(i, 2, 10, QLatin1Char('0'))
                      .arg(wordsFrom(5 * i, 50));
    const QString pdf = typeset(QStringLiteral("pages"), source);
    ASSERT_GE(extractPdfText(pdf).pageCount, 3);

    const QRegularExpression pageNumber(QStringLiteral("^(-\\d+-|Page \\d+)$"));
    const auto numbers = [&](const std::vector<PdfTextBlock>& blocks) {
        QStringList found;
        for (const PdfTextBlock& block : blocks)
            if (pageNumber.match(block.text).hasMatch())
                found.append(block.text);
        return found;
    };
    const std::vector<PdfTextBlock> all = blocksOf(pdf, false);
    const std::vector<PdfTextBlock> body = blocksOf(pdf, true);
    EXPECT_TRUE(numbers(all).contains(QStringLiteral("-2-")));
    EXPECT_TRUE(numbers(all).contains(QStringLiteral("-3-")));
    EXPECT_TRUE(numbers(all).contains(QStringLiteral("Page 1")));
    EXPECT_TRUE(numbers(all).contains(QStringLiteral("Page 3")));
    EXPECT_EQ(numbers(body), QStringList());
    // Only the page numbers went: every paragraph is read, in order, whole.
    EXPECT_EQ(all.size() - body.size(), size_t(numbers(all).size()));
    std::vector<int> expected(30);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(marksInOrder(body, QStringLiteral("Para")), expected);
    EXPECT_EQ(body.front().text, QStringLiteral("Numbered Pages"));
}

TEST_F(GroffDocuments, AOneWordEditGivesExactlyOneModifiedBlock) {
    const auto document = [](const QString& edited) {
        QString source = QStringLiteral(".TL\nOne Word\n");
        for (int i = 1; i <= 24; ++i)
            source += QStringLiteral(".PP\nPara%1 %2 %3.\n")
                          .arg(i, 2, 10, QLatin1Char('0'))
                          .arg(wordsFrom(7 * i, 45), i == 17 ? edited : QStringLiteral("omega"));
        return source;
    };
    // The word ends its paragraph, so no line is set anew.
    const QString left = typeset(QStringLiteral("before"), document(QStringLiteral("omega")));
    const QString right = typeset(QStringLiteral("after"), document(QStringLiteral("sigma")));
    const PdfExtractionResult leftText = extractPdfText(left);
    const PdfExtractionResult rightText = extractPdfText(right);
    ASSERT_GE(leftText.pageCount, 2);

    for (bool filter : {false, true}) {
        SCOPED_TRACE(filter);
        DiffOptions options;
        options.filterHeadersFooters = filter;
        const PdfCompareResult result = comparePdfTexts(leftText, rightText, options);
        EXPECT_EQ(result.modifiedCount, 1);
        EXPECT_EQ(result.addedCount, 0);
        EXPECT_EQ(result.removedCount, 0);
        ASSERT_EQ(result.hunks.size(), 1u);
        const PdfDiffHunk& hunk = result.hunks[0];
        EXPECT_EQ(hunk.kind, DiffStatus::modified);
        // One block a side: the last line of paragraph 17.
        const auto blocks = [&](const PdfExtractionResult& text) {
            return PdfPageBlocks::fromExtraction(text, options).blocks;
        };
        const auto holding = [](const std::vector<PdfTextBlock>& all, const QString& word) {
            int count = 0;
            for (const PdfTextBlock& block : all)
                count += block.text.contains(word) ? 1 : 0;
            return count;
        };
        EXPECT_EQ(holding(blocks(leftText), QStringLiteral("sigma")), 0);
        EXPECT_EQ(holding(blocks(rightText), QStringLiteral("sigma")), 1);
        QString changedLeft, changedRight;
        for (size_t i = 0; i < hunk.leftLines.size(); ++i)
            if (hunk.leftChanged[i])
                changedLeft += hunk.leftLines[i].text;
        for (size_t i = 0; i < hunk.rightLines.size(); ++i)
            if (hunk.rightChanged[i])
                changedRight += hunk.rightLines[i].text;
        EXPECT_TRUE(changedLeft.contains(QStringLiteral("omega"))) << changedLeft.toStdString();
        EXPECT_TRUE(changedRight.contains(QStringLiteral("sigma"))) << changedRight.toStdString();
        EXPECT_FALSE(changedRight.contains(QStringLiteral("Para"))) << changedRight.toStdString();
    }
}

} // namespace
} // namespace kestrany
