/*
 * Carries a text comparison from its two sides to its rows. The sides are read on two threads, and
 * those that come from files are hashed; the hashes, joined with the options and encoding
 * overrides, form the key a result can be stored under. The diff runs on a pool thread: a semantic
 * diff is tried first when the options ask for one, with a line diff as the fallback. A runner
 * numbers requests by generation and drops the results of superseded ones when they arrive on its
 * own thread.
 */
#include "text/text_compare_run.h"

#include "diff/language.h"
#include "text/text_decoding.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <future>

namespace kestrany {

namespace {

constexpr quint64 kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr quint64 kFnvPrime = 0x100000001b3ULL;
// Mask that clears bit 63, so a finished hash is non-negative when read as a signed 64-bit value.
constexpr quint64 kLowBits = ~(quint64(1) << 63);
// A minimum width, not a fixed one: shorter hashes are padded with zeros, while a hash with any of
// bits 60 to 62 set prints 16 digits.
constexpr int kHashDigits = 15;

QString flag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// --- Cache key ---------------------------------------------------------------

QString contentHash(const QStringList& lines) {
    // No lines and one empty line share a hash, because both join to an empty text. Two empty
    // lines already differ: they add one LF.
    if (lines.isEmpty() || (lines.size() == 1 && lines.front().isEmpty())) {
        // The unmasked basis is negative as a signed 64-bit value; the key has
        // always printed it that way, so existing keys stay comparable.
        const qint64 basis = qint64(kFnvOffsetBasis);
        // The negation is done on the unsigned value, where it wraps instead of overflowing.
        // 0xcbf29ce484222325 negates to 0x340d631b7bdddcdb, so the result is "-340d631b7bdddcdb",
        // whose minus sign no other hash has.
        return QStringLiteral("-") + QString::number(-quint64(basis), 16);
    }
    // Line by line, without the joined text and its UTF-8 copy: an ASCII line's
    // UTF-16 units are its bytes, and any other line is encoded on its own,
    // which gives the bytes of the joined text since LF separates every line.
    quint64 h = kFnvOffsetBasis;
    // One FNV-1a step: xor first, then multiply. Swapping the two would change the hashes and so
    // every key built from them.
    const auto add = [&h](unsigned char byte) {
        h ^= quint64(byte);
        h *= kFnvPrime;
    };
    bool first = true;
    for (const QString& line : lines) {
        // The LF goes before each line but the first, so a trailing empty line counts: "a" alone
        // adds one byte, "a" followed by an empty line adds two.
        if (!first)
            add('\n');
        first = false;
        const ushort* units = line.utf16();
        const qsizetype size = line.size();
        qsizetype i = 0;
        while (i < size && units[i] < 0x80)
            add(static_cast<unsigned char>(units[i++]));
        // The remainder is encoded in one go from the first non-ASCII unit. Both halves of a
        // surrogate pair are above 0x7F, so the split cannot fall inside a pair.
        if (i < size) {
            const QByteArray rest = QStringView(line).mid(i).toUtf8();
            for (const char c : rest)
                add(static_cast<unsigned char>(c));
        }
    }
    // Bit 63 of a product depends only on bits 0..63 of its factors, so clearing
    // it once at the end equals clearing it after every step.
    h &= kLowBits;
    return QString::number(h, 16).rightJustified(kHashDigits, u'0');
}

// Two option sets with the same string share cached results, so an option that changes the rows
// has to appear here. Anchors are written as left:right pairs in list order, for example
// "3:5,7:9"; the same anchors in another order give another key. An absent language and an empty
// one look alike.
QString diffOptionsCacheKey(const DiffOptions& options) {
    QString key;
    key += flag(options.ignoreCase);
    key += flag(options.ignoreLineEndings);
    key += flag(options.ignoreTrailingWhitespace);
    key += flag(options.ignoreAllWhitespace);
    key += QString::number(int(options.diffAlgorithm));
    key += flag(options.detectMoves);
    QStringList anchors;
    anchors.reserve(options.anchors.size());
    for (const LineAnchor& anchor : options.anchors)
        anchors.append(QString::number(anchor.leftLine) + u':' + QString::number(anchor.rightLine));
    key += anchors.join(u',');
    key += u'|' + options.ignorePatterns;
    key += u'|' + options.language.value_or(QString());
    key += u'|' + options.rightLanguage.value_or(QString());
    key += u'|' + flag(options.filterHeadersFooters);
    return key;
}

QString diffResultCacheKey(const QStringList& leftLines, const QStringList& rightLines,
                           const DiffOptions& options,
                           const std::optional<QString>& leftEncodingOverride,
                           const std::optional<QString>& rightEncodingOverride) {
    return diffResultCacheKeyOfHashes(contentHash(leftLines), contentHash(rightLines), options,
                                      leftEncodingOverride, rightEncodingOverride);
}

// Takes hashes that were already computed, such as those in SideRead, so that the lines need not
// be hashed again for a lookup.
QString diffResultCacheKeyOfHashes(const QString& leftHash, const QString& rightHash,
                                   const DiffOptions& options,
                                   const std::optional<QString>& leftEncodingOverride,
                                   const std::optional<QString>& rightEncodingOverride) {
    const QString automatic = QStringLiteral("auto");
    return QStringList{leftHash, rightHash, diffOptionsCacheKey(options),
                       leftEncodingOverride.value_or(automatic),
                       rightEncodingOverride.value_or(automatic)}
        .join(u'_');
}

// --- Reading a side ----------------------------------------------------------

std::optional<ComparedSideText> readComparedSide(const QString& path,
                                                 const std::optional<QStringList>& buffer,
                                                 const std::optional<QString>& encodingOverride,
                                                 bool ignoreLineEndings,
                                                 const std::optional<QString>& previousEncoding,
                                                 const std::optional<QString>& previousLineEnding) {
    // Text held in memory wins over the file and over an encoding override, since there are no
    // bytes to decode again. The previous encoding and line ending are passed on unchanged, and a
    // clipboard side without a buffer becomes a side with no lines.
    if (path == clipboardSidePath() || buffer)
        return ComparedSideText{buffer.value_or(QStringList()), previousEncoding,
                                previousLineEnding, true};
    if (encodingOverride) {
        std::optional<QStringList> lines =
            redecodeWithEncoding(path, *encodingOverride, ignoreLineEndings);
        if (!lines)
            return std::nullopt;
        // The override is reported as the side's encoding. Decoding again yields only lines here,
        // so the line ending is the one known from before.
        return ComparedSideText{std::move(*lines), encodingOverride, previousLineEnding, false};
    }
    std::optional<DecodedText> decoded = readTextFile(path, ignoreLineEndings);
    if (!decoded)
        return std::nullopt;
    return ComparedSideText{std::move(decoded->lines), decoded->encoding, decoded->lineEnding,
                            false};
}

namespace {

// A failed read leaves the text empty and the hash unset. The hash is computed on the reading
// thread, so two large files are hashed in parallel as well.
SideRead readAndHash(const SideReadRequest& request) {
    SideRead read;
    read.text = readComparedSide(request.path, request.buffer, request.encodingOverride,
                                 request.ignoreLineEndings, request.previousEncoding,
                                 request.previousLineEnding);
    if (read.text && !read.text->fromBuffer && request.path != clipboardSidePath())
        read.hash = contentHash(read.text->lines);
    return read;
}

} // namespace

// Blocks until both sides are read. The right request can be captured by reference because the
// future is waited for before this returns; even if the left read throws, the destructor of a
// std::async future waits for its thread. An exception from the right side is rethrown by get().
std::pair<SideRead, SideRead> readComparedSides(const SideReadRequest& left,
                                                const SideReadRequest& right) {
    // Its own thread rather than the pool, which may be busy colouring.
    std::future<SideRead> rightRead =
        std::async(std::launch::async, [&right] { return readAndHash(right); });
    SideRead leftRead = readAndHash(left);
    return {std::move(leftRead), rightRead.get()};
}

bool mayUseResultCache(const QString& leftPath, const ComparedSideText& left,
                       const QString& rightPath, const ComparedSideText& right) {
    return leftPath != clipboardSidePath() && rightPath != clipboardSidePath() &&
           !left.fromBuffer && !right.fromBuffer;
}

// Settles which languages a semantic diff uses; other algorithms pass through untouched. The left
// language leads and the right one stands in when the left is unsupported. The second language is
// set only when both are supported and differ: A and B give A with B, A and A give A alone, and an
// unsupported left with B gives B alone.
DiffOptions chooseDiffLanguages(const DiffOptions& options,
                                const std::optional<QString>& leftLanguage,
                                const std::optional<QString>& rightLanguage) {
    if (options.diffAlgorithm != DiffAlgorithm::semantic)
        return options;
    const std::optional<QString> l = isSemanticLanguage(leftLanguage) ? leftLanguage : std::nullopt;
    const std::optional<QString> r =
        isSemanticLanguage(rightLanguage) ? rightLanguage : std::nullopt;
    const std::optional<QString> primary = l ? l : r;
    DiffOptionsChanges changes;
    // Neither side can be diffed semantically, so the options turn to histogram and both languages
    // are emptied, which keeps leftover names out of the options key.
    if (!primary) {
        changes.diffAlgorithm = DiffAlgorithm::histogram;
        changes.language = std::optional<QString>();
        changes.rightLanguage = std::optional<QString>();
        return options.copyWith(changes);
    }
    const std::optional<QString> second = (l && r && *l != *r) ? r : std::nullopt;
    if (primary == options.language && second == options.rightLanguage)
        return options;
    changes.language = primary;
    changes.rightLanguage = second;
    return options.copyWith(changes);
}

// True for an empty list of rows too.
bool allRowsSame(const DiffRows& rows) {
    return std::all_of(rows.begin(), rows.end(),
                       [](const DiffLine& row) { return row.status == DiffStatus::same; });
}

// --- The diff run ------------------------------------------------------------

TextDiffResult runTextDiff(const TextDiffRequest& request, const SemanticDiffFunction& semantic) {
    TextDiffResult result;
    const DiffOptions& options = request.options;
    if (options.diffAlgorithm == DiffAlgorithm::semantic && semantic &&
        isSemanticLanguage(options.language)) {
        // Without a supported right language, the right side is parsed as the left one's.
        const QString rightLanguage =
            isSemanticLanguage(options.rightLanguage) ? *options.rightLanguage : *options.language;
        try {
            if (std::optional<DiffRows> rows =
                    semantic(request.leftLines, request.rightLines, *options.language,
                             rightLanguage, options)) {
                result.rows = std::make_shared<const DiffRows>(std::move(*rows));
                result.semantic = true;
                return result;
            }
        } catch (...) {
            // A semantic diff that fails is one that cannot be made: fall back.
        }
    }
    LineDiffRequest line{request.leftLines, request.rightLines, options};
    // The line diff gets histogram in place of semantic, in its own copy of the options; the
    // request keeps what was asked for.
    if (line.options.diffAlgorithm == DiffAlgorithm::semantic) {
        DiffOptionsChanges changes;
        changes.diffAlgorithm = DiffAlgorithm::histogram;
        line.options = line.options.copyWith(changes);
    }
    try {
        result.rows = std::make_shared<const DiffRows>(runLineDiffRequest(line));
    } catch (const std::exception& error) {
        result.errorText = QString::fromUtf8(error.what());
    } catch (...) {
        result.errorText = QStringLiteral("unknown error");
    }
    return result;
}

// Call this on context's thread, because the watcher is created as its child. The semantic
// function runs on a pool thread and onFinished on context's thread. Destroying context drops the
// delivery but does not stop a diff that is already running.
void runTextDiffInBackground(QObject* context, TextDiffRequest request,
                             SemanticDiffFunction semantic,
                             std::function<void(TextDiffResult)> onFinished, QThreadPool* pool) {
    // The watcher lives in context's thread and dies with context, so the result
    // is delivered there by its event loop, and never after context is gone.
    auto* watcher = new QFutureWatcher<TextDiffResult>(context);
    // Connected before setFuture, so that a run which finishes at once cannot signal before anyone
    // listens.
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, onFinished = std::move(onFinished)] {
                         TextDiffResult result = watcher->result();
                         // Deferred deletion, since the watcher is still emitting the signal that
                         // led here.
                         watcher->deleteLater();
                         onFinished(std::move(result));
                     });
    QThreadPool* target = pool ? pool : QThreadPool::globalInstance();
    watcher->setFuture(
        QtConcurrent::run(target, [request = std::move(request), semantic = std::move(semantic)] {
            return runTextDiff(request, semantic);
        }));
}

// --- TextDiffRunner ----------------------------------------------------------

TextDiffRunner::TextDiffRunner(SemanticDiffFunction semantic, QThreadPool* pool, QObject* parent)
    : QObject(parent), semantic_(std::move(semantic)), pool_(pool) {}

// Makes results of earlier generations stale at once, before any new run has started.
quint64 TextDiffRunner::nextGeneration() {
    return ++generation_;
}

// Several runs may share a generation, so they are counted. A new generation restarts the count at
// zero: if run 1 is still working when run 2 starts, the count is 1 and belongs to run 2 alone.
void TextDiffRunner::start(quint64 generation, TextDiffRequest request) {
    if (generation != busyGeneration_) {
        busyGeneration_ = generation;
        inFlightOfBusy_ = 0;
    }
    ++inFlightOfBusy_;
    runTextDiffInBackground(
        this, std::move(request), semantic_,
        [this, generation](TextDiffResult result) {
            // Run 1 ending late must not lower the count of run 2, hence the comparison. The count
            // drops before the signal is emitted, so a slot that asks isBusy() no longer sees this
            // run.
            if (generation == busyGeneration_)
                --inFlightOfBusy_;
            // An older run finishing late: its rows are stale.
            if (!isCurrent(generation))
                return;
            result.generation = generation;
            Q_EMIT finished(result);
        },
        pool_);
}

// False between nextGeneration() and the matching start(), even while an older run is still
// working, because only runs of the newest generation count.
bool TextDiffRunner::isBusy() const {
    return busyGeneration_ == generation_ && inFlightOfBusy_ > 0;
}

} // namespace kestrany
