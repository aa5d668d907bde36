/*
 * Opens a PDF and renders its pages on worker threads, then files the results on the UI thread.
 * open() resets the state and starts a worker; once the document is there, wantPages() records the
 * wanted pages and startNext() launches renders up to the limit. Each finished render stores its
 * image or failure, signals it and calls startNext() again, so the queue feeds itself. The
 * generation number ties each worker's result to the file it was started for. evict() runs on
 * every new request and after each stored page to hold image memory down.
 */
#include "views/pdf/pdf_page_renderer.h"

#include "pdf/pdf_error.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace kestrany {

namespace {

// Carries the worker's result across threads: either the document is set or the failure says why
// not.
struct OpenOutcome {
    std::optional<PdfRenderDocument> document;
    PdfPageFailure failure;
};

// Runs on a pool thread and touches nothing but its argument. The flag in the failure separates
// file system errors (false) from errors in reading the PDF (true).
OpenOutcome openFile(const QString& path) {
    OpenOutcome out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.failure = {file.errorString(), false};
        return out;
    }
    // readAll() returns what it got even when reading breaks off, so the file's error state has to
    // be asked separately.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        out.failure = {file.errorString(), false};
        return out;
    }
    // Exceptions are turned into a value here; one that left the worker would be thrown again on
    // the UI thread when the result is fetched.
    try {
        out.document = openRenderDocument(bytes);
    } catch (const PdfException& error) {
        out.failure = {error.toString(), true};
    } catch (const std::exception& error) {
        out.failure = {QString::fromUtf8(error.what()), true};
    }
    return out;
}

struct RenderOutcome {
    std::optional<PdfRenderedPage> page;
    PdfPageFailure failure;
};

RenderOutcome renderOne(const PdfPageRenderRequest& request) {
    RenderOutcome out;
    try {
        out.page = renderDocumentPage(request);
    } catch (const PdfException& error) {
        out.failure = {error.toString(), true};
    } catch (const std::exception& error) {
        // Every failure of a render is the reader's (the bytes were read).
        out.failure = {PdfRenderException(QStringLiteral("Failed to render page %1: %2")
                                              .arg(request.pageIndex)
                                              .arg(QString::fromUtf8(error.what())))
                           .toString(),
                       true};
    }
    return out;
}

qint64 bytesOf(const QImage& image) {
    return image.isNull() ? 0 : image.sizeInBytes();
}

// A page image within this factor of the wanted scale is kept.
constexpr double kScaleSlackUp = 1.6;
constexpr double kScaleSlackDown = 0.85;

} // namespace

QThreadPool* pdfRenderPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // One thread is left to the rest of the machine: 8 cores give 4 threads, 4 give 3, and a
        // single core still gives 1.
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
        // Renders still running when the application object goes finish
        // before the process tears its statics (the font tables) down.
        qAddPostRoutine([] {
            // clear() drops jobs that have not started, so the wait covers only the running ones.
            pdfRenderPool()->clear();
            pdfRenderPool()->waitForDone();
        });
        return p;
    }();
    return pool;
}

PdfPageRenderer::PdfPageRenderer(QThreadPool* pool, QObject* parent)
    : QObject(parent), pool_(pool ? pool : pdfRenderPool()) {}

PdfPageRenderer::~PdfPageRenderer() = default;

int PdfPageRenderer::maxInFlight() const {
    // Never below 1, or startNext() would return before launching anything.
    return std::max(1, pool_->maxThreadCount());
}

double PdfPageRenderer::cappedScale(double scale, double width, double height) {
    // Sides below 1 count as 1, which keeps the division below away from zero.
    const double area = std::max(1.0, width) * std::max(1.0, height);
    // Pixels grow with the square of the scale, hence the root. A 595 × 842 page has 500990 square
    // units, so its limit is about 5.79 and a request for 8 is cut to that.
    const double limit = std::sqrt(kMaxPagePixels / area);
    // A huge page gets less than the usual floor rather than a huge image.
    return std::min(std::max(scale, 0.05), limit);
}

void PdfPageRenderer::open(const QString& path) {
    // Results still on their way carry the old number and are discarded when they arrive.
    ++generation_;
    path_ = path;
    document_.reset();
    openError_.reset();
    pages_.clear();
    failed_.clear();
    inFlight_.clear();
    order_.clear();
    keep_.clear();
    rendersStarted_ = 0;
    // Counted on rather than reset, so a glyph list built from the previous file can't match the
    // stamp by chance.
    ++linesStamp_;
    const quint64 generation = generation_;
    // The watcher is a child of this object and goes with it, so no handler runs on a destroyed
    // renderer even if the worker finishes later.
    auto* watcher = new QFutureWatcher<OpenOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        OpenOutcome outcome = watcher->result();
        // Before the generation check, so that the watchers of outdated results are released too;
        // deferred because this runs inside the watcher's own signal.
        watcher->deleteLater();
        if (generation != generation_)
            return;
        if (outcome.document) {
            document_ = std::move(outcome.document);
            // No render starts here, since open() emptied the wanted pages; the listener answers
            // with wantPages().
            Q_EMIT opened();
        } else {
            qDebug().noquote() << QStringLiteral("PdfPageView: failed to open %1: %2")
                                      .arg(path_, outcome.failure.text);
            openError_ = outcome.failure;
            Q_EMIT openFailed(outcome.failure);
        }
    });
    // The future is set after connecting, so a worker that finishes at once is not missed.
    watcher->setFuture(QtConcurrent::run(pool_, [path] { return openFile(path); }));
}

const PdfPageRenderer::Page* PdfPageRenderer::page(int index) const {
    const auto found = pages_.find(index);
    return found == pages_.end() ? nullptr : &found->second;
}

// The pointer leads into the hash and holds only until failed_ changes.
const PdfPageFailure* PdfPageRenderer::failure(int index) const {
    const auto found = failed_.constFind(index);
    return found == failed_.cend() ? nullptr : &*found;
}

qint64 PdfPageRenderer::imageBytes() const {
    qint64 total = 0;
    for (const auto& [index, page] : pages_)
        total += bytesOf(page.image);
    return total;
}

PdfPageSize PdfPageRenderer::sizeOf(int index) const {
    if (document_ && index >= 0 && index < int(document_->pageSizes.size()))
        return document_->pageSizes[size_t(index)];
    return {595, 842};
}

// A failed page is not tried again until open() clears the failures; otherwise each scroll would
// start the same failing render.
bool PdfPageRenderer::needsRender(int index) const {
    if (inFlight_.contains(index) || failed_.contains(index) || !document_ || index < 0)
        return false;
    const Page* shown = page(index);
    if (!shown || shown->image.isNull())
        return true;
    const PdfPageSize size = sizeOf(index);
    const double wanted = cappedScale(scale_, size.width, size.height);
    // With a wanted scale of 2, an image from 1.7 to 3.2 stays in use, so small zoom steps don't
    // render again.
    return shown->scale > wanted * kScaleSlackUp || shown->scale < wanted * kScaleSlackDown;
}

void PdfPageRenderer::wantPages(const std::vector<int>& order, const QSet<int>& keep,
                                double scale) {
    order_ = order;
    keep_ = keep;
    scale_ = scale;
    evict();
    startNext();
}

void PdfPageRenderer::startNext() {
    if (!document_)
        return;
    for (int index : order_) {
        if (int(inFlight_.size()) >= maxInFlight())
            return;
        if (!needsRender(index))
            continue;
        // A page the file does not have fails in the worker with its index.
        const PdfPageSize size = sizeOf(index);
        PdfPageRenderRequest request{document_->id, document_->bytes, index,
                                     cappedScale(scale_, size.width, size.height)};
        // Marked before the worker starts, so that needsRender() turns down a second render of the
        // same page.
        inFlight_.insert(index);
        ++rendersStarted_;
        const quint64 generation = generation_;
        auto* watcher = new QFutureWatcher<RenderOutcome>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, index] {
            RenderOutcome outcome = watcher->result();
            watcher->deleteLater();
            // Must come before inFlight_ is touched, because by then the set describes the newer
            // file.
            if (generation != generation_)
                return;
            inFlight_.remove(index);
            if (outcome.page) {
                Page& stored = pages_[index];
                stored.image = std::move(outcome.page->image);
                stored.scale = outcome.page->scale;
                // A render at another scale replaces the image but keeps the first lines. The
                // stamp then stays put and glyph indexes held by a selection remain valid.
                if (!stored.hasLines) {
                    stored.lines = std::move(outcome.page->lines);
                    stored.hasLines = true;
                    ++linesStamp_;
                }
                // The page may have left the kept set while it was rendering, in which case its
                // new image goes at once.
                evict();
                Q_EMIT pageReady(index);
            } else {
                qDebug().noquote() << QStringLiteral("PdfPageView: renderPage(%1) failed: %2")
                                          .arg(index)
                                          .arg(outcome.failure.text);
                // Stored before the signal, so a listener that asks failure() already finds it.
                failed_.insert(index, outcome.failure);
                Q_EMIT pageFailed(index, outcome.failure);
            }
            // Fills the slot that has just become free, after a failure as well as after a
            // success.
            startNext();
        });
        watcher->setFuture(QtConcurrent::run(
            pool_, [request = std::move(request)] { return renderOne(request); }));
    }
}

void PdfPageRenderer::evict() {
    // Far pages first: everything outside the kept set.
    for (auto& [index, page] : pages_)
        if (!keep_.contains(index))
            page.image = QImage();
    // Counted after the first pass, so images just dropped no longer weigh against the budget.
    qint64 total = imageBytes();
    if (total <= budget_)
        return;
    // Then the kept pages outside the band. The band's own pages stay: the
    // band is three viewport heights, so its images are bounded by the
    // screen, and dropping one would only render it again.
    const QSet<int> wanted(order_.begin(), order_.end());
    for (auto& [index, page] : pages_) {
        if (total <= budget_)
            break;
        if (wanted.contains(index) || page.image.isNull())
            continue;
        total -= bytesOf(page.image);
        page.image = QImage();
    }
}

} // namespace kestrany
