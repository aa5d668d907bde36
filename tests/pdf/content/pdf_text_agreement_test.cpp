// The extracted words against poppler's pdftotext in its raw mode (text in
// content-stream order, no layout analysis) on every fixture that holds
// text, page by page. Words are compared after white-space normalisation and
// NFKC (so a ligature glyph reads as its letters on both sides); agreement is
// the longest common subsequence of the two word lists over the longer list.
// Each page's figure is printed.

#include "pdf/text/pdf_text_compare.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

QStringList wordsOf(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.normalized(QString::NormalizationForm_KC).split(space, Qt::SkipEmptyParts);
}

// The words of one page (0-based) as `pdftotext -raw` reads them; none when
// the tool fails on the file.
std::optional<QStringList> rawPopplerWords(const QString& path, int page) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-raw"), QStringLiteral("-q"), QStringLiteral("-f"),
                   QString::number(page + 1), QStringLiteral("-l"), QString::number(page + 1), path,
                   QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return wordsOf(QString::fromUtf8(process.readAllStandardOutput()));
}

std::size_t commonSubsequence(const QStringList& a, const QStringList& b) {
    std::vector<std::size_t> previous(std::size_t(b.size()) + 1, 0);
    std::vector<std::size_t> current(previous.size(), 0);
    for (const QString& word : a) {
        for (qsizetype j = 0; j < b.size(); ++j)
            current[std::size_t(j) + 1] =
                word == b[j] ? previous[std::size_t(j)] + 1
                             : std::max(previous[std::size_t(j) + 1], current[std::size_t(j)]);
        std::swap(previous, current);
    }
    return previous.back();
}

double agreement(const QStringList& ours, const QStringList& theirs) {
    const qsizetype longer = std::max(ours.size(), theirs.size());
    return longer == 0 ? 1.0 : double(commonSubsequence(ours, theirs)) / double(longer);
}

// The page's words as the comparison sees them: its block texts in order.
QStringList ourWords(const PdfExtractionResult& result, int page) {
    QString text;
    for (const PdfTextBlock& block : groupLinesIntoBlocks(
             {result.pages[std::size_t(page)]}, {result.pageSizes[std::size_t(page)]}, false))
        text += block.text + QLatin1Char(' ');
    return wordsOf(text);
}

struct Fixture {
    QString path;
    // Exact: one text run per line in reading order, so the raw order and
    // ours must match word for word. The others (turned pages, several
    // producers in one file) need 98 %.
    bool exact;
};

std::vector<Fixture> fixtures() {
    const QString reader = QStringLiteral(KESTRANY_PDF_FIXTURES);
    const QString fonts = QStringLiteral(KESTRANY_PDF_FONT_FIXTURES);
    const QString content = QStringLiteral(KESTRANY_PDF_CONTENT_FIXTURES);
    std::vector<Fixture> all;
    for (const QString& folder : {reader, fonts, content})
        for (const QString& name :
             QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)) {
            // Our reader opens no encrypted file; it holds no text for us.
            if (name.contains(QLatin1String("encrypted")))
                continue;
            const bool exact = !name.contains(QLatin1String("rotated"));
            all.push_back({folder + u'/' + name, exact});
        }
    return all;
}

// Compares every page of every fixture and prints the figures; the number of
// pages compared.
int checkAgreement(const std::vector<Fixture>& all) {
    int pagesCompared = 0;
    for (const Fixture& fixture : all) {
        const std::string name = QDir(fixture.path).dirName().toStdString();
        SCOPED_TRACE(name);
        const PdfExtractionResult result = extractPdfText(fixture.path);
        if (result.openError) {
            ADD_FAILURE() << result.openError->toStdString();
            continue;
        }
        for (int page = 0; page < result.pageCount; ++page) {
            const std::optional<QStringList> theirs = rawPopplerWords(fixture.path, page);
            if (!theirs) {
                ADD_FAILURE() << "pdftotext failed on page " << page + 1;
                continue;
            }
            const QStringList ours = ourWords(result, page);
            if (theirs->isEmpty() && ours.isEmpty())
                continue;
            const double share = agreement(ours, *theirs);
            std::printf("[ agreement ] %-28s page %d: %5.1f %% of %lld words\n", name.c_str(),
                        page + 1, share * 100, qlonglong(std::max(ours.size(), theirs->size())));
            ++pagesCompared;
            const std::string both = "page " + std::to_string(page + 1) +
                                     "\n ours:   " + ours.join(u' ').toStdString() +
                                     "\n theirs: " + theirs->join(u' ').toStdString();
            if (fixture.exact)
                EXPECT_EQ(ours, *theirs) << both;
            else
                EXPECT_GE(share, 0.98) << both;
        }
    }
    return pagesCompared;
}

TEST(PdfTextAgreement, EveryFixtureReadsAsPdftotextRawReadsItPageByPage) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_GE(checkAgreement(fixtures()), 20);
}

// Documents with more to read than the fixtures: styles, ligatures, accents,
// punctuation, a list, a table and a footnote; two columns; running page
// numbers over several pages. Each is set by groff's own PDF writer and by
// groff's PostScript through Ghostscript.
const char* const kStyledSource = R"(.TL
Styles and \f[I]Ligatures\f[]
.AU
A. N. Author
.NH
First \f[B]bold\f[] section
.PP
The office staff filed the affluent firm's fifty-five flyers; caf\['e] na\[:i]ve
r\['e]sum\['e] \[em] \[lq]quoted\[rq] text, 10% off (really) [brackets] & more.
Some \f[I]italic words\f[] and \f[B]bold words\f[] and \f[CR]monospaced code()\f[]
in one paragraph.
.IP \[bu] 2
A bulleted item with enough words to wrap around onto a second line of the page body text.
.IP \[bu] 2
Another item.
.NH
Second section
.LP
.TS
tab(;);
l l l.
Name;Size;Date
alpha;12;2020
bravo;345;2021
.TE
.PP
A paragraph of plain prose follows the table, as a report would have one:
the figures above were gathered over the first two quarters, checked by two
readers each, and are given here without any further rounding or correction.
Where a figure was missing it was left out rather than guessed at.
.PP
Footnote here\**.
.FS
The footnote text.
.FE
)";

QString paragraphs(const QString& mark, int count, int words) {
    static const QStringList pool =
        QStringLiteral("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo "
                       "lima mike november oscar papa quebec romeo sierra tango uniform victor "
                       "whiskey xray yankee zulu")
            .split(QLatin1Char(' '));
    QString out;
    for (int i = 1; i <= count; ++i) {
        QStringList body;
        for (int k = 0; k < words; ++k)
            body.append(pool[(3 * i + k) % pool.size()]);
        out += QStringLiteral(".PP\n%1%2 %3 end.\n")
                   .arg(mark)
                   .arg(i, 2, 10, QLatin1Char('0'))
                   .arg(body.join(QLatin1Char(' ')));
    }
    return out;
}

bool run(const QString& program, const QStringList& arguments, const QString& output) {
    QProcess process;
    process.setStandardOutputFile(output);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

TEST(PdfTextAgreement, TypesetDocumentsReadAsPdftotextRawReadsThem) {
    for (const char* tool : {"pdftotext", "groff", "ps2pdf"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::pair<QString, QString> sources[] = {
        {QStringLiteral("styled"), QString::fromUtf8(kStyledSource)},
        {QStringLiteral("columns"),
         QStringLiteral(".TL\nTwo Columns\n.2C\n") + paragraphs(QStringLiteral("Mark"), 12, 40)},
        {QStringLiteral("numbered"), QStringLiteral(".nr FM 0.5i\n.ds CF Page \\\\n%\n") +
                                         paragraphs(QStringLiteral("Para"), 30, 50)},
    };
    std::vector<Fixture> typeset;
    for (const auto& [name, source] : sources) {
        const QString ms = dir.filePath(name + QStringLiteral(".ms"));
        QFile file(ms);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source.toUtf8());
        file.close();
        const QString pdf = dir.filePath(name + QStringLiteral(".pdf"));
        const QString ps = dir.filePath(name + QStringLiteral(".ps"));
        const QString gs = dir.filePath(name + QStringLiteral("_gs.pdf"));
        ASSERT_TRUE(run(QStringLiteral("groff"),
                        {QStringLiteral("-ms"), QStringLiteral("-t"), QStringLiteral("-Tpdf"), ms},
                        pdf));
        ASSERT_TRUE(run(QStringLiteral("groff"),
                        {QStringLiteral("-ms"), QStringLiteral("-t"), QStringLiteral("-Tps"), ms},
                        ps));
        ASSERT_TRUE(run(QStringLiteral("ps2pdf"), {ps, gs}, QString()));
        // One column read in order: word for word. Two columns: pdftotext's
        // raw mode keeps the stream's order, which sets the title first. The
        // styled page: pdftotext puts a space after the raised footnote mark
        // ("here1 .") where the page has none.
        const bool exact = name == u"numbered";
        typeset.push_back({pdf, exact});
        typeset.push_back({gs, exact});
    }
    EXPECT_GE(checkAgreement(typeset), 10);
}

} // namespace
} // namespace kestrany
