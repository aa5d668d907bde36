#pragma once

// The rendered pages of one page column: opens the file and renders pages on
// a bounded pool, holds the finished images in a cache bounded by memory, and
// knows which pages are in progress or failed.
//
// The column asks for the pages of its render band (wantPages, nearest to the
// viewport first); at most as many renders as the pool has threads run at
// once, and each finished one starts the next page still wanted, so a fast
// scroll never leaves a queue of pages nobody looks at any more. Pages far
// outside the band drop their images; their text lines stay (they are small
// and a selection needs them).
//
// Every open is a generation: a late document or page of an older file is
// dropped. Requests and results are values; the workers share nothing with
// the UI thread. UI thread only.

#include "pdf/render/pdf_render_job.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <map>
#include <optional>
#include <vector>

class QThreadPool;

namespace kestrany {

struct PdfPageFailure {
    QString text;         // "PdfRenderException: …"
    bool pdfError = true; // a failure of the reader (not of the file system)
};

class PdfPageRenderer : public QObject {
    Q_OBJECT
  public:
    // Images beyond this many bytes are dropped, farthest from the viewport
    // first: some 25 A4 pages at 2 pixels a unit.
    static constexpr qint64 kDefaultMemoryBudget = 192ll * 1024 * 1024;
    // No page image larger than this many pixels (a page at zoom 8 on a
    // high-density screen would need hundreds of megabytes); beyond it the
    // image is drawn scaled up.
    static constexpr double kMaxPagePixels = 16.0 * 1024 * 1024;

    // The pool runs the opening and the renders (the process's render pool
    // when null).
    explicit PdfPageRenderer(QThreadPool* pool = nullptr, QObject* parent = nullptr);
    ~PdfPageRenderer() override;

    // Drops everything of the previous file and opens this one.
    void open(const QString& path);
    const QString& path() const { return path_; }
    bool isOpen() const { return document_.has_value(); }
    const std::optional<PdfRenderDocument>& document() const { return document_; }
    const std::optional<PdfPageFailure>& openError() const { return openError_; }

    struct Page {
        QImage image; // null once dropped
        double scale = 0;
        std::vector<PdfTextLine> lines;
        bool hasLines = false;
    };
    const Page* page(int index) const;
    bool inProgress(int index) const { return inFlight_.contains(index); }
    const PdfPageFailure* failure(int index) const;
    int renderedCount() const { return int(pages_.size()); }
    // Bumped whenever a page's lines arrive (for the selection's glyph list).
    int linesStamp() const { return linesStamp_; }

    // The pages the column wants now, in the order to render them, each at
    // scale pixels per page unit; keep are the pages whose images stay. A page
    // is rendered again when its image is gone or far from the scale.
    void wantPages(const std::vector<int>& order, const QSet<int>& keep, double scale);

    qint64 imageBytes() const;
    void setMemoryBudget(qint64 bytes) { budget_ = bytes; }
    int maxInFlight() const;
    // Renders started since the open, for tests.
    int rendersStarted() const { return rendersStarted_; }

    // Never above kMaxPagePixels for a page of this size.
    static double cappedScale(double scale, double width, double height);

  Q_SIGNALS:
    void opened();
    void openFailed(const kestrany::PdfPageFailure& failure);
    void pageReady(int index);
    void pageFailed(int index, const kestrany::PdfPageFailure& failure);

  private:
    void startNext();
    void evict();
    bool needsRender(int index) const;
    PdfPageSize sizeOf(int index) const;

    QThreadPool* pool_;
    QString path_;
    quint64 generation_ = 0;
    std::optional<PdfRenderDocument> document_;
    std::optional<PdfPageFailure> openError_;
    std::map<int, Page> pages_;
    QHash<int, PdfPageFailure> failed_;
    QSet<int> inFlight_;
    std::vector<int> order_;
    QSet<int> keep_;
    double scale_ = 1;
    qint64 budget_ = kDefaultMemoryBudget;
    int linesStamp_ = 0;
    int rendersStarted_ = 0;
};

// The process's render pool: a few threads, fewer than the machine has, so
// the window and the other pages keep theirs.
QThreadPool* pdfRenderPool();

} // namespace kestrany
