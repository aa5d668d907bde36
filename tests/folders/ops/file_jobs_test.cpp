/*
 * Tests the background copy and delete jobs: entries run in order, the first failure stops the
 * job, and the callbacks come back on the thread of the object passed as page. The tests work on
 * real files in a temporary folder and let lambdas write into local variables. Those callbacks
 * arrive through the event loop, so a test that expects a result polls with waitUntil, which
 * drives the loop; simply blocking the thread would keep the result from ever coming.
 */
#include "folders/ops/file_jobs.h"

#include "ops_test_support.h"
#include "support/temp_dir.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace kestrany::testing;

TEST(CopyFilesAsync, ReportsEachFileBeforeTheEndOnTheCallersThread) {
    TempDir t;
    std::vector<CopyPair> pairs;
    for (const char* name : {"a", "b", "c"})
        pairs.push_back({t.write(u"L/"_qs + QString::fromUtf8(name), name),
                         t.filePath(u"R/"_qs + QString::fromUtf8(name))});
    QObject page;
    // Both callbacks append to this one list, so it proves their order: the path ending in L/a is
    // recorded as "a", and "done" has to follow all three names.
    QStringList events;
    std::optional<CopyJobResult> result;
    copyFilesAsync(
        pairs, false, &page,
        [&](const QString& source) {
            EXPECT_EQ(QThread::currentThread(), page.thread());
            events.append(source.section(u'/', -1));
        },
        [&](CopyJobResult done) {
            EXPECT_EQ(QThread::currentThread(), page.thread());
            events.append(u"done"_qs);
            result = done;
        });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(events, (QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"done"_qs}));
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(result->copied, 3);
    EXPECT_EQ(readAll(t.filePath(u"R/c"_qs)), "c");
}

TEST(CopyFilesAsync, StopsAtTheFirstFailure) {
    TempDir t;
    const std::vector<CopyPair> pairs = {{t.write(u"L/a"_qs, "a"), t.filePath(u"R/a"_qs)},
                                         {t.filePath(u"L/missing"_qs), t.filePath(u"R/missing"_qs)},
                                         {t.write(u"L/c"_qs, "c"), t.filePath(u"R/c"_qs)}};
    QObject page;
    std::optional<CopyJobResult> result;
    copyFilesAsync(pairs, false, &page, {}, [&](CopyJobResult done) { result = done; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->ok());
    // The count covers files copied before the failure: a succeeds, missing fails and c is not
    // tried, so 1 of 3.
    EXPECT_EQ(result->copied, 1);
    EXPECT_TRUE(exists(t.filePath(u"R/a"_qs)));
    EXPECT_FALSE(exists(t.filePath(u"R/c"_qs)));
}

TEST(CopyFilesAsync, NothingMoreIsCopiedOrReportedOnceThePageIsGone) {
    TempDir t;
    const std::vector<CopyPair> pairs = {{t.write(u"L/a"_qs, "a"), t.filePath(u"R/a"_qs)}};
    QThreadPool pool;
    // With a single thread the copy stays queued until the first task gets its permit. The page is
    // therefore surely destroyed before the copy begins; with a second thread this would be a
    // race.
    pool.setMaxThreadCount(1);
    QSemaphore gate;
    pool.start([&] { gate.acquire(); }); // the copy waits behind this
    bool called = false;
    {
        QObject page;
        copyFilesAsync(
            pairs, false, &page, [&](const QString&) { called = true; },
            [&](CopyJobResult) { called = true; }, &pool);
    }
    gate.release();
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_FALSE(exists(t.filePath(u"R/a"_qs)));
}

TEST(DeleteEntitiesAsync, DeletesInOrderAndStopsAtAFailure) {
    TempDir t;
    const QString a = t.write(u"a"_qs, "a");
    const QString changed = t.write(u"now-a-folder/x"_qs, "x");
    const QString c = t.write(u"c"_qs, "c");
    // The false says the entry was listed as a file. The second target is a folder on disk, so it
    // is refused and c behind it stays.
    const std::vector<DeleteTarget> targets = {
        {false, a}, {false, t.filePath(u"now-a-folder"_qs)}, {false, c}};
    QObject page;
    std::optional<DeleteJobResult> result;
    deleteEntitiesAsync(targets, &page, [&](DeleteJobResult done) { result = done; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->deleted, 1);
    EXPECT_FALSE(result->ok());
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(changed));
    EXPECT_TRUE(exists(c));
}

} // namespace
} // namespace kestrany
