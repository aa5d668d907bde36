#include "views/text/side_colouring.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrany {

namespace {

// Chunks off screen are shown together at most this often, so the view and
// the minimap are not redrawn for every chunk of a long file.
constexpr qint64 kPublishIntervalMs = 1000;
// The first request colours the chunks on screen, at most this many.
constexpr int kMaxFirstChunks = 4;

// What a worker hands back: the parsed side (made by the first request) and
// the pieces of the span it coloured; none when the highlighter failed.
struct ChunkResult {
    std::shared_ptr<const HighlightSource> source;
    std::optional<HighlightedLines> pieces;
};

// With window set, lines are only the span's lines, parsed as a text of their
// own; no source comes back.
ChunkResult colourChunk(std::shared_ptr<const HighlightSource> source, const QStringList& lines,
                        const QString& language, LineSpan span, bool dark, bool window) {
    try {
        if (window) {
            const auto part = HighlightSource::parse(lines, language);
            if (!part)
                return {};
            return {nullptr, part->colourLines(0, part->lineCount(), dark)};
        }
        if (!source)
            source = HighlightSource::parse(lines, language);
        if (!source)
            return {};
        return {source, source->colourLines(span.first, span.end, dark)};
    } catch (...) {
        // A failing grammar leaves the side uncoloured; it is no failure of the run.
        return {};
    }
}

// The parse and exact colouring of long sides run on one thread of their own,
// one side after the other: a parse tree takes about 1 KB a line, and freed in
// that thread's heap its memory serves the next parse, where spread over the
// pool's threads each would keep its own. Never destroyed: a colouring may
// still run while the program exits.
QThreadPool* longSidePool() {
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setExpiryTimeout(-1);
        return created;
    }();
    return pool;
}

} // namespace

SharedHighlights carryHighlights(const QStringList& oldLines, const SharedHighlights& pieces,
                                 const QStringList& newLines) {
    if (!pieces || pieces->size() != oldLines.size())
        return nullptr;
    const qsizetype oldCount = oldLines.size();
    const qsizetype newCount = newLines.size();
    const qsizetype common = std::min(oldCount, newCount);
    qsizetype head = 0;
    while (head < common && oldLines[head] == newLines[head])
        ++head;
    if (head == oldCount && head == newCount)
        return pieces;
    qsizetype tail = 0;
    while (tail < common - head && oldLines[oldCount - 1 - tail] == newLines[newCount - 1 - tail])
        ++tail;
    HighlightedLines carried(newCount);
    for (qsizetype i = 0; i < head; ++i)
        carried.copyLine(i, *pieces, i);
    for (qsizetype i = 0; i < tail; ++i)
        carried.copyLine(newCount - 1 - i, *pieces, oldCount - 1 - i);
    return std::make_shared<const HighlightedLines>(std::move(carried));
}

SideColouring::SideColouring(QObject* parent, QThreadPool* pool)
    : QObject(parent), pool_(pool ? pool : QThreadPool::globalInstance()),
      exactPool_(pool ? pool : longSidePool()) {}

SideColouring::~SideColouring() = default;

void SideColouring::waitForLongSideWorker() {
    longSidePool()->waitForDone();
}

void SideColouring::start(const QStringList& lines, const QString& language, bool dark,
                          SharedHighlights startFrom, VisibleLines visible, bool holdExact) {
    ++generation_;
    running_ = true;
    exactHeld_ = holdExact;
    exactWaiting_ = false;
    exactStarted_ = false;
    windowInFlight_ = false;
    dark_ = dark;
    language_ = language;
    lines_ = lines;
    visible_ = std::move(visible);
    source_.reset();
    chunksApplied_ = 0;
    unpublished_ = false;
    lastPublishMs_ = QDateTime::currentMSecsSinceEpoch();
    const auto count = lines.size();
    if (startFrom && startFrom->size() == count) {
        building_ = *startFrom;
        startFrom_ = std::move(startFrom);
    } else {
        building_ = HighlightedLines(count);
        startFrom_.reset();
    }
    published_ = startFrom_;
    const int chunks = int((count + kChunkLines - 1) / kChunkLines);
    done_.assign(size_t(chunks), false);
    remaining_ = chunks;
    if (chunks == 0) {
        finish(false);
        return;
    }
    if (count > kWindowFromLines) {
        dispatchWindow(visible_ ? visible_() : LineSpan{0, 1});
        return;
    }
    requestNext();
}

void SideColouring::dispatchWindow(LineSpan shown) {
    const int count = int(building_.size());
    shown.first = std::clamp(shown.first - kWindowMargin, 0, count - 1);
    shown.end = std::clamp(shown.end + kWindowMargin, shown.first + kWindowMargin, count);
    windowInFlight_ = true;
    dispatch(nullptr, shown, true);
}

void SideColouring::screenMoved() {
    // Once parsed, the exact chunks follow the screen within one request.
    if (!running_ || windowInFlight_ || source_ || !visible_ ||
        building_.size() <= kWindowFromLines)
        return;
    const LineSpan shown = visible_();
    const int count = int(building_.size());
    for (int line = std::max(0, shown.first); line < std::min(shown.end, count); ++line) {
        if (building_.lineIsEmpty(line) && line < lines_.size() &&
            !lines_[line].trimmed().isEmpty()) {
            dispatchWindow(shown);
            return;
        }
    }
}

void SideColouring::releaseExact() {
    exactHeld_ = false;
    if (exactWaiting_) {
        exactWaiting_ = false;
        requestNext();
    }
}

void SideColouring::cancel() {
    ++generation_;
    exactHeld_ = false;
    exactWaiting_ = false;
    running_ = false;
    lines_.clear();
    source_.reset();
}

void SideColouring::clear() {
    cancel();
    building_.clear();
    startFrom_.reset();
    published_.reset();
}

std::optional<LineSpan> SideColouring::nextChunk() const {
    const int chunks = int(done_.size());
    LineSpan shown{0, 1};
    if (visible_)
        shown = visible_();
    const int lineCount = int(building_.size());
    shown.first = std::clamp(shown.first, 0, std::max(0, lineCount - 1));
    shown.end = std::clamp(shown.end, shown.first + 1, std::max(1, lineCount));
    const int firstShown = shown.first / kChunkLines;
    const int lastShown = std::min(chunks - 1, (shown.end - 1) / kChunkLines);
    // The chunks on screen not coloured yet, as one request.
    int from = -1;
    int to = -1;
    for (int c = firstShown; c <= lastShown && c < firstShown + kMaxFirstChunks; ++c) {
        if (done_[size_t(c)]) {
            if (from >= 0)
                break;
            continue;
        }
        if (from < 0)
            from = c;
        to = c;
    }
    if (from < 0) {
        // Then the nearest chunks off screen, alternating below and above.
        for (int distance = 1; distance < chunks; ++distance) {
            for (const int c : {lastShown + distance, firstShown - distance}) {
                if (c >= 0 && c < chunks && !done_[size_t(c)]) {
                    from = to = c;
                    break;
                }
            }
            if (from >= 0)
                break;
        }
        while (from >= 0 && to + 1 < chunks && to + 1 < from + kChunksOffScreen &&
               !done_[size_t(to + 1)])
            ++to;
    }
    if (from < 0)
        return std::nullopt;
    return LineSpan{from * kChunkLines, std::min(lineCount, (to + 1) * kChunkLines)};
}

void SideColouring::requestNext() {
    exactStarted_ = true;
    if (exactHeld_ && !source_) {
        exactWaiting_ = true;
        return;
    }
    const std::optional<LineSpan> span = nextChunk();
    if (!span) {
        finish(true);
        return;
    }
    dispatch(source_, *span, false);
}

void SideColouring::dispatch(std::shared_ptr<const HighlightSource> source, LineSpan span,
                             bool window) {
    const quint64 generation = generation_;
    // The watcher lives in this object's thread and dies with it: the result is
    // delivered by the event loop, and never once this object is gone.
    auto* watcher = new QFutureWatcher<ChunkResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, span, window] {
                // Taken out of the future, so the parsed side goes when this
                // object lets it go, not when the watcher is deleted.
                ChunkResult result = watcher->future().takeResult();
                watcher->deleteLater();
                take(generation, std::move(result.source), span, window, std::move(result.pieces));
            });
    // Only the window and the first exact request parse and need the lines.
    QStringList lines;
    if (window)
        lines = lines_.mid(span.first, span.end - span.first);
    else if (!source)
        lines = lines_;
    // Quick passes and short sides take any thread; see longSidePool.
    QThreadPool* pool = window || building_.size() <= kWindowFromLines ? pool_ : exactPool_;
    watcher->setFuture(
        QtConcurrent::run(pool, [source = std::move(source), lines = std::move(lines),
                                 language = language_, span, dark = dark_, window] {
            return colourChunk(source, lines, language, span, dark, window);
        }));
}

void SideColouring::take(quint64 generation, std::shared_ptr<const HighlightSource> source,
                         LineSpan span, bool window, std::optional<HighlightedLines> pieces) {
    if (generation != generation_)
        return;
    if (window)
        windowInFlight_ = false;
    if (window && !pieces) {
        // The exact colouring will tell whether the side can be coloured at all.
        if (!exactStarted_)
            requestNext();
        return;
    }
    if (!window && (!source || !pieces)) {
        finish(false);
        return;
    }
    if (hold_) {
        const QPointer<SideColouring> alive(this);
        hold_(span, [alive, generation, source = std::move(source), span, window,
                     pieces = std::move(*pieces)]() mutable {
            if (alive && generation == alive->generation_)
                alive->apply(std::move(source), span, window, std::move(pieces));
        });
        return;
    }
    apply(std::move(source), span, window, std::move(*pieces));
}

void SideColouring::apply(std::shared_ptr<const HighlightSource> source, LineSpan span, bool window,
                          HighlightedLines pieces) {
    // The pieces stay as long as the rows. Their lines spell the side's lines,
    // whose strings they share; made on a worker, their own strings would sit
    // among the freed parse tree in that worker's heap, which then can not be
    // given back, so any other text is copied here.
    for (int i = 0; i < int(pieces.size()) && span.first + i < int(building_.size()); ++i) {
        const int index = span.first + i;
        // A quick pass never replaces the exact pieces of a line.
        if (window && done_[size_t(index / kChunkLines)])
            continue;
        const LinePieces line = pieces.line(i);
        if (index < lines_.size() && QStringView(lines_[index]) == line.text)
            building_.setLine(index, lines_[index], line.runs);
        else
            building_.setLine(index, line.text.toString(), line.runs);
    }
    pieces = {};
    if (window) {
        // Shown at once; its chunks stay to be coloured exactly.
        unpublished_ = true;
        publish();
        if (!exactStarted_)
            requestNext();
        else
            screenMoved(); // the screen may have moved on meanwhile
        return;
    }
    source_ = std::move(source);
    for (int c = span.first / kChunkLines; c * kChunkLines < span.end; ++c) {
        if (!done_[size_t(c)]) {
            done_[size_t(c)] = true;
            --remaining_;
        }
    }
    ++chunksApplied_;
    unpublished_ = true;
    bool onScreen = true;
    if (visible_) {
        const LineSpan shown = visible_();
        onScreen = span.first < shown.end && shown.first < span.end;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (remaining_ == 0) {
        finish(true);
        return;
    }
    if (onScreen || now - lastPublishMs_ >= kPublishIntervalMs)
        publish();
    requestNext();
}

void SideColouring::publish() {
    if (!unpublished_)
        return;
    unpublished_ = false;
    lastPublishMs_ = QDateTime::currentMSecsSinceEpoch();
    // A copy shares the blocks of lines no later chunk changes.
    published_ = std::make_shared<const HighlightedLines>(building_);
    Q_EMIT changed();
}

void SideColouring::finish(bool ok) {
    ++generation_;
    running_ = false;
    lines_.clear();
    if (source_) {
        // The parse tree is large (about 1 KB a line): it goes as soon as every
        // line has its pieces, on a worker, since freeing it takes a while.
        QThreadPool* pool = building_.size() <= kWindowFromLines ? pool_ : exactPool_;
        pool->start([source = std::move(source_)]() mutable {
            source.reset();
#if defined(__GLIBC__)
            // Built and freed on worker threads, whose malloc arenas would
            // otherwise keep its pages.
            malloc_trim(0);
#endif
        });
        source_.reset();
    }
    if (ok) {
        publish();
    } else if (published_ != startFrom_) {
        // A side that cannot be coloured shows what it showed before.
        published_ = startFrom_;
        Q_EMIT changed();
    }
    building_.clear();
    startFrom_.reset();
    Q_EMIT finished(ok);
}

} // namespace kestrany
