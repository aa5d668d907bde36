// PDF text extraction on a large generated document, against poppler's
// pdftotext on the same file in the same run, printed as a ratio. The
// document (hundreds of A4 pages of paragraphs, headings and a two-column
// part) is typeset at bench time by groff's own PDF writer, and the same
// source through groff's PostScript and Ghostscript (embedded Type 1 fonts);
// nothing is committed. Our time is extractPdfText (read, parse, interpret
// every page, text lines) plus the grouping into blocks, on one thread;
// pdftotext writes its text to a file in a temporary folder.
//
//   pdf_text_bench [pages]      (about that many pages; default 400)
//
// Needs groff, ps2pdf and pdftotext on the PATH.

#include "pdf/text/pdf_text_compare.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace kestrany;

constexpr int kRuns = 3;

// About half an A4 page of text per section: a heading and four paragraphs.
QString source(int pages) {
    const int sections = 2 * pages;
    static const QStringList words =
        QStringLiteral("the quick brown fox jumps over a lazy dog while five boxing wizards "
                       "quickly judge my vow and pack my box with five dozen liquor jugs; "
                       "sphinx of black quartz, hear the office staff's fifty-five affluent "
                       "flyers (final draft), 2024-06-30: 12.5% off")
            .split(QLatin1Char(' '));
    QString out = QStringLiteral(".TL\nA Long Generated Report\n.AU\nBench Author\n");
    int word = 0;
    for (int section = 0; section < sections; ++section) {
        if (section == sections / 2)
            out += QStringLiteral(".2C\n");
        out += QStringLiteral(".NH\nSection %1 of the report\n").arg(section + 1);
        for (int paragraph = 0; paragraph < 4; ++paragraph) {
            out += QStringLiteral(".PP\n");
            for (int k = 0; k < 95; ++k) {
                out += words[word % words.size()];
                out += (k % 12 == 11) ? QLatin1Char('\n') : QLatin1Char(' ');
                word += 7;
            }
            out += QStringLiteral("\\f[I]end of paragraph\\f[] %1.\n").arg(paragraph + 1);
        }
    }
    return out;
}

bool run(const QString& program, const QStringList& arguments, const QString& output = {}) {
    QProcess process;
    if (!output.isEmpty())
        process.setStandardOutputFile(output);
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

struct Ours {
    double ms = 0;
    int pages = 0;
    std::size_t blocks = 0;
};

Ours extract(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    const PdfExtractionResult result = extractPdfText(path);
    const std::vector<PdfTextBlock> blocks =
        groupLinesIntoBlocks(result.pages, result.pageSizes, false);
    return {double(timer.nsecsElapsed()) / 1e6, result.pageCount, blocks.size()};
}

double pdftotext(const QString& tool, const QString& path, const QString& out) {
    QElapsedTimer timer;
    timer.start();
    if (!run(tool, {QStringLiteral("-q"), path, out}))
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    for (const char* needed : {"groff", "ps2pdf", "pdftotext"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(needed)).isEmpty()) {
            std::fprintf(stderr, "%s is not installed\n", needed);
            return 2;
        }
    }
    QTemporaryDir dir;
    const QString ms = dir.filePath(QStringLiteral("report.ms"));
    {
        QFile file(ms);
        if (!file.open(QIODevice::WriteOnly) || file.write(source(pages).toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write the source\n");
            return 2;
        }
    }
    const QString groffPdf = dir.filePath(QStringLiteral("groff.pdf"));
    const QString ps = dir.filePath(QStringLiteral("report.ps"));
    const QString gsPdf = dir.filePath(QStringLiteral("ghostscript.pdf"));
    if (!run(QStringLiteral("groff"), {QStringLiteral("-ms"), QStringLiteral("-Tpdf"), ms},
             groffPdf) ||
        !run(QStringLiteral("groff"), {QStringLiteral("-ms"), QStringLiteral("-Tps"), ms}, ps) ||
        !run(QStringLiteral("ps2pdf"), {ps, gsPdf})) {
        std::fprintf(stderr, "cannot typeset the document\n");
        return 2;
    }

    const QString text = dir.filePath(QStringLiteral("out.txt"));
    for (const QString& path : {groffPdf, gsPdf}) {
        extract(path); // warm-up: the file cache and the fallback faces
        std::vector<double> ours, theirs;
        Ours last;
        for (int i = 0; i < kRuns; ++i) {
            last = extract(path);
            ours.push_back(last.ms);
            theirs.push_back(pdftotext(tool, path, text));
        }
        const double a = *std::min_element(ours.begin(), ours.end());
        const double b = *std::min_element(theirs.begin(), theirs.end());
        std::printf("%s: %d pages, %zu blocks, %.1f MB (best of %d)\n",
                    qPrintable(QFile(path).fileName().section(QLatin1Char('/'), -1)), last.pages,
                    last.blocks, double(QFile(path).size()) / 1e6, kRuns);
        std::printf("  extractPdfText + blocks %8.1f ms  (%.2f ms a page)\n", a, a / last.pages);
        std::printf("  pdftotext               %8.1f ms\n", b);
        std::printf("  ratio kestrany / pdftotext: %.2fx\n", b > 0 ? a / b : 0.0);
    }
    return 0;
}
