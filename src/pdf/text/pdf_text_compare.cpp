/*
 * Reads PDFs into positioned text lines, groups those into blocks and diffs the block texts as if
 * each were one line of a file. runPdfComparison chains extraction and comparison and turns the
 * exceptions it catches into an error text, so it can run on a pool thread. PdfCompareRunner
 * starts it there and takes the outcome back on its own thread. A generation number, raised by
 * start and cancelAll, decides whose progress and result still count, while an atomic flag shared
 * with the worker only makes an unwanted run stop earlier.
 */
#include "pdf/text/pdf_text_compare.h"

#include "base/logger.h"
#include "diff/line_diff.h"
#include "pdf/content/content_interpreter.h"
#include "pdf/fonts/fallback_fonts.h"
#include "pdf/pdf_error.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrany {

namespace {

// Has no base class, so the handlers for PdfException and std::exception on the way up cannot take
// a cancelled run for a failed one.
struct Cancelled {};

// A null flag, the default of the extraction functions, means the run cannot be cancelled.
void checkCancel(const PdfCancelFlag& cancel) {
    if (cancel && cancel->load())
        throw Cancelled{};
}

} // namespace

PdfExtractionResult extractPdfBytes(const QByteArray& bytes, const PdfCancelFlag& cancel) {
    PdfExtractionResult result;
    PdfDocument document;
    try {
        document = openDocument(bytes);
    } catch (const PdfException& error) {
        logWarning(QStringLiteral("NativePdfExtractionStrategy: failed to open PDF: ") +
                   error.message());
        result = PdfExtractionResult{};
        // The failure is returned as data instead of thrown, so the other side is still extracted
        // and the comparison goes on with zero pages here.
        result.openError = error.toString();
        return result;
    }
    try {
        result.outline = readOutline(document);
    } catch (const PdfException&) {
        // A broken object stream under the bookmarks costs the bookmarks only.
        result.outline.clear();
    }
    loadFallbackFonts();
    ContentRun run; // one font cache for every page of the document
    for (int j = 0; j < int(document.pages.size()); ++j) {
        checkCancel(cancel);
        const PdfPage& page = document.pages[size_t(j)];
        PdfPageContent content;
        try {
            ContentInterpreter interpreter(document.store, run);
            content = interpreter.interpretPage(page, j);
        } catch (const PdfException&) {
            // A failed page still adds one entry to both lists, so that index j means the same
            // page in pages and in pageSizes.
            result.pageSizes.push_back({page.mediaBox.width(), page.mediaBox.height()});
            result.pages.emplace_back();
            continue;
        }
        result.pageSizes.push_back({content.width, content.height});
        std::vector<PdfTextLine> lines;
        for (const PdfDisplayItem& item : content.items) {
            if (const auto* textRun = std::get_if<PdfTextRun>(&item)) {
                // Blank runs give no line. The page height goes along because line bounds are
                // measured down from the top of the page.
                if (std::optional<PdfTextLine> line = textLineFromRun(*textRun, j, content.height))
                    lines.push_back(std::move(*line));
            }
        }
        result.pages.push_back(std::move(lines));
    }
    result.pageCount = int(document.pages.size());
    // The comparison is strict: 20 bad characters among 400 are exactly 0.05 and still ok, 21
    // (0.0525) count as garbled.
    result.status = garbledRatio(result.pages) > kGarbledThreshold
                        ? PdfExtractionStatus::garbledText
                        : PdfExtractionStatus::ok;
    return result;
}

PdfExtractionResult extractPdfText(const QString& path, const PdfCancelFlag& cancel) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PdfFileReadError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // readAll returns whatever it got even if reading breaks off, so the error state is checked
    // before the bytes are taken for the whole file.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PdfFileReadError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return extractPdfBytes(bytes, cancel);
}

// The header and footer option first matters here, not during extraction, which is why one
// extraction can serve several sets of options.
PdfPageBlocks PdfPageBlocks::fromExtraction(const PdfExtractionResult& result,
                                            const DiffOptions& options) {
    PdfPageBlocks blocks;
    blocks.blocks =
        groupLinesIntoBlocks(result.pages, result.pageSizes, options.filterHeadersFooters);
    blocks.pageSizes = result.pageSizes;
    blocks.pageCount = result.pageCount;
    blocks.status = result.status;
    return blocks;
}

PdfCompareResult comparePdfTexts(const PdfExtractionResult& left, const PdfExtractionResult& right,
                                 const DiffOptions& options,
                                 const std::function<void(double)>& progress) {
    const PdfPageBlocks leftBlocks = PdfPageBlocks::fromExtraction(left, options);
    const PdfPageBlocks rightBlocks = PdfPageBlocks::fromExtraction(right, options);
    LineDiffRequest request;
    // Each block becomes one diff line, so row numbers are 1-based block numbers: number 3 on the
    // left is leftBlocks.blocks[2]. buildDiffHunks must therefore get these same block lists, in
    // the same order.
    for (const PdfTextBlock& block : leftBlocks.blocks)
        request.leftLines.append(block.text);
    for (const PdfTextBlock& block : rightBlocks.blocks)
        request.rightLines.append(block.text);
    request.options = options;
    if (progress)
        progress(0.65);
    PdfCompareResult result;
    result.rows = runLineDiffRequest(request);
    if (progress)
        progress(0.9);
    result.hunks = buildDiffHunks(result.rows, leftBlocks.blocks, rightBlocks.blocks);
    // Counts hunks, not lines: a modified hunk with three left and two right lines adds one to
    // modifiedCount.
    for (const PdfDiffHunk& hunk : result.hunks) {
        if (hunk.kind == DiffStatus::modified)
            ++result.modifiedCount;
        else if (hunk.kind == DiffStatus::added)
            ++result.addedCount;
        else if (hunk.kind == DiffStatus::removed)
            ++result.removedCount;
    }
    result.leftPageCount = leftBlocks.pageCount;
    result.rightPageCount = rightBlocks.pageCount;
    result.leftGarbled = leftBlocks.status == PdfExtractionStatus::garbledText;
    result.rightGarbled = rightBlocks.status == PdfExtractionStatus::garbledText;
    result.leftPageSizes = leftBlocks.pageSizes;
    result.rightPageSizes = rightBlocks.pageSizes;
    result.leftOutline = left.outline;
    result.rightOutline = right.outline;
    result.leftOpenError = left.openError;
    result.rightOpenError = right.openError;
    return result;
}

PdfCompareOutcome runPdfComparison(const PdfCompareRequest& request,
                                   const std::function<void(double)>& progress,
                                   const PdfCancelFlag& cancel) {
    PdfCompareOutcome outcome;
    const auto report = [&](double fraction) {
        if (progress)
            progress(fraction);
    };
    try {
        outcome.leftExtraction = request.cachedLeft;
        outcome.rightExtraction = request.cachedRight;
        // Cached extractions are used only as a pair; if either is missing, both files are
        // extracted again.
        if (!outcome.leftExtraction || !outcome.rightExtraction) {
            report(0.1);
            outcome.leftExtraction = std::make_shared<const PdfExtractionResult>(
                extractPdfText(request.leftPath, cancel));
            // The extraction looks at the flag only before each page, so a cancel during the last
            // left page is noticed here, before the right file is read.
            checkCancel(cancel);
            report(0.35);
            outcome.rightExtraction = std::make_shared<const PdfExtractionResult>(
                extractPdfText(request.rightPath, cancel));
        }
        // Last look at the flag: comparePdfTexts does not get it, so a diff once begun runs to its
        // end.
        checkCancel(cancel);
        outcome.result = comparePdfTexts(*outcome.leftExtraction, *outcome.rightExtraction,
                                         request.options, progress);
    } catch (const Cancelled&) {
        // Only the result is dropped. A left extraction completed before the throw stays in the
        // outcome for the next request's cache.
        outcome.result.reset();
        outcome.errorText = QStringLiteral("Cancelled");
    } catch (const PdfFileReadError& error) {
        outcome.result.reset();
        outcome.errorText = error.message();
    } catch (const PdfException& error) {
        outcome.result.reset();
        outcome.errorText = error.toString();
    } catch (const std::exception& error) {
        outcome.result.reset();
        outcome.errorText = QString::fromUtf8(error.what());
    }
    return outcome;
}

PdfCompareRunner::PdfCompareRunner(QThreadPool* pool, QObject* parent)
    : QObject(parent), pool_(pool) {}

PdfCompareRunner::~PdfCompareRunner() {
    // The worker is not waited for. It holds its own copies of the request, the flag and the
    // relay, so it can finish after this object is gone.
    if (cancel_)
        cancel_->store(true);
}

void PdfCompareRunner::cancelAll() {
    // The new generation is what drops results already queued; the flag alone would come too late
    // for them. Their handler returns early, so busy_ has to be cleared here.
    ++generation_;
    busy_ = false;
    if (cancel_)
        cancel_->store(true);
    cancel_.reset();
}

quint64 PdfCompareRunner::start(PdfCompareRequest request) {
    if (cancel_)
        cancel_->store(true); // the older run's result would be dropped anyway
    const quint64 generation = ++generation_;
    busy_ = true;
    // Each run gets its own flag. Setting the old one back to false could revive the run just
    // cancelled.
    cancel_ = std::make_shared<std::atomic_bool>(false);
    PdfCancelFlag cancel = cancel_;
    QPointer<PdfCompareRunner> self(this);
    // Progress crosses to this object's thread by a queued call to a relay
    // object that the worker keeps alive (it is deleted in its own thread once
    // the last holder lets go); a run that is no longer the newest reports
    // nothing.
    // The deletion is queued behind the relay's own progress calls: a deferred
    // delete could be handled first and drop them.
    std::shared_ptr<QObject> relay(new QObject, [](QObject* object) {
        QMetaObject::invokeMethod(
            object, [object] { delete object; }, Qt::QueuedConnection);
    });
    // The worker only carries self along; it is tested in the queued call, on the thread this
    // object belongs to, so the runner cannot vanish between the test and the signal.
    auto onProgress = [relay, self, generation](double fraction) {
        QMetaObject::invokeMethod(
            relay.get(),
            [self, generation, fraction] {
                if (self && self->generation_ == generation)
                    Q_EMIT self->progress(generation, fraction);
            },
            Qt::QueuedConnection);
    };
    auto* watcher = new QFutureWatcher<PdfCompareOutcome>(this);
    // Connected before setFuture, so that even a very short run cannot finish unheard.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        PdfCompareOutcome outcome = watcher->result();
        watcher->deleteLater();
        // If run 4 ends after run 5 has started, 4 differs from 5 and it leaves busy_ alone, since
        // that now belongs to run 5.
        if (generation != generation_)
            return;
        busy_ = false;
        outcome.generation = generation;
        Q_EMIT finished(outcome);
    });
    QThreadPool* target = pool_ ? pool_ : QThreadPool::globalInstance();
    watcher->setFuture(QtConcurrent::run(
        target, [request = std::move(request), onProgress = std::move(onProgress), cancel] {
            return runPdfComparison(request, onProgress, cancel);
        }));
    return generation;
}

} // namespace kestrany
