#include "headless_harness.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrany::cli {
namespace {

using kestrany::cli::testing::FakeFetcher;
using kestrany::cli::testing::RunResult;
using kestrany::testing::TempDir;

struct RemoteRun {
    TempDir temp;
    FakeFetcher fetcher;
    qint64 micros = 1700000000000000;
    QStringList seenTempFiles; // the temporary files that existed while the run compared

    RunResult run(const QStringList& args) {
        RunResult result;
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        HeadlessEnvironment env;
        env.out = &out;
        env.err = &err;
        env.fetcher = &fetcher;
        env.tempFolder = temp.path();
        env.nowMicros = [this] { return micros; };
        result.code = runHeadless(QStringList{u"--headless"_qs} + args, env);
        out.flush();
        err.flush();
        return result;
    }

    QStringList leftovers() const {
        return QDir(temp.path()).entryList({u"kestrany_*"_qs}, QDir::Files | QDir::System);
    }
};

TEST(RemoteArguments, FetchIntoPrivateTemporaryFilesThatAreRemovedAfterTheRun) {
    RemoteRun r;
    QList<QFile::Permissions> permissions;
    r.fetcher.answer = [&](const QString& what) {
        // Called before the file is written; look at the left one when the right is fetched.
        for (const QString& name : r.leftovers())
            permissions.append(QFileInfo(r.temp.filePath(name)).permissions());
        return RemoteFetchResult{
            what.endsWith(u"a.txt"_qs) ? QByteArray("one\n") : QByteArray("two\n"), {}};
    };
    const auto result = r.run({u"compare"_qs, u"https://example.org/dir/a.txt"_qs,
                               u"s3://bucket/key/b.txt"_qs, u"--exit-code"_qs});
    EXPECT_EQ(result.code, 1) << result.err.toStdString();
    EXPECT_EQ(r.fetcher.calls,
              (QStringList{u"https://example.org/dir/a.txt"_qs, u"s3://bucket/key/b.txt"_qs}));
    const QString leftTemp = r.temp.path() + u"/kestrany_1700000000000000_a.txt"_qs;
    EXPECT_TRUE(result.out.startsWith(u"--- "_qs + leftTemp + u'\n')) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(u"_b.txt\n"_qs));
    ASSERT_EQ(permissions.size(), 1);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(permissions[0] & others, QFile::Permissions());
    EXPECT_TRUE(permissions[0].testFlag(QFile::ReadOwner) &&
                permissions[0].testFlag(QFile::WriteOwner));
    EXPECT_TRUE(r.leftovers().isEmpty());
}

TEST(RemoteArguments, NamesTheTemporaryFileAfterTheRemoteName) {
    struct Case {
        const char* argument;
        const char* suffix;
    };
    const Case cases[] = {
        {"https://h/a/", "_remote"},
        {"https://h", "_remote"},
        {"alice@host:notes.txt", "_notes.txt"},
        {"scp://alice@host/srv/x.log", "_x.log"},
        {"ftp://host/in/data.csv", "_data.csv"},
        {"az://container/deep/blob.json", "_blob.json"},
        {"gs://bucket/obj", "_obj"},
        {"s3://bucket", "_remote"},
    };
    for (const Case& c : cases) {
        RemoteRun r;
        r.fetcher.answer = [](const QString&) { return RemoteFetchResult{QByteArray("x"), {}}; };
        const auto result =
            r.run({u"compare"_qs, QString::fromUtf8(c.argument), QString::fromUtf8(c.argument)});
        EXPECT_EQ(result.code, 0) << c.argument << result.err.toStdString();
        const QString firstLine = result.out.section(u'\n', 0, 0);
        EXPECT_TRUE(firstLine.endsWith(QString::fromUtf8(c.suffix)))
            << c.argument << " " << firstLine.toStdString();
    }
}

TEST(RemoteArguments, AFailedLeftFetchStopsBeforeTheRightAndEchoesNoSecrets) {
    RemoteRun r;
    r.fetcher.answer = [](const QString&) -> RemoteFetchResult {
        throw RemoteFetchException(RemoteFetchErrorKind::unauthorized, u"Authentication failed"_qs,
                                   401);
    };
    const auto result = r.run({u"compare"_qs, u"ftp://bob:hunter2@host/x.txt?token=abc"_qs,
                               u"https://example.org/b.txt"_qs});
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(r.fetcher.calls.size(), 1);
    EXPECT_EQ(result.out, QString());
    EXPECT_TRUE(result.err.startsWith(u"Error: failed to fetch "_qs));
    EXPECT_TRUE(result.err.endsWith(u": Authentication failed\n"_qs));
    EXPECT_FALSE(result.err.contains(u"hunter2"_qs)) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains(u"token=abc"_qs)) << result.err.toStdString();
    EXPECT_TRUE(r.leftovers().isEmpty());
}

TEST(RemoteArguments, ARightFailureRemovesTheLeftTemporaryFile) {
    RemoteRun r;
    r.fetcher.answer = [](const QString& what) -> RemoteFetchResult {
        if (what.contains(u"right"_qs))
            throw RemoteFetchException(RemoteFetchErrorKind::notFound, u"Not found"_qs, 404);
        return {QByteArray("left"), {}};
    };
    const auto result = r.run({u"compare"_qs, u"https://h/left.txt"_qs, u"https://h/right.txt"_qs});
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.err, u"Error: failed to fetch https://h/right.txt: Not found\n"_qs);
    EXPECT_TRUE(r.leftovers().isEmpty());
}

TEST(RemoteArguments, UnsupportedAndUnavailableRemotes) {
    RemoteRun r;
    auto result = r.run({u"compare"_qs, u"https:///nohost"_qs, u"b"_qs});
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.err,
              u"Error: only http/https, ssh/scp, cloud (s3/az/gs), and ftp/ftps remote paths "
              u"are supported in the CLI: https:///nohost\n"_qs);
    EXPECT_TRUE(r.fetcher.calls.isEmpty());

    // ssh:// is not a remote location: a local path that does not exist.
    result = r.run({u"compare"_qs, u"ssh://alice@host/x"_qs, u"b"_qs});
    EXPECT_EQ(result.err, u"Error: path not found: ssh://alice@host/x\n"_qs);

    // The program as shipped today: every fetch fails with a clear message.
    const auto shipped =
        kestrany::cli::testing::runInProcess({u"compare"_qs, u"https://h/a"_qs, u"b"_qs});
    EXPECT_EQ(shipped.code, 2);
    EXPECT_EQ(shipped.err, u"Error: failed to fetch https://h/a: "_qs +
                               QString::fromLatin1(kRemoteUnavailableMessage) + u'\n');
}

TEST(RemoteArguments, EachKindGetsItsCredential) {
    RemoteRun r;
    r.fetcher.answer = [](const QString&) { return RemoteFetchResult{QByteArray("x"), {}}; };
    r.run(
        {u"compare"_qs, u"https://h/a"_qs, u"local-missing"_qs, u"--auth-header"_qs, u"X-T: 1"_qs});
    EXPECT_EQ(r.fetcher.lastCredential,
              RemoteCredential(RawHeadersCredential{{{u"X-T"_qs, u"1"_qs}}}));
    r.run({u"compare"_qs, u"alice@host:x"_qs, u"local-missing"_qs, u"--ssh-password"_qs, u"pw"_qs});
    EXPECT_EQ(r.fetcher.lastCredential, RemoteCredential(SshPasswordCredential{u"pw"_qs}));
    r.run({u"compare"_qs, u"ftp://host/x"_qs, u"local-missing"_qs, u"--ftp-user=bob"_qs});
    EXPECT_EQ(r.fetcher.lastCredential, RemoteCredential(FtpCredential{u"bob"_qs, QString()}));
    r.run({u"compare"_qs, u"s3://b/k"_qs, u"local-missing"_qs, u"--aws-region=eu-west-1"_qs});
    EXPECT_EQ(r.fetcher.lastCredential,
              RemoteCredential(AwsDefaultChainCredential{u"eu-west-1"_qs, std::nullopt}));
    r.run({u"compare"_qs, u"gs://b/o"_qs, u"local-missing"_qs, u"--gcs-token=t"_qs});
    EXPECT_EQ(r.fetcher.lastCredential, RemoteCredential(GcsCredential{u"t"_qs}));
    r.run({u"compare"_qs, u"az://c/b"_qs, u"local-missing"_qs, u"--azure-sas=s"_qs});
    EXPECT_EQ(r.fetcher.lastCredential,
              RemoteCredential(AzureCredential{QString(), std::nullopt, u"s"_qs}));
    EXPECT_TRUE(r.leftovers().isEmpty());
}

TEST(RemoteArguments, NeverWritesThroughANameThatAlreadyExists) {
    RemoteRun r;
    r.fetcher.answer = [](const QString&) {
        return RemoteFetchResult{QByteArray("fetched\n"), {}};
    };
    // A link planted under the exact name the run will choose.
    const QString victim = r.temp.write(u"victim"_qs, "keep");
    const QString planted = r.temp.path() + u"/kestrany_1700000000000000_a.txt"_qs;
    ASSERT_EQ(
        ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()),
        0);
    const QString local = r.temp.write(u"local.txt"_qs, "fetched\n");
    const auto result = r.run({u"compare"_qs, u"https://h/a.txt"_qs, local, u"--exit-code"_qs});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    EXPECT_EQ(kestrany::testing::readAll(victim), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(planted).isSymLink()); // not ours: left alone
}

} // namespace
} // namespace kestrany::cli
