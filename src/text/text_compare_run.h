#pragma once

// One run of the text comparison page, without the page: reading a side, the
// semantic-language choice, the result-cache key, and the diff itself in a
// background worker whose result comes back on the caller's thread.
//
// Runs are numbered: every run the page starts takes a new generation (also one
// answered from the cache), and a result whose generation is no longer the
// newest is dropped, so a slow older run can never replace newer rows.

#include "diff/diff_types.h"
#include "diff/line_diff.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThreadPool;

namespace kestrany {

// Rows as the result cache keeps them: shared, never changed.
using SharedDiffRows = std::shared_ptr<const DiffRows>;

// The pseudo-path of the clipboard side.
inline QString clipboardSidePath() {
    return QStringLiteral("__clipboard__");
}

// --- Cache key ---------------------------------------------------------------

// 64-bit FNV-1a over the UTF-8 bytes of the lines joined with "\n", bit 63
// cleared, lower-case hexadecimal left-padded with "0" to 15 digits. The empty
// text keeps the unmasked offset basis, printed signed: "-340d631b7bdddcdb".
QString contentHash(const QStringList& lines);

// "000021||||0" for the default options; anchors as "3:5,10:12" after the
// detectMoves digit; then "|" patterns "|" language "|" rightLanguage "|" filter flag.
QString diffOptionsCacheKey(const DiffOptions& options);

// The five parts joined by "_": both content hashes, the options key, each
// side's encoding override or "auto".
QString diffResultCacheKey(const QStringList& leftLines, const QStringList& rightLines,
                           const DiffOptions& options,
                           const std::optional<QString>& leftEncodingOverride,
                           const std::optional<QString>& rightEncodingOverride);

// --- Reading a side ----------------------------------------------------------

struct ComparedSideText {
    QStringList lines;
    std::optional<QString> encoding;   // label for the status bar
    std::optional<QString> lineEnding; // label for the status bar
    bool fromBuffer = false;           // the text came from an unsaved buffer or the clipboard
    friend bool operator==(const ComparedSideText&, const ComparedSideText&) = default;
};

// One side's lines for a run. The clipboard side is its buffer (no lines when
// there is none); a side with a buffer is the buffer; else the file through the
// encoding override (labelled with the override) or through detection. Labels
// not newly read keep the previous ones. None when the file cannot be read.
std::optional<ComparedSideText> readComparedSide(const QString& path,
                                                 const std::optional<QStringList>& buffer,
                                                 const std::optional<QString>& encodingOverride,
                                                 bool ignoreLineEndings,
                                                 const std::optional<QString>& previousEncoding,
                                                 const std::optional<QString>& previousLineEnding);

// What reading one side takes; the buffer is copied from the host beforehand.
struct SideReadRequest {
    QString path;
    std::optional<QStringList> buffer;
    std::optional<QString> encodingOverride;
    bool ignoreLineEndings = false;
    std::optional<QString> previousEncoding;
    std::optional<QString> previousLineEnding;
};

struct SideRead {
    std::optional<ComparedSideText> text; // none when the file cannot be read
    QString hash; // contentHash of the lines, for a side that may key the cache; else empty
};

// readComparedSide for both sides at once, the right on a thread of its own
// while the calling thread reads the left, each side hashed where it was read.
std::pair<SideRead, SideRead> readComparedSides(const SideReadRequest& left,
                                                const SideReadRequest& right);

// diffResultCacheKey from the two sides' content hashes.
QString diffResultCacheKeyOfHashes(const QString& leftHash, const QString& rightHash,
                                   const DiffOptions& options,
                                   const std::optional<QString>& leftEncodingOverride,
                                   const std::optional<QString>& rightEncodingOverride);

// The cache is used only when neither side is the clipboard nor came from a buffer.
bool mayUseResultCache(const QString& leftPath, const ComparedSideText& left,
                       const QString& rightPath, const ComparedSideText& right);

// For the semantic algorithm: language = the left side's semantic language, else
// the right one's; rightLanguage = the right one when both exist and differ.
// With neither, histogram without languages. Other algorithms: unchanged.
// The caller writes the result back into its options when it differs.
DiffOptions chooseDiffLanguages(const DiffOptions& options,
                                const std::optional<QString>& leftLanguage,
                                const std::optional<QString>& rightLanguage);

// Every row same (an empty list counts as identical).
bool allRowsSame(const DiffRows& rows);

// --- The diff run ------------------------------------------------------------

// A semantic diff: rows, or none when it cannot be made (a side does not parse).
// Runs on a worker thread: it must be pure. An exception counts as none.
using SemanticDiffFunction = std::function<std::optional<DiffRows>(
    const QStringList& leftLines, const QStringList& rightLines, const QString& language,
    const QString& rightLanguage, const DiffOptions& options)>;

// Copied into the worker. options as chooseDiffLanguages left them.
struct TextDiffRequest {
    QStringList leftLines;
    QStringList rightLines;
    DiffOptions options;
};

struct TextDiffResult {
    quint64 generation = 0;
    SharedDiffRows rows;   // null when the run failed
    QString errorText;     // the failure's text when rows is null
    bool semantic = false; // rows came from the semantic diff
};

// The semantic diff when the options ask for it with a semantic language and one
// is given, else (or when it gives nothing) the line diff with histogram in place
// of semantic. Failures of the line diff become errorText. Blocking; any thread.
TextDiffResult runTextDiff(const TextDiffRequest& request,
                           const SemanticDiffFunction& semantic = {});

// Runs runTextDiff on the pool (the global one when null) and calls onFinished on
// context's thread through its event loop. Nothing is delivered once context is
// destroyed; the worker never touches context.
void runTextDiffInBackground(QObject* context, TextDiffRequest request,
                             SemanticDiffFunction semantic,
                             std::function<void(TextDiffResult)> onFinished,
                             QThreadPool* pool = nullptr);

// The page's run counter and diff worker. UI thread only.
class TextDiffRunner : public QObject {
    Q_OBJECT
  public:
    explicit TextDiffRunner(SemanticDiffFunction semantic = {}, QThreadPool* pool = nullptr,
                            QObject* parent = nullptr);

    // Starts a new run number: results of all older runs will be dropped. Call it
    // at the start of every run, also one answered from the cache.
    quint64 nextGeneration();
    quint64 currentGeneration() const { return generation_; }
    bool isCurrent(quint64 generation) const { return generation == generation_; }
    // Drops every result still on its way (the page is being closed).
    void cancelAll() { ++generation_; }

    // Diffs the request in the background for that generation; finished follows
    // only while the generation is still current.
    void start(quint64 generation, TextDiffRequest request);

    // A worker of the current generation is still running.
    bool isBusy() const;

  Q_SIGNALS:
    void finished(const kestrany::TextDiffResult& result);

  private:
    SemanticDiffFunction semantic_;
    QThreadPool* pool_;
    quint64 generation_ = 0;
    quint64 busyGeneration_ = 0; // generation of the newest started worker
    int inFlightOfBusy_ = 0;     // workers of busyGeneration_ not yet back
};

} // namespace kestrany
