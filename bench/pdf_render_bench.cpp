// Every page of a real multi-page PDF rendered at 150 dpi, against pdftoppm
// -r 150 of the same file in the same run, printed as a ratio. The program's
// time is the render worker's whole step per page (interpret with glyph
// outlines, paint into an image, read the text lines) on one thread, the file
// parsed once as a worker thread keeps it; a second figure runs the pages on
// the render pool's threads as the page view does. pdftoppm writes its PPM
// files into a temporary folder (a few milliseconds a page of plain writes).
//
//   pdf_render_bench [file.pdf]     (default: a pdfTeX manual shipped by Debian)
//
// Last printed (RelWithDebInfo, shared 15-core machine, load average 35-45):
//   libtasn1.pdf, 36 pages (pdfTeX, Type 1 fonts): one thread 260 ms, 4 threads
//   127 ms, pdftoppm 1197 ms: 0.22x and 0.11x
//   the shared MIME database document (17 pages): one thread 166 ms, 4 threads 94 ms,
//   pdftoppm 770 ms: 0.22x and 0.12x
// Before glyphs were copied from a per-page raster cache (every glyph filled
// as a path) the first file took 3059 ms on one thread: 2.4x pdftoppm.

#include "pdf/render/pdf_render_job.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace kestrany;

constexpr double kDpi = 150;
constexpr int kRuns = 3;

double renderAll(const PdfRenderDocument& document) {
    QElapsedTimer timer;
    timer.start();
    qint64 pixels = 0;
    for (int i = 0; i < int(document.pageSizes.size()); ++i)
        pixels += renderDocumentPage({document.id, document.bytes, i, kDpi / 72}).image.width();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (pixels <= 0)
        std::printf("no pixels\n");
    return ms;
}

double renderAllOnPool(const PdfRenderDocument& document, int threads) {
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    std::vector<int> pages(document.pageSizes.size());
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i] = int(i);
    QElapsedTimer timer;
    timer.start();
    QtConcurrent::blockingMap(&pool, pages, [&document](int index) {
        renderDocumentPage({document.id, document.bytes, index, kDpi / 72});
    });
    return double(timer.nsecsElapsed()) / 1e6;
}

double pdftoppm(const QString& tool, const QString& path) {
    QTemporaryDir out;
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(tool, {QStringLiteral("-r"), QString::number(kDpi), path,
                         out.filePath(QStringLiteral("page"))});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QStringLiteral("/usr/share/doc/libtasn1-doc/libtasn1.pdf");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 2;
    }
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (tool.isEmpty()) {
        std::fprintf(stderr, "pdftoppm is not installed\n");
        return 2;
    }
    const PdfRenderDocument document = openRenderDocument(file.readAll());
    const int pages = int(document.pageSizes.size());
    // Warm-up: the fallback faces and the worker's parsed document.
    renderDocumentPage({document.id, document.bytes, 0, kDpi / 72});

    std::vector<double> ours, pool, theirs;
    const int threads = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
    for (int run = 0; run < kRuns; ++run) {
        ours.push_back(renderAll(document));
        pool.push_back(renderAllOnPool(document, threads));
        theirs.push_back(pdftoppm(tool, path));
    }
    const auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    const double a = best(ours), p = best(pool), b = best(theirs);
    std::printf("%s, %d pages at %.0f dpi (best of %d):\n", qPrintable(path), pages, kDpi, kRuns);
    std::printf("  kestrany one thread  %8.1f ms  (%.1f ms a page)\n", a, a / pages);
    std::printf("  kestrany %d threads   %8.1f ms\n", threads, p);
    std::printf("  pdftoppm             %8.1f ms\n", b);
    std::printf("  ratio one thread / pdftoppm: %.2fx; pool / pdftoppm: %.2fx\n", a / b, p / b);
    return 0;
}
