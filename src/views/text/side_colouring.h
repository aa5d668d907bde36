#pragma once

// Syntax colouring of one side of a text comparison, off the UI thread and a
// range of lines at a time: the side is parsed once in a worker, then the lines
// on screen are coloured first and the rest chunk by chunk, nearest to the
// screen first, each chunk a value-type request on the pool whose pieces come
// back to the UI thread by a queued call. The page shows its rows at once and
// the colours fill in as they arrive.

#include "text/syntax/highlight.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace kestrany {

// One side's pieces per line, shared and never changed; null when the side is
// not coloured (no language, colouring off, or the highlighter failed). While a
// side is being coloured, lines not reached yet have no pieces.
using SharedHighlights = std::shared_ptr<const HighlightedLines>;

struct SideHighlights {
    SharedHighlights left;
    SharedHighlights right;
};

// 0-based lines [first, end) of a side.
struct LineSpan {
    int first = 0;
    int end = 0;
    friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// The pieces of oldLines carried over to newLines after an edit: the lines
// before the first and after the last line that differ keep theirs (an
// inserted line moves the ones after it), the others get none until they are
// coloured again. Null when pieces is null or not one entry per old line.
SharedHighlights carryHighlights(const QStringList& oldLines, const SharedHighlights& pieces,
                                 const QStringList& newLines);

// Colours the lines of one side progressively. Every start begins a new
// generation: whatever a worker of an older one delivers is dropped. UI thread
// only; the workers see copies of the lines and the parsed source, never this.
class SideColouring : public QObject {
    Q_OBJECT
  public:
    // The grid of lines the exact colouring goes by; a request off screen takes
    // up to kChunksOffScreen chunks at once.
    static constexpr int kChunkLines = 2048;
    static constexpr int kChunksOffScreen = 4;
    // A side longer than this is first coloured on the lines around the screen
    // alone (parsed as a text of their own, kWindowMargin lines either side),
    // which takes milliseconds where parsing the whole side takes about a
    // second; the exact colouring then replaces those pieces chunk by chunk.
    static constexpr int kWindowFromLines = 5000;
    static constexpr int kWindowMargin = 100;

    // The lines of this side on screen now, asked before every request.
    using VisibleLines = std::function<LineSpan()>;
    // For tests: each delivered chunk is handed to the hold, which applies it by
    // calling release, at once or later. A chunk released after a newer start
    // is dropped as usual.
    using ChunkHold = std::function<void(LineSpan chunk, std::function<void()> release)>;

    // With a pool, every worker request runs there; without, the global pool
    // takes the quick passes and short sides, and one thread of its own the
    // parse and exact colouring of long sides (their trees are large).
    explicit SideColouring(QObject* parent = nullptr, QThreadPool* pool = nullptr);
    // Blocks until that thread of long sides is idle (benchmarks, tests).
    static void waitForLongSideWorker();
    ~SideColouring() override;

    // Colours lines as language for the dark or light theme. The pieces start
    // as startFrom (the previous colouring of these lines, kept until each
    // chunk replaces it) when it has one entry per line, else as none.
    // With holdExact, only the quick pass around the screen runs until
    // releaseExact: the parse of a long side holds about 1 KB a line while its
    // exact colouring runs, so a page colours its two sides exactly one after
    // the other.
    void start(const QStringList& lines, const QString& language, bool dark,
               SharedHighlights startFrom, VisibleLines visible, bool holdExact = false);
    void releaseExact();
    // The screen moved: until the whole side is parsed, lines scrolled to that
    // have no pieces get a quick pass of their own.
    void screenMoved();
    // Drops whatever is still on its way and keeps the pieces as they are.
    void cancel();
    // Stops and forgets the pieces (the side has no language now).
    void clear();

    const SharedHighlights& highlights() const { return published_; }
    // A colouring is still on its way.
    bool isRunning() const { return running_; }
    // How many chunks were applied in this generation.
    int chunksApplied() const { return chunksApplied_; }
    void setChunkHold(ChunkHold hold) { hold_ = std::move(hold); }

  Q_SIGNALS:
    // New pieces are in highlights() (chunks on screen at once, the others
    // gathered for a moment so the view and minimap are not redrawn per chunk).
    void changed();
    // Every line is coloured, or the highlighter failed (the pieces are then
    // those it started from again).
    void finished(bool ok);

  private:
    struct Chunk;
    void requestNext();
    // window: colour span as a text of its own (the quick first pass).
    void dispatch(std::shared_ptr<const HighlightSource> source, LineSpan span, bool window);
    void take(quint64 generation, std::shared_ptr<const HighlightSource> source, LineSpan span,
              bool window, std::optional<HighlightedLines> pieces);
    void apply(std::shared_ptr<const HighlightSource> source, LineSpan span, bool window,
               HighlightedLines pieces);
    void publish();
    std::optional<LineSpan> nextChunk() const;
    void dispatchWindow(LineSpan shown);
    void finish(bool ok);

    QThreadPool* pool_;      // quick passes and short sides
    QThreadPool* exactPool_; // the parse and exact colouring of long sides
    quint64 generation_ = 0;
    bool running_ = false;
    bool dark_ = false;
    QString language_;
    QStringList lines_; // while colouring: what the pieces spell
    VisibleLines visible_;
    std::shared_ptr<const HighlightSource> source_;
    HighlightedLines building_;
    SharedHighlights startFrom_; // what a failed colouring goes back to
    SharedHighlights published_;
    std::vector<bool> done_; // per chunk of kChunkLines lines
    int remaining_ = 0;      // chunks not coloured yet
    int chunksApplied_ = 0;
    bool unpublished_ = false;
    bool windowInFlight_ = false;
    bool exactStarted_ = false; // the exact colouring was asked for (or held)
    bool exactHeld_ = false;    // the exact colouring waits for releaseExact
    bool exactWaiting_ = false; // and would have started by now
    qint64 lastPublishMs_ = 0;
    ChunkHold hold_;
};

} // namespace kestrany
