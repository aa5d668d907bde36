// The text comparison page on two generated 200,000-line files with 1 % of the
// lines edited, scattered: how long from opening the tab until the rows are
// ready, and how long one full viewport at the end of the file takes to paint.
// Goals: rows ready in under 1 s, a viewport painted in under 8 ms.
//
// A plain timer program on the offscreen platform: the page's run crosses the
// event loop (a worker thread and a queued result), which a benchmark loop
// cannot repeat cheaply.

#include "ui/l10n/localization_scope.h"
#include "views/text/text_compare_page.h"
#include "views/text/text_diff_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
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

// The page's window, reduced to what a read-only comparison uses: the result
// cache (the reopen is answered from it) and the default settings. Nothing is
// edited, so there are no buffers, history or bookmarks to keep.
class BenchHost : public PageHost {
  public:
    std::optional<ComparisonTab> tab(const QString& id) const override {
        return id == tab_.id ? std::optional<ComparisonTab>(tab_) : std::nullopt;
    }
    void updateTab(const QString& id, const TabChange& change) override {
        if (id == tab_.id && change.identical)
            tab_.identical = *change.identical;
    }
    void pushUndoSnapshot(const QString&, const QStringList&) override {}
    void pushUndo(const QString&, const QStringList&) override {}
    void pushRedo(const QString&, const QStringList&) override {}
    std::optional<UndoEntry> popUndo() override { return std::nullopt; }
    std::optional<UndoEntry> popRedo() override { return std::nullopt; }
    std::optional<QStringList> textBufferFor(const QString&) const override { return std::nullopt; }
    bool hasTextBuffer(const QString&) const override { return false; }
    void setTextBuffer(const QString&, const QStringList&) override {}
    void discardBuffers(const QString&) override {}
    std::optional<QByteArray> bytesFor(const QString&) const override { return std::nullopt; }
    bool hasBytes(const QString&) const override { return false; }
    void removeBytes(const QString&) override {}
    void saveTextBuffer(const QString&) override {}
    void addPathHistory(const QString&) override {}
    SharedDiffRows cachedResult(const QString& key) override { return cache_.value(key); }
    void cacheResult(const QString& key, SharedDiffRows rows) override { cache_.insert(key, rows); }
    bool identicalPopup() const override { return false; }
    bool mergeMode() const override { return false; }
    LineBookmarks bookmarksFor(const QString&) const override { return {}; }
    void setBookmarks(const QString&, const LineBookmarks&) override {}
    PageSettings settings() const override { return {}; }
    void setFontSize(double) override {}
    RemoteFetchStatus remoteStatus(const QString&) const override { return {}; }

    ComparisonTab tab_;

  private:
    QHash<QString, SharedDiffRows> cache_;
};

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

    BenchHost host;

    QWidget root;
    new LocalizationScope(
        &root, std::shared_ptr<const AppLocalizations>(AppLocalizations::delegate.load(u"en")));
    auto* column = new QVBoxLayout(&root);
    column->setContentsMargins(0, 0, 0, 0);
    root.resize(1400, 900);
    root.show();
    host.tab_.id = QStringLiteral("1");
    host.tab_.leftPath = left;
    host.tab_.rightPath = right;

    QElapsedTimer open;
    open.start();
    auto* page = new TextComparePage(host.tab_, host, &root);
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
    page = new TextComparePage(host.tab_, host, &root);
    column->addWidget(page);
    QObject::connect(page, &TextComparePage::runFinished, &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("  reopened (cache): rows ready in %.1f ms, %d worker runs\n",
                double(reopen.nsecsElapsed()) / 1e6, page->workerRuns());
    delete page;
    return 0;
}
