/*
 * Tests the steps of a text comparison: hashing both texts and the options into a cache key,
 * reading a side from file, buffer or clipboard, choosing the diff languages, and running the diff
 * directly or on a thread pool. The background tests hold a run back at a semaphore, so that it
 * can be overtaken, cancelled or orphaned, and then check which results arrive. Results reach the
 * test through its thread's event loop, so these tests must pump events with waitFor or settle
 * before they look at what was delivered.
 */
#include "text/text_compare_run.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <functional>

using namespace kestrany;

namespace {

DiffOptions with(const std::function<void(DiffOptionsChanges&)>& edit) {
    DiffOptionsChanges changes;
    edit(changes);
    return DiffOptions::defaults().copyWith(changes);
}

TEST(TextCompareCacheKeyTest, ContentHash) {
    // FNV-1a of "a" is 0xaf63dc4c8601ec8c; bit 63 cleared.
    EXPECT_EQ(contentHash({QStringLiteral("a")}), QStringLiteral("2f63dc4c8601ec8c"));
    // The lines are joined with "\n" before hashing.
    EXPECT_EQ(contentHash({QStringLiteral("a"), QStringLiteral("b")}),
              contentHash({QStringLiteral("a\nb")}));
    // Without the newline in the hashed text, moving a line break would leave the hash unchanged.
    EXPECT_NE(contentHash({QStringLiteral("a"), QStringLiteral("b")}),
              contentHash({QStringLiteral("ab")}));
    // No lines and one empty line are the same empty text: the unmasked basis.
    EXPECT_EQ(contentHash({}), QStringLiteral("-340d631b7bdddcdb"));
    EXPECT_EQ(contentHash({QString()}), QStringLiteral("-340d631b7bdddcdb"));
    // Hashed as UTF-8, and always at least 15 digits.
    EXPECT_NE(contentHash({QStringLiteral("\u00e9")}),
              contentHash({QStringLiteral("\u00c3\u00a9")}));
    // With bit 63 cleared the value has at most 16 hex digits. One below 2^60 fits in 15 or fewer
    // and is padded with zeros, so a shorter result means the padding is gone.
    for (const char* text : {"x", "hello", "0", "a much longer line of text"})
        EXPECT_GE(contentHash({QString::fromLatin1(text)}).size(), 15) << text;
}

// The hash as defined: FNV-1a over the UTF-8 of the joined text.
QString referenceHash(const QStringList& lines) {
    const QByteArray bytes = lines.join(u'\n').toUtf8();
    // Empty text skips the mask below: the starting value 0xcbf29ce484222325, read as a signed
    // 64-bit number, is -0x340d631b7bdddcdb. Two empty lines do not end here, since they join to
    // one newline byte.
    if (bytes.isEmpty())
        return QStringLiteral("-340d631b7bdddcdb");
    quint64 h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // char may be signed, and a byte such as 0xc3 would then widen with its upper bits set and
        // change the hash; the cast keeps it within 0 to 255.
        h ^= quint64(static_cast<unsigned char>(c));
        h *= 0x100000001b3ULL;
    }
    h &= ~(quint64(1) << 63);
    return QString::number(h, 16).rightJustified(15, u'0');
}

TEST(TextCompareCacheKeyTest, ContentHashIsThatOfTheJoinedUtf8Text) {
    // The two UTF-16 halves of U+1F600. Side by side they encode to four bytes; with the newline
    // of the join between them they are lone halves and must not be merged across the lines.
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDE00));
    const QList<QStringList> cases = {
        {QString(), QString()},
        {QStringLiteral("ascii"), QString(), QStringLiteral("tail")},
        {QStringLiteral("caf\u00e9 au lait"), QStringLiteral("\u4e2d\u6587 and more")},
        {QStringLiteral("ab") + high + low + QStringLiteral("cd")},      // a pair in one line
        {QStringLiteral("lone ") + high, low + QStringLiteral(" lone")}, // split by a line break
        {QString(high), QString(low)},
        {QStringLiteral("\u007f\u0080"), QStringLiteral("\r")},
    };
    for (const QStringList& lines : cases)
        EXPECT_EQ(contentHash(lines), referenceHash(lines)) << lines.join(u'|').toStdString();
}

// The key is six digits, then the anchors with no separator, then patterns, language, right
// language and the headers flag, each after a bar. Anchors 3 to 5 and 10 to 12 thus turn
// 000021||||0 into 0000213:5,10:12||||0. The anchors can be told from the digits because there are
// six of those in both cases.
TEST(TextCompareCacheKeyTest, OptionsKeyHasOneCharacterPerFlag) {
    EXPECT_EQ(diffOptionsCacheKey(DiffOptions::defaults()), QStringLiteral("000021||||0"));
    EXPECT_EQ(diffOptionsCacheKey(with([](DiffOptionsChanges& c) {
                  c.anchors = QList<LineAnchor>{{3, 5}, {10, 12}};
              })),
              QStringLiteral("0000213:5,10:12||||0"));
    EXPECT_EQ(diffOptionsCacheKey(with([](DiffOptionsChanges& c) {
                  c.ignoreCase = true;
                  c.diffAlgorithm = DiffAlgorithm::semantic;
                  c.detectMoves = false;
                  c.ignorePatterns = QStringLiteral("^#");
                  c.language = QStringLiteral("python");
                  c.rightLanguage = QStringLiteral("go");
                  c.filterHeadersFooters = true;
              })),
              QStringLiteral("100030|^#|python|go|1"));
}

TEST(TextCompareCacheKeyTest, EveryInputChangesTheKey) {
    const QStringList left{QStringLiteral("one"), QStringLiteral("two")};
    const QStringList right{QStringLiteral("one"), QStringLiteral("three")};
    const QString base = diffResultCacheKey(left, right, DiffOptions::defaults(), {}, {});
    // Spells out the layout: both hashes, the options key, then the two encoding overrides, where
    // a missing one is written as auto.
    EXPECT_EQ(base, contentHash(left) + u'_' + contentHash(right) +
                        QStringLiteral("_000021||||0_auto_auto"));
    // Equal inputs built anew give the very same key.
    EXPECT_EQ(diffResultCacheKey(QStringList(left), QStringList(right),
                                 DiffOptions::defaults().copyWith({}), std::nullopt, std::nullopt),
              base);

    const struct {
        const char* name;
        QString key;
    } others[] = {
        {"left text", diffResultCacheKey({QStringLiteral("one")}, right, {}, {}, {})},
        {"right text", diffResultCacheKey(left, {QStringLiteral("one")}, {}, {}, {})},
        {"sides swapped", diffResultCacheKey(right, left, {}, {}, {})},
        {"ignore case",
         diffResultCacheKey(left, right, with([](auto& c) { c.ignoreCase = true; }), {}, {})},
        {"line endings",
         diffResultCacheKey(left, right, with([](auto& c) { c.ignoreLineEndings = true; }), {},
                            {})},
        {"trailing blanks",
         diffResultCacheKey(left, right, with([](auto& c) { c.ignoreTrailingWhitespace = true; }),
                            {}, {})},
        {"all blanks",
         diffResultCacheKey(left, right, with([](auto& c) { c.ignoreAllWhitespace = true; }), {},
                            {})},
        {"algorithm",
         diffResultCacheKey(left, right,
                            with([](auto& c) { c.diffAlgorithm = DiffAlgorithm::myers; }), {}, {})},
        {"moves",
         diffResultCacheKey(left, right, with([](auto& c) { c.detectMoves = false; }), {}, {})},
        {"anchor", diffResultCacheKey(left, right, with([](auto& c) {
                                          c.anchors = QList<LineAnchor>{{1, 1}};
                                      }),
                                      {}, {})},
        {"patterns",
         diffResultCacheKey(left, right,
                            with([](auto& c) { c.ignorePatterns = QStringLiteral("x"); }), {}, {})},
        {"language",
         diffResultCacheKey(left, right, with([](auto& c) { c.language = QStringLiteral("go"); }),
                            {}, {})},
        {"right language",
         diffResultCacheKey(left, right,
                            with([](auto& c) { c.rightLanguage = QStringLiteral("go"); }), {}, {})},
        {"headers filter",
         diffResultCacheKey(left, right, with([](auto& c) { c.filterHeadersFooters = true; }), {},
                            {})},
        {"left override", diffResultCacheKey(left, right, {}, QStringLiteral("Latin-1"), {})},
        {"right override", diffResultCacheKey(left, right, {}, {}, QStringLiteral("UTF-16 LE"))},
    };
    // The set starts with the base key and grows, so each key is also compared with the earlier
    // ones. That catches inputs that would collide only with each other, such as the same language
    // given for the left or for the right.
    QSet<QString> seen{base};
    for (const auto& other : others) {
        EXPECT_FALSE(seen.contains(other.key)) << other.name << ": " << other.key.toStdString();
        seen.insert(other.key);
    }
}

TEST(TextCompareSideTest, ReadsBufferOverrideOrFile) {
    kestrany::testing::TempDir dir;
    const QString file = dir.write(QStringLiteral("a.txt"), "caf\xc3\xa9\r\nx\r\n");
    // These labels differ from what the file would give, so the checks below show whether a label
    // was detected or carried over.
    const QString prevEnc = QStringLiteral("UTF-16 BE");
    const QString prevEnd = QStringLiteral("CR");

    const auto detected = readComparedSide(file, {}, {}, false, prevEnc, prevEnd);
    ASSERT_TRUE(detected);
    // Lines are split at \n alone: the \r stays at the end of its line, and the final newline
    // leaves an empty last line. The false marks text read from disk.
    EXPECT_EQ(*detected,
              (ComparedSideText{{QStringLiteral("caf\u00e9\r"), QStringLiteral("x\r"), QString()},
                                QStringLiteral("UTF-8"),
                                QStringLiteral("CRLF"),
                                false}));

    // The override decodes the file anew and labels it; the line ending stays.
    const auto latin =
        readComparedSide(file, {}, QStringLiteral("Latin-1"), false, prevEnc, prevEnd);
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->lines.first(), QStringLiteral("caf\u00c3\u00a9\r"));
    EXPECT_EQ(latin->encoding, QStringLiteral("Latin-1"));
    EXPECT_EQ(latin->lineEnding, prevEnd);

    // A buffer wins over the file and keeps the previous labels.
    const QStringList edited{QStringLiteral("edited")};
    // Latin-1 is passed here too, yet the label stays UTF-16 BE: the override concerns the
    // decoding of file bytes, and a buffer is already text.
    EXPECT_EQ(readComparedSide(file, edited, QStringLiteral("Latin-1"), false, prevEnc, prevEnd),
              (ComparedSideText{edited, prevEnc, prevEnd, true}));
    // The clipboard without a buffer is no lines, not a failure.
    EXPECT_EQ(readComparedSide(clipboardSidePath(), {}, {}, false, {}, {}),
              (ComparedSideText{{}, {}, {}, true}));

    // A missing file gives no value by either route, with the encoding detected or with one
    // forced.
    EXPECT_FALSE(
        readComparedSide(dir.filePath(QStringLiteral("missing.txt")), {}, {}, false, {}, {}));
    EXPECT_FALSE(readComparedSide(dir.filePath(QStringLiteral("missing.txt")), {},
                                  QStringLiteral("UTF-8"), false, {}, {}));
}

TEST(TextCompareSideTest, CacheOnlyForTwoFilesReadFromDisk) {
    const ComparedSideText disk{{}, {}, {}, false};
    const ComparedSideText buffer{{}, {}, {}, true};
    const QString a = QStringLiteral("/tmp/a.txt");
    EXPECT_TRUE(mayUseResultCache(a, disk, a, disk));
    EXPECT_FALSE(mayUseResultCache(a, buffer, a, disk));
    EXPECT_FALSE(mayUseResultCache(a, disk, a, buffer));
    // The path counts apart from the flag: the clipboard is refused even when its text is marked
    // as read from disk.
    EXPECT_FALSE(mayUseResultCache(clipboardSidePath(), disk, a, disk));
    EXPECT_FALSE(mayUseResultCache(a, disk, clipboardSidePath(), disk));
}

TEST(TextCompareSideTest, ChoosesSemanticLanguages) {
    const DiffOptions semantic = with([](auto& c) { c.diffAlgorithm = DiffAlgorithm::semantic; });
    const QString py = QStringLiteral("python");
    const QString ts = QStringLiteral("typescript");
    const std::optional<QString> none;
    // left and right are the detected languages, the remaining fields what must come out. The
    // right language is set only when it differs from the left: python twice gives python and
    // none. If only the right side has a supported language, that language moves to the first
    // slot, so typescript on the right ends up in language.
    const struct {
        const char* name;
        std::optional<QString> left, right;
        DiffAlgorithm algorithm;
        std::optional<QString> language, rightLanguage;
    } cases[] = {
        {"two text files fall back to histogram", none, none, DiffAlgorithm::histogram, none, none},
        {"a language without a semantic front end", QStringLiteral("markdown"), none,
         DiffAlgorithm::histogram, none, none},
        {"python against typescript", py, ts, DiffAlgorithm::semantic, py, ts},
        {"two python files", py, py, DiffAlgorithm::semantic, py, none},
        {"only the right side has one", none, ts, DiffAlgorithm::semantic, ts, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DiffOptions chosen = chooseDiffLanguages(semantic, c.left, c.right);
        EXPECT_EQ(chosen.diffAlgorithm, c.algorithm);
        EXPECT_EQ(chosen.language, c.language);
        EXPECT_EQ(chosen.rightLanguage, c.rightLanguage);
    }
    // Other algorithms are left alone.
    EXPECT_EQ(chooseDiffLanguages(DiffOptions::defaults(), py, ts), DiffOptions::defaults());
}

// --- Running --------------------------------------------------------------------

DiffRows markerRows(const QString& marker) {
    // The same marker stands on both sides of the single row; comparing with it tells which
    // function, or which language's run, made the rows.
    DiffLine row;
    row.leftLine = row.rightLine = 1;
    row.leftContent = row.rightContent = marker;
    return {row};
}

TEST(TextDiffRunTest, SemanticWhenItAppliesElseHistogramLineDiff) {
    const QStringList left{QStringLiteral("a"), QStringLiteral("b")};
    const QStringList right{QStringLiteral("a"), QStringLiteral("c")};
    const DiffOptions semanticPy = with([](auto& c) {
        c.diffAlgorithm = DiffAlgorithm::semantic;
        c.language = QStringLiteral("python");
    });
    QString seenRightLanguage;
    // Starts at an algorithm the request does not use, so the check below fails if the function
    // was not called.
    DiffAlgorithm seenAlgorithm = DiffAlgorithm::myers;
    const SemanticDiffFunction semantic = [&](const QStringList&, const QStringList&,
                                              const QString&, const QString& rightLanguage,
                                              const DiffOptions& o) {
        seenRightLanguage = rightLanguage;
        seenAlgorithm = o.diffAlgorithm;
        return std::optional<DiffRows>(markerRows(QStringLiteral("semantic")));
    };
    // This path needs the semantic algorithm, a supported language and a function that returns
    // rows; each fallback case below breaks one of these.
    const TextDiffResult viaSemantic = runTextDiff({left, right, semanticPy}, semantic);
    ASSERT_TRUE(viaSemantic.rows);
    EXPECT_TRUE(viaSemantic.semantic);
    EXPECT_EQ(*viaSemantic.rows, markerRows(QStringLiteral("semantic")));
    EXPECT_EQ(seenRightLanguage, QStringLiteral("python")); // no right language: the left one
    EXPECT_EQ(seenAlgorithm, DiffAlgorithm::semantic);

    const DiffOptions histogram = with([](auto& c) {
        c.diffAlgorithm = DiffAlgorithm::histogram;
        c.language = QStringLiteral("python");
    });
    // The yardstick for the fallbacks: a request that asked for semantic and could not have it
    // must give the same rows as a histogram request.
    const DiffRows lineRows = computeLineDiff(left, right, histogram);
    const SemanticDiffFunction nothing = [](auto&&...) { return std::optional<DiffRows>(); };
    // The exception must neither leave runTextDiff nor show up as error text, since the loop below
    // expects plain line rows and an empty errorText.
    const SemanticDiffFunction throws = [](auto&&...) -> std::optional<DiffRows> {
        throw std::runtime_error("parse failure");
    };
    const struct {
        const char* name;
        DiffOptions options;
        SemanticDiffFunction semantic;
    } fallbacks[] = {
        {"no semantic function yet", semanticPy, {}},
        {"a side does not parse", semanticPy, nothing},
        {"the semantic diff fails", semanticPy, throws},
        {"not a semantic language", with([](auto& c) {
             c.diffAlgorithm = DiffAlgorithm::semantic;
             c.language = QStringLiteral("markdown");
         }),
         semantic},
        {"another algorithm", histogram, semantic},
    };
    for (const auto& c : fallbacks) {
        SCOPED_TRACE(c.name);
        const TextDiffResult result = runTextDiff({left, right, c.options}, c.semantic);
        ASSERT_TRUE(result.rows);
        EXPECT_FALSE(result.semantic);
        EXPECT_TRUE(result.errorText.isEmpty());
        // The last two cases pass the working function, whose marker row would show up here if it
        // were called for them.
        EXPECT_EQ(*result.rows, lineRows);
    }
}

// Runs the event loop until pred holds or the time is up.
bool waitFor(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    // Sleeping would not do, because results arrive through this thread's event loop. The
    // predicate is tried once more after the loop, for a change made by the last pass.
    while (!pred() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// Blocks the semantic diff of one marker language until released.
struct GatedSemantic {
    // Starts with no permits, so acquire blocks until a test calls release; one permit lets one
    // blocked run through.
    QSemaphore gate;
    // Atomic because pool threads write it while the test reads it. It is raised after the gate,
    // so it counts runs that finished, whether or not their result was delivered.
    std::atomic<int> done{0};
    SemanticDiffFunction function() {
        // The lambda captures this, so the object has to outlive the runs that use the function.
        return [this](const QStringList&, const QStringList&, const QString& language,
                      const QString&, const DiffOptions&) {
            // Other languages pass straight through, which lets a test start a slow run and have a
            // later one overtake it.
            if (language == QStringLiteral("go"))
                gate.acquire();
            ++done;
            return std::optional<DiffRows>(markerRows(language));
        };
    }
};

// The language decides whether the run blocks and returns as the marker in the rows. It must be
// one with semantic support, or the line diff would run and the gated function would not be
// called.
TextDiffRequest semanticRequest(const QString& language) {
    return {{QStringLiteral("x")}, {QStringLiteral("y")}, with([&](auto& c) {
                c.diffAlgorithm = DiffAlgorithm::semantic;
                c.language = language;
            })};
}

class TextDiffRunnerTest : public ::testing::Test {
  protected:
    // A blocked run occupies a thread; with a single one the later run would queue behind it and
    // the overtaking test would time out.
    void SetUp() override { pool.setMaxThreadCount(4); }
    void TearDown() override {
        // Spare permits free runs still at the gate when an ASSERT ended the test early; without
        // them waitForDone would hang.
        gated.gate.release(10);
        pool.waitForDone();
    }
    void settle() {
        // The order matters: once the workers have ended, their results are posted and can be
        // delivered. The other way round, a late result would be missed and a check that nothing
        // arrived could pass too soon.
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QThreadPool pool;
    // Declared after pool and so destroyed before it. No run may be left by then, which the wait
    // in TearDown sees to.
    GatedSemantic gated;
};

TEST_F(TextDiffRunnerTest, AStaleResultNeverReplacesNewerRows) {
    TextDiffRunner runner(gated.function(), &pool);
    std::vector<TextDiffResult> shown;
    QObject::connect(&runner, &TextDiffRunner::finished,
                     [&](const TextDiffResult& result) { shown.push_back(result); });

    // Taking a generation makes it the current one, and a result is passed on only if its
    // generation is still current when it comes in.
    const quint64 slow = runner.nextGeneration();
    runner.start(slow, semanticRequest(QStringLiteral("go"))); // blocked
    const quint64 fast = runner.nextGeneration();
    runner.start(fast, semanticRequest(QStringLiteral("rust")));
    ASSERT_TRUE(waitFor([&] { return !shown.empty(); }));
    // Busy refers to the current generation only: the go run is still blocked at this point.
    EXPECT_FALSE(runner.isBusy());

    gated.gate.release(); // the old run finishes last
    settle();
    // Both runs finished, so the missing second result was dropped and is not merely late.
    EXPECT_EQ(gated.done.load(), 2);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].generation, fast);
    EXPECT_EQ(*shown[0].rows, markerRows(QStringLiteral("rust")));
}

TEST_F(TextDiffRunnerTest, AGenerationTakenForACacheHitDropsTheRunningDiff) {
    TextDiffRunner runner(gated.function(), &pool);
    int shown = 0;
    QObject::connect(&runner, &TextDiffRunner::finished, [&](const TextDiffResult&) { ++shown; });
    const quint64 first = runner.nextGeneration();
    runner.start(first, semanticRequest(QStringLiteral("go")));
    EXPECT_TRUE(runner.isBusy());
    // No start follows: taking the number is enough to make the running diff stale.
    runner.nextGeneration(); // the next run was answered from the cache
    EXPECT_FALSE(runner.isBusy());
    gated.gate.release();
    settle();
    EXPECT_EQ(shown, 0);
}

TEST_F(TextDiffRunnerTest, CancelAllDropsEverythingAndTheNewestWinsOtherwise) {
    TextDiffRunner runner(gated.function(), &pool);
    std::vector<quint64> shown;
    QObject::connect(&runner, &TextDiffRunner::finished,
                     [&](const TextDiffResult& result) { shown.push_back(result.generation); });
    runner.start(runner.nextGeneration(), semanticRequest(QStringLiteral("go")));
    // Cancelled before the gate opens, so the run cannot have delivered its result first.
    runner.cancelAll();
    gated.gate.release();
    settle();
    EXPECT_TRUE(shown.empty());

    // The runner stays usable after cancelAll: a new generation becomes current and its result
    // arrives.
    const quint64 g = runner.nextGeneration();
    runner.start(g, semanticRequest(QStringLiteral("rust")));
    EXPECT_TRUE(runner.isCurrent(g));
    ASSERT_TRUE(waitFor([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, std::vector<quint64>{g});
}

TEST_F(TextDiffRunnerTest, NothingIsDeliveredAfterTheContextIsGone) {
    int delivered = 0;
    {
        // Destroyed at the end of this block, before the gate is opened, so the result is ready
        // only when its receiver is gone.
        QObject context;
        runTextDiffInBackground(
            &context, semanticRequest(QStringLiteral("go")), gated.function(),
            [&](TextDiffResult) { ++delivered; }, &pool);
    }
    gated.gate.release();
    settle();
    // The worker did run to its end; only the delivery was left out.
    EXPECT_EQ(gated.done.load(), 1);
    EXPECT_EQ(delivered, 0);

    // The same call with a living context, to show that the callback does run when nothing stops
    // it.
    QObject context;
    TextDiffResult got;
    runTextDiffInBackground(
        &context, semanticRequest(QStringLiteral("rust")), gated.function(),
        [&](TextDiffResult result) {
            got = std::move(result);
            ++delivered;
        },
        &pool);
    ASSERT_TRUE(waitFor([&] { return delivered == 1; }));
    ASSERT_TRUE(got.rows);
    EXPECT_EQ(*got.rows, markerRows(QStringLiteral("rust")));
}

TEST(TextCompareRunTest, AllRowsSame) {
    // No rows count as the same, and so do default-constructed ones. A single row with the status
    // moved is enough to change the answer, even with its contents untouched.
    EXPECT_TRUE(allRowsSame({}));
    DiffRows rows(2);
    EXPECT_TRUE(allRowsSame(rows));
    rows[1].status = DiffStatus::moved;
    EXPECT_FALSE(allRowsSame(rows));
}

} // namespace
