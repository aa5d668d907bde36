// The text comparison page on generated pairs with 1 % of the lines edited,
// scattered:
// - two 200,000-line plain files: how long from opening the tab until the rows
//   are ready, and how long one full viewport at the end of the file takes to
//   paint. Goals: rows ready in under 250 ms, a viewport painted in under 8 ms.
// - two 100,000-line Python files: the time until the rows are on screen (goal
//   1 s), until the lines on screen are coloured (goal 1 s more), until both
//   sides are coloured throughout, and what the tab and the process hold
//   (goal: the window within 200 MB), with how much of the heap is live.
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
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace kestrany;

namespace {

constexpr int kLines = 200'000;
constexpr int kPythonLines = 100'000;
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

// Python in blocks of ten lines: a class or function with a docstring,
// strings, numbers, comments and calls.
QByteArray generatePython(bool edited) {
    std::mt19937 random(7);
    std::bernoulli_distribution isEdited(kEditedFraction);
    QByteArray bytes;
    bytes.reserve(kPythonLines * 36);
    for (int i = 0; i < kPythonLines; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray line;
        switch (i % 10) {
        case 0:
            line = "class Item" + n + "(Base):";
            break;
        case 1:
            line = "    \"\"\"Holds item " + n + ".";
            break;
        case 2:
            line = "    Kept for the report.\"\"\"";
            break;
        case 3:
            line = "    def value(self, scale=" + QByteArray::number(i % 7) + "):";
            break;
        case 4:
            line = "        # scaled by the factor";
            break;
        case 5:
            line = "        total = self.base * scale + " + n;
            break;
        case 6:
            line = "        name = f\"item-{total}\" if total > 3 else 'none'";
            break;
        case 7:
            line = "        return compute(total, name, [1, 2, 3])";
            break;
        case 8:
            line = "    @property";
            break;
        default:
            line = "";
            break;
        }
        if (isEdited(random) && edited)
            line += i % 10 == 9 ? "# edited" : "  # edited";
        bytes += line + '\n';
    }
    return bytes;
}

// Resident and peak memory of the process, in MiB.
struct Memory {
    double resident = 0;
    double peak = 0;
};

// What the heap holds live and what its arenas keep free (not all of it
// resident), in MiB; nothing off glibc.
void printHeap() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    std::printf("  heap: %.0f MiB in use, %.0f MiB free in its arenas\n",
                double(info.uordblks + info.hblkhd) / 1048576, double(info.fordblks) / 1048576);
#endif
}

Memory memoryNow() {
    Memory memory;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const auto kib = [&] {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        };
        if (line.startsWith("VmRSS:"))
            memory.resident = kib();
        else if (line.startsWith("VmHWM:"))
            memory.peak = kib();
    }
    return memory;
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

// Whether every line with text that a side shows has its pieces.
bool screenColoured(const TextComparePage& page, const QStringList& lines, bool isLeft) {
    const SharedHighlights& spans = page.highlights(isLeft);
    if (!spans || spans->size() != lines.size())
        return false;
    const LineSpan shown = page.view()->visibleLines(isLeft);
    for (int line = shown.first; line < shown.end; ++line)
        if (!lines[line].trimmed().isEmpty() && (*spans)[line].isEmpty())
            return false;
    return true;
}

// Opens the Python pair with colouring on and reports the times and memory.
void benchPython(QWidget& root, QVBoxLayout* column, BenchHost& host, const QTemporaryDir& dir) {
    QCoreApplication::processEvents();
    const Memory before = memoryNow();
    // The bench's own copies of the texts, dropped before the memory is read.
    QByteArray leftBytes = generatePython(false);
    QByteArray rightBytes = generatePython(true);
    QStringList leftLines = QString::fromUtf8(leftBytes).split(u'\n');
    QStringList rightLines = QString::fromUtf8(rightBytes).split(u'\n');
    host.tab_.id = QStringLiteral("py");
    host.tab_.leftPath = writeFile(dir, QStringLiteral("left.py"), leftBytes);
    host.tab_.rightPath = writeFile(dir, QStringLiteral("right.py"), rightBytes);
    leftBytes.clear();
    rightBytes.clear();
    QElapsedTimer open;
    open.start();
    auto* page = new TextComparePage(host.tab_, host, &root);
    column->addWidget(page);
    page->show();
    QEventLoop loop;
    QObject::connect(page, &TextComparePage::runFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    if (!page->rows()) {
        std::fprintf(stderr, "no rows: %s\n", qPrintable(page->errorText().value_or(QString())));
        return;
    }
    const double rowsMs = double(open.nsecsElapsed()) / 1e6;
    const Memory shown = memoryNow();
    QImage frame(page->size(), QImage::Format_ARGB32_Premultiplied);
    page->render(&frame);
    const double frameMs = double(open.nsecsElapsed()) / 1e6;

    double colouredMs = -1;
    double finishedMs = -1;
    QElapsedTimer sinceBeat;
    const auto check = [&] {
        if (colouredMs < 0 && screenColoured(*page, leftLines, true) &&
            screenColoured(*page, rightLines, false)) {
            page->render(&frame);
            colouredMs = double(open.nsecsElapsed()) / 1e6;
            sinceBeat.restart(); // the bench's own paint is no stall of the page
        }
        if (!page->isColouring()) {
            finishedMs = double(open.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    };
    QObject::connect(page, &TextComparePage::highlightsChanged, &loop, check);
    QObject::connect(page, &TextComparePage::colouringFinished, &loop, check);
    // The window stays responsive while the colours arrive: the longest time
    // the UI thread did not get to a 1 ms timer.
    QTimer heartbeat;
    double longestStallMs = 0;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
        longestStallMs = std::max(longestStallMs, double(sinceBeat.nsecsElapsed()) / 1e6);
        sinceBeat.restart();
    });
    sinceBeat.start();
    heartbeat.start();
    check();
    if (finishedMs < 0)
        loop.exec();
    heartbeat.stop();
    // The parse trees are freed on workers once each side is done.
    SideColouring::waitForLongSideWorker();
    QThreadPool::globalInstance()->waitForDone();
    leftLines.clear();
    rightLines.clear();
    QCoreApplication::processEvents();
    const Memory after = memoryNow();

    std::printf("text page, %d Python lines a side, %.0f %% edited, coloured: %zu rows\n",
                kPythonLines, kEditedFraction * 100, page->rows()->size());
    std::printf("  rows ready: %.1f ms, first frame painted: %.1f ms (goal < 1000 ms): %s\n",
                rowsMs, frameMs, frameMs < 1000 ? "met" : "MISSED");
    std::printf("  lines on screen coloured: %.1f ms, %.1f ms after the first frame "
                "(goal < 1000 ms after): %s\n",
                colouredMs, colouredMs - frameMs,
                colouredMs >= 0 && colouredMs - frameMs < 1000 ? "met" : "MISSED");
    std::printf("  both sides coloured throughout: %.1f ms; the UI thread's longest stall "
                "meanwhile: %.1f ms\n",
                finishedMs, longestStallMs);
    std::printf("  memory: the tab holds %.0f MiB; the process %.0f MiB before, %.0f with the "
                "rows shown (and the bench's copies), %.0f coloured (goal: the window within 200 "
                "MB = %.0f MiB): %s; its "
                "peak %.0f MiB, while a side's parse tree is alive\n",
                after.resident - before.resident, before.resident, shown.resident, after.resident,
                200 / 1.048576, after.resident * 1.048576 <= 200 ? "met" : "MISSED", after.peak);
    printHeap();
    delete page;
    QCoreApplication::processEvents();
    {
        // The colouring's own steps on one side, alone.
        QElapsedTimer step;
        step.start();
        const QStringList lines = QString::fromUtf8(generatePython(false)).split(u'\n');
        step.restart();
        const auto source = HighlightSource::parse(lines, QStringLiteral("python"));
        const double parseMs = double(step.nsecsElapsed()) / 1e6;
        step.restart();
        const auto first = source ? source->colourLines(0, 60, false) : std::nullopt;
        const double screenMs = double(step.nsecsElapsed()) / 1e6;
        step.restart();
        const auto chunk =
            source ? source->colourLines(50'000, 50'000 + SideColouring::kChunkLines, false)
                   : std::nullopt;
        const double chunkMs = double(step.nsecsElapsed()) / 1e6;
        std::printf("  one side alone: parse %.1f ms, 60 lines coloured in %.1f ms, a chunk of "
                    "%d lines in %.1f ms (%s)\n",
                    parseMs, screenMs, SideColouring::kChunkLines, chunkMs,
                    first && chunk ? "ok" : "FAILED");
    }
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
    // First, while the process holds nothing else, so its memory is the tab's.
    benchPython(root, column, host, dir);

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
    std::printf("  rows ready: %.1f ms after opening the tab (goal < 250 ms): %s\n", readyMs,
                readyMs < 250 ? "met" : "MISSED");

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
