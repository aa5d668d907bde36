/*
 * Runs headless comparisons inside the test process with a fetcher built by a counting loader, and
 * checks when that loader is called. LoaderRun puts the inputs in its own temp folder, wires the
 * lazy fetcher and two string streams into a HeadlessEnvironment, and keeps the load count and the
 * requested names readable after run returns. Local sides must cause no load, a run with one or
 * two remote sides exactly one, and a failing load must end in a single error line. The load count
 * adds up over the runs of one LoaderRun, so a test that loops either expects zero throughout or
 * resets it.
 */
#include "headless_harness.h"
#include "support/temp_dir.h"

#include <QDir>
#include <gtest/gtest.h>

namespace kestrany::cli {
namespace {

using kestrany::cli::testing::FakeFetcher;
using kestrany::cli::testing::RunResult;
using kestrany::testing::TempDir;

// A run whose fetcher is made by a loader that counts its calls and hands out
// the fake fetcher, or fails when told to.
struct LoaderRun {
    TempDir temp;
    FakeFetcher* fake = nullptr; // owned by the loaded fetcher once loaded
    int loads = 0;
    bool failLoad = false;

    RunResult run(const QStringList& args) {
        std::unique_ptr<RemoteFetcher> fetcher =
            remoteFetcherLoadedOnFirstUse([this](QString& error) -> std::unique_ptr<RemoteFetcher> {
                ++loads;
                if (failLoad) {
                    error = u"cannot load the network module /opt/k/libnet.so: no such file"_qs;
                    return nullptr;
                }
                auto made = std::make_unique<FakeFetcher>();
                made->answer = [](const QString& what) {
                    return RemoteFetchResult{
                        what.endsWith(u"a.txt"_qs) ? QByteArray("one\n") : QByteArray("two\n"), {}};
                };
                // The raw pointer has to be taken before ownership moves out with the return.
                fake = made.get();
                return made;
            });
        RunResult result;
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        HeadlessEnvironment env;
        env.out = &out;
        env.err = &err;
        env.fetcher = fetcher.get();
        env.tempFolder = temp.path();
        result.code = runHeadless(QStringList{u"--headless"_qs} + args, env);
        out.flush();
        err.flush();
        // When nothing was loaded, or the load failed, fake is still null and there are no calls
        // to copy.
        if (fake)
            calls = fake->calls; // the fake dies with the fetcher
        return result;
    }

    QStringList calls;
};

TEST(RemoteFetcherLoading, ALocalRunNeverLoadsTheNetworkClients) {
    LoaderRun r;
    const QString left = r.temp.write(u"a.txt"_qs, "one\n");
    const QString right = r.temp.write(u"b.txt"_qs, "two\n");
    // A local name that looks a little like a remote one is still local.
    const QString odd = r.temp.write(u"me@example.com"_qs, "two\n");
    for (const QString& second : {right, odd}) {
        const RunResult result = r.run({u"compare"_qs, left, second, u"--exit-code"_qs});
        EXPECT_EQ(result.code, 1) << result.err.toStdString();
        EXPECT_TRUE(result.out.contains(u"+two\n"_qs)) << result.out.toStdString();
    }
    // The count is not reset between the two runs, so zero here covers both second sides.
    EXPECT_EQ(r.loads, 0);
}

TEST(RemoteFetcherLoading, RemoteSidesLoadOnceAndFetchThroughWhatWasLoaded) {
    LoaderRun r;
    const QString local = r.temp.write(u"b.txt"_qs, "two\n");
    const RunResult mixed =
        r.run({u"compare"_qs, u"https://example.org/a.txt"_qs, local, u"--exit-code"_qs});
    EXPECT_EQ(mixed.code, 1) << mixed.err.toStdString();
    EXPECT_EQ(r.loads, 1);
    EXPECT_EQ(r.calls, QStringList{u"https://example.org/a.txt"_qs});

    LoaderRun both;
    const RunResult remote =
        both.run({u"compare"_qs, u"https://example.org/a.txt"_qs, u"s3://bucket/b.txt"_qs});
    // The sides differ, but without --exit-code that still counts as success.
    EXPECT_EQ(remote.code, 0) << remote.err.toStdString();
    EXPECT_TRUE(remote.out.contains(u"+two\n"_qs)) << remote.out.toStdString();
    EXPECT_EQ(both.loads, 1);
    EXPECT_EQ(both.calls, (QStringList{u"https://example.org/a.txt"_qs, u"s3://bucket/b.txt"_qs}));
}

TEST(RemoteFetcherLoading, AFailedLoadIsOneErrorLineAndExitTwo) {
    LoaderRun r;
    r.failLoad = true;
    const QString local = r.temp.write(u"b.txt"_qs, "two\n");
    for (const QStringList& sides :
         {QStringList{local, u"https://example.org/a.txt"_qs},
          QStringList{u"https://example.org/a.txt"_qs, u"alice@host:b.txt"_qs}}) {
        // Each pass expects one load of its own, also the second, where both sides are remote and
        // the failure must not be tried again for the other side.
        r.loads = 0;
        const RunResult result = r.run(QStringList{u"compare"_qs} + sides);
        EXPECT_EQ(result.code, 2);
        EXPECT_EQ(result.out, QString());
        EXPECT_EQ(result.err,
                  u"Error: cannot load the network module /opt/k/libnet.so: no such file\n"_qs);
        EXPECT_EQ(r.loads, 1);
        // The run was given this folder for its temporaries, so a failed load must leave no such
        // file behind.
        EXPECT_EQ(QDir(r.temp.path()).entryList({u"kestrany_*"_qs}, QDir::Files), QStringList());
    }
}

} // namespace
} // namespace kestrany::cli
