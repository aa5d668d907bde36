// The text comparison page on two generated 200,000-line files with 1 % of the
// lines edited, scattered: how long from opening the tab until the rows are
// ready, and how long one full viewport at the end of the file takes to paint.
// Goals: rows ready in under 1 s, a viewport painted in under 8 ms.
//
// A plain timer program on the offscreen platform: the page's run crosses the
// event loop (a worker thread and a queued result), which a benchmark loop
// cannot repeat cheaply.

#include "model/app_settings.h"
#include "model/app_state.h"
#include "model/comparison_tabs.h"
#include "model/remote/remote_source_controller.h"
#include "model/remote/secure_store.h"
#include "ui/l10n/localization_scope.h"
#include "views/text/text_compare_page.h"
#include "views/text/text_diff_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace kestrany;

namespace {

constexpr int kLines = 200'000;
constexpr double kEditedFraction = 0.01;
constexpr int kPaintRepeats = 50;

QByteArray generate(bool edited) {
    std::mt19937 random(42); // the same scatter for both files
    std::bernoulli_distribution isEdited(kEditedFraction);
    QByteArray bytes;
    bytes.reserve(kLines * 48);
    for (int i = 0; i < kLines; ++i) {
        const bool change = isEdited(random);
        bytes += "    value_" + QByteArray::number(i) + " = compute(" + QByteArray::number(i % 97) +
                 ", \"text\");";
        if (change && edited)
            bytes += " // edited";
        bytes += '\n';
    }
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

double paintViewportMs(TextDiffView& view) {
    std::vector<QWidget*> parts{view.leftPane(), view.centreStrip(), view.rightPane()};
    std::vector<QImage> images;
    for (QWidget* part : parts)
        images.emplace_back(part->size(), QImage::Format_ARGB32_Premultiplied);
    double best = 1e9;
    double total = 0;
    for (int i = 0; i < kPaintRepeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        for (size_t k = 0; k < parts.size(); ++k)
            parts[k]->render(&images[k]);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        best = std::min(best, ms);
        total += ms;
    }
    std::printf("  viewport paint: best %.2f ms, mean %.2f ms over %d paints\n", best,
                total / kPaintRepeats, kPaintRepeats);
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString left = writeFile(dir, QStringLiteral("left.txt"), generate(false));
    const QString right = writeFile(dir, QStringLiteral("right.txt"), generate(true));

    QSettings store(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    ComparisonTabs tabs(&store, AutosaveConfig{dir.filePath(QStringLiteral("autosave.kestrany")),
                                               std::chrono::milliseconds(600000)});
    AppState state(&tabs, &store, AppLaunch{});
    state.loadAppState();
    AppSettings settings(&store);
    settings.loadSettings();
    MemorySecureStore secure;
    RemoteSourceController remote(&secure);

    QWidget root;
    new LocalizationScope(
        &root, std::shared_ptr<const AppLocalizations>(AppLocalizations::delegate.load(u"en")));
    auto* column = new QVBoxLayout(&root);
    column->setContentsMargins(0, 0, 0, 0);
    root.resize(1400, 900);
    root.show();
    tabs.addTab(left, right, QStringLiteral("bench"), ComparisonType::file);

    QElapsedTimer open;
    open.start();
    auto* page = new TextComparePage(tabs.tabs().last(), state, tabs, settings, remote, &root);
    column->addWidget(page);
    page->show();
    QEventLoop loop;
    QObject::connect(page, &TextComparePage::runFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    const double readyMs = double(open.nsecsElapsed()) / 1e6;
    if (!page->rows()) {
        std::fprintf(stderr, "no rows: %s\n", qPrintable(page->errorText().value_or(QString())));
        return 1;
    }
    QCoreApplication::processEvents();

    TextDiffView& view = *page->view();
    std::printf("text page, %d lines a side, %.0f %% edited: %zu rows, %d changed\n", kLines,
                kEditedFraction * 100, page->rows()->size(),
                view.model().counts().modified + view.model().counts().added +
                    view.model().counts().removed);
    std::printf("  rows ready: %.1f ms after opening the tab (goal < 1000 ms)\n", readyMs);

    view.scrollTo(view.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    std::printf("  at the end of the file (offset %.0f px):\n", view.leftOffset());
    const double paintMs = paintViewportMs(view);
    std::printf("  goal: a viewport in under 8 ms: %s\n", paintMs < 8.0 ? "met" : "MISSED");

    // Reopening the same pair is answered from the result cache.
    delete page;
    QElapsedTimer reopen;
    reopen.start();
    page = new TextComparePage(tabs.tabs().last(), state, tabs, settings, remote, &root);
    column->addWidget(page);
    QObject::connect(page, &TextComparePage::runFinished, &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("  reopened (cache): rows ready in %.1f ms, %d worker runs\n",
                double(reopen.nsecsElapsed()) / 1e6, page->workerRuns());
    delete page;
    return 0;
}
