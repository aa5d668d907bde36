#pragma once

// One PDF comparison: the text extraction of each file and the block diff of
// the two, with progress, on a worker thread; the result comes back on the
// caller's thread by generation, so an older run never replaces a newer one.
//
//   PdfCompareRunner runner;                          // UI thread
//   connect(&runner, &PdfCompareRunner::progress, ...);   // (generation, fraction)
//   connect(&runner, &PdfCompareRunner::finished, ...);   // PdfCompareOutcome
//   runner.start({leftPath, rightPath, options});     // F5: force, no cached extraction
//
// A side that cannot be opened as a PDF (not a PDF, damaged beyond recovery,
// encrypted) compares as a document without text, but the result says so and
// is never identical. A file that cannot be read at all fails the run.

#include "diff/diff_types.h"
#include "pdf/content/pdf_outline.h"
#include "pdf/text/pdf_text_blocks.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace kestrany {

struct PdfExtractionResult {
    std::vector<std::vector<PdfTextLine>> pages; // per page, in display-list order
    std::vector<PdfPageSize> pageSizes;          // after /Rotate for interpreted pages
    int pageCount = 0;
    PdfExtractionStatus status = PdfExtractionStatus::ok;
    std::vector<PdfOutlineEntry> outline;
    // The reader's failure ("PdfEncryptedException: ...") when the file could
    // not be opened as a PDF; the rest is then the empty result.
    std::optional<QString> openError;
};

// Thrown by extractPdfText when the file cannot be read.
class PdfFileReadError : public std::exception {
  public:
    explicit PdfFileReadError(QString message)
        : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

  private:
    QString message_;
    QByteArray utf8_;
};

using PdfCancelFlag = std::shared_ptr<std::atomic_bool>;

// Reader failures give the empty result with openError; a page that fails to
// interpret has no lines and its MediaBox size. Cancelling stops between pages
// (the partial result is then of no use). Throws PdfFileReadError.
PdfExtractionResult extractPdfText(const QString& path, const PdfCancelFlag& cancel = {});
PdfExtractionResult extractPdfBytes(const QByteArray& bytes, const PdfCancelFlag& cancel = {});

struct PdfPageBlocks {
    std::vector<PdfTextBlock> blocks;
    std::vector<PdfPageSize> pageSizes;
    int pageCount = 0;
    PdfExtractionStatus status = PdfExtractionStatus::ok;
    static PdfPageBlocks fromExtraction(const PdfExtractionResult& result,
                                        const DiffOptions& options);
};

struct PdfCompareResult {
    std::vector<PdfDiffHunk> hunks;
    int leftPageCount = 0;
    int rightPageCount = 0;
    int modifiedCount = 0;
    int addedCount = 0;
    int removedCount = 0;
    bool leftGarbled = false;
    bool rightGarbled = false;
    std::vector<PdfPageSize> leftPageSizes;
    std::vector<PdfPageSize> rightPageSizes;
    DiffRows rows;
    std::vector<PdfOutlineEntry> leftOutline;
    std::vector<PdfOutlineEntry> rightOutline;
    // The reader's failure of a side that could not be opened as a PDF.
    std::optional<QString> leftOpenError;
    std::optional<QString> rightOpenError;

    int changeCount() const { return modifiedCount + addedCount + removedCount; }
    bool anySideUnreadable() const { return leftOpenError || rightOpenError; }
    // No changes, and both sides were read: an unreadable side is never identical.
    bool identical() const { return changeCount() == 0 && !anySideUnreadable(); }
};

// progress gets 0.65 before the diff and 0.9 after it.
PdfCompareResult comparePdfTexts(const PdfExtractionResult& left, const PdfExtractionResult& right,
                                 const DiffOptions& options,
                                 const std::function<void(double)>& progress = {});

struct PdfCompareRequest {
    QString leftPath;
    QString rightPath;
    DiffOptions options;
    // Earlier extractions of these same paths: reused (no extraction progress),
    // so that an options change only regroups and compares again.
    std::shared_ptr<const PdfExtractionResult> cachedLeft;
    std::shared_ptr<const PdfExtractionResult> cachedRight;
};

struct PdfCompareOutcome {
    quint64 generation = 0;
    std::optional<PdfCompareResult> result; // none on failure
    QString errorText;                      // the failure's text when result is none
    // The extractions made or reused, for the next request's cache.
    std::shared_ptr<const PdfExtractionResult> leftExtraction;
    std::shared_ptr<const PdfExtractionResult> rightExtraction;
};

// The whole run, blocking, any thread: progress 0.1 and 0.35 around the
// extractions (left, then right; skipped for cached ones), then 0.65 and 0.9.
// A cancelled run gives an outcome with errorText "Cancelled".
PdfCompareOutcome runPdfComparison(const PdfCompareRequest& request,
                                   const std::function<void(double)>& progress = {},
                                   const PdfCancelFlag& cancel = {});

// The page's runs. UI thread only; results and progress arrive through the
// event loop and only for the newest generation.
class PdfCompareRunner : public QObject {
    Q_OBJECT
  public:
    explicit PdfCompareRunner(QThreadPool* pool = nullptr, QObject* parent = nullptr);
    ~PdfCompareRunner() override;

    // Starts a run with a new generation (dropping every older one) and returns it.
    quint64 start(PdfCompareRequest request);
    // Drops and cancels every run still on its way.
    void cancelAll();
    quint64 currentGeneration() const { return generation_; }
    bool isBusy() const { return busy_; }

  Q_SIGNALS:
    void progress(quint64 generation, double fraction);
    void finished(const kestrany::PdfCompareOutcome& outcome);

  private:
    QThreadPool* pool_;
    quint64 generation_ = 0;
    bool busy_ = false;
    PdfCancelFlag cancel_;
};

} // namespace kestrany
