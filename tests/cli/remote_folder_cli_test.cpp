// A local folder against an S3 folder on the local stand-in, through the
// command line's folder comparison: names and sizes, a subfolder listed through
// the lister, and a listing that fails reported as a problem.

#include "cli/folder_compare.h"
#include "cli/headless_credentials.h"
#include "cli/headless_options.h"
#include "cli/remote_listers.h"
#include "remote/cloud/local_cloud_server.h"
#include "remote/cloud/s3_client.h"
#include "support/temp_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QThread>
#include <gtest/gtest.h>

namespace kestrany::cli {
namespace {

using namespace Qt::StringLiterals;
using kestrany::testing::LocalCloudServer;
using kestrany::testing::TempDir;

struct Outcome {
    bool identical = false;
    QString output;
    std::vector<FolderProblem> problems;
};

Outcome compare(const QString& left, const QString& right, const RemoteFolderSides& sides) {
    Outcome run;
    QTextStream out(&run.output);
    run.identical =
        compareFoldersHeadless(left, right, u"json"_s, out, &run.problems, nullptr, sides);
    out.flush();
    return run;
}

// path → status of the JSON listing.
QMap<QString, QString> statuses(const QString& json) {
    QMap<QString, QString> out;
    for (const QJsonValue& row : QJsonDocument::fromJson(json.toUtf8()).array())
        out.insert(row[u"path"_s].toString(), row[u"status"_s].toString());
    return out;
}

std::shared_ptr<RemoteLister> s3Lister(const QString& location, const RemoteCredential& key) {
    const auto parsed = parseRemoteLocation(location);
    if (!parsed || !std::holds_alternative<S3Location>(*parsed))
        return nullptr;
    return std::make_shared<S3Lister>(std::get<S3Location>(*parsed), key);
}

// Threads of this process that Qt's network managers run, by their names.
int networkManagerThreads() {
    int count = 0;
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + u"/comm"_s));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccess"))
            ++count;
    }
    return count;
}

class RemoteFolderCompare : public ::testing::Test {
  protected:
    void SetUp() override {
        remote_.write(u"bucket/docs/same.txt"_s, "12345");
        remote_.write(u"bucket/docs/grown.txt"_s, "abcdef");
        remote_.write(u"bucket/docs/img/logo.png"_s, "png");
        remote_.write(u"bucket/docs/img/only-remote.txt"_s, "r");
        local_.write(u"same.txt"_s, "54321"); // same size, other bytes: judged by size
        local_.write(u"grown.txt"_s, "abc");
        local_.write(u"img/logo.png"_s, "png");
        local_.write(u"img/only-local.txt"_s, "l");
        server_ = std::make_unique<LocalCloudServer>(u"s3"_s, remote_.path());
        ASSERT_TRUE(server_->started()) << server_->errors().toStdString();
        keys_ = AwsKeysCredential{u"AKIDTEST"_s, u"test-secret-key/EXAMPLE+"_s, QString(),
                                  std::nullopt, server_->base()};
    }

    TempDir remote_;
    TempDir local_;
    std::unique_ptr<LocalCloudServer> server_;
    RemoteCredential keys_;
};

TEST_F(RemoteFolderCompare, ListsTheRemoteTreeByNameAndSize) {
    const QString location = u"s3://bucket/docs/"_s;
    for (const bool remoteOnLeft : {false, true}) {
        RemoteFolderSides sides;
        (remoteOnLeft ? sides.left : sides.right) = s3Lister(location, keys_);
        const Outcome run = remoteOnLeft ? compare(location, local_.path(), sides)
                                         : compare(local_.path(), location, sides);
        EXPECT_FALSE(run.identical);
        EXPECT_TRUE(run.problems.empty()) << run.problems.front().reason.toStdString();
        const QString onlyRemote = remoteOnLeft ? u"removed"_s : u"added"_s;
        const QString onlyLocal = remoteOnLeft ? u"added"_s : u"removed"_s;
        const QMap<QString, QString> expected{{u"img"_s, u"modified"_s},
                                              {u"img/logo.png"_s, u"same"_s},
                                              {u"img/only-local.txt"_s, onlyLocal},
                                              {u"img/only-remote.txt"_s, onlyRemote},
                                              {u"grown.txt"_s, u"modified"_s},
                                              {u"same.txt"_s, u"same"_s}};
        EXPECT_EQ(statuses(run.output), expected) << run.output.toStdString();
    }
    // The listings ran on pool threads: none of their network managers (and
    // the threads those run) may outlive the comparison, or they would still
    // run while the program's statics are destroyed at exit.
    const QDeadlineTimer deadline(5000);
    while (networkManagerThreads() > 0 && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(networkManagerThreads(), 0);
}

TEST_F(RemoteFolderCompare, AFailedListingIsAProblemNotAnEmptyFolder) {
    const QString location = u"s3://bucket/docs/"_s;
    const AwsKeysCredential wrong{u"AKIDTEST"_s, u"not-the-secret"_s, QString(), std::nullopt,
                                  server_->base()};
    RemoteFolderSides sides;
    sides.right = s3Lister(location, wrong);
    const Outcome run = compare(local_.path(), location, sides);
    EXPECT_FALSE(run.identical);
    ASSERT_FALSE(run.problems.empty()) << run.output.toStdString();
    EXPECT_EQ(run.problems.front().path, location);
}

// Two folders of one bucket, one named as the start of the other: each side
// is listed through its own lister, never both through the first.
TEST_F(RemoteFolderCompare, TwoFoldersOfOneKindListThroughTheirOwnListers) {
    // The right folder is on another server: only its own lister finds it.
    TempDir otherRemote;
    otherRemote.write(u"bucket/docs2/same.txt"_s, "xxxxx");
    otherRemote.write(u"bucket/docs2/img/new.txt"_s, "n");
    LocalCloudServer other(u"s3"_s, otherRemote.path());
    ASSERT_TRUE(other.started()) << other.errors().toStdString();
    const QString left = u"s3://bucket/docs/"_s;
    const QString right = u"s3://bucket/docs2/"_s;
    RemoteFolderSides sides;
    sides.left = s3Lister(left, keys_);
    sides.right = s3Lister(right, AwsKeysCredential{u"AKIDTEST"_s, u"test-secret-key/EXAMPLE+"_s,
                                                    QString(), std::nullopt, other.base()});
    const Outcome run = compare(left, right, sides);
    EXPECT_TRUE(run.problems.empty());
    const QMap<QString, QString> expected{
        {u"img"_s, u"modified"_s},      {u"img/logo.png"_s, u"removed"_s},
        {u"img/new.txt"_s, u"added"_s}, {u"img/only-remote.txt"_s, u"removed"_s},
        {u"grown.txt"_s, u"removed"_s}, {u"same.txt"_s, u"same"_s}};
    EXPECT_EQ(statuses(run.output), expected) << run.output.toStdString();
}

TEST_F(RemoteFolderCompare, IdenticalTreesAreIdentical) {
    TempDir copy;
    copy.write(u"same.txt"_s, "xxxxx");
    copy.write(u"grown.txt"_s, "uvwxyz");
    copy.write(u"img/logo.png"_s, "abc");
    copy.write(u"img/only-remote.txt"_s, "q");
    RemoteFolderSides sides;
    sides.left = s3Lister(u"s3://bucket/docs"_s, keys_);
    const Outcome run = compare(u"s3://bucket/docs"_s, copy.path(), sides);
    EXPECT_TRUE(run.problems.empty());
    EXPECT_TRUE(run.identical) << run.output.toStdString();
}

// The command line's options open the lister: its keys and endpoint sign the
// listing; an HTTP folder cannot be listed.
TEST_F(RemoteFolderCompare, OpensTheListerFromTheCommandLineOptions) {
    const QString location = u"s3://bucket/docs/"_s;
    EXPECT_TRUE(isRemoteFolderArgument(location));
    EXPECT_FALSE(isRemoteFolderArgument(u"s3://bucket/docs/same.txt"_s));
    const ParsedArgs args = buildHeadlessArgParser().parse(
        {u"--aws-access-key=AKIDTEST"_s, u"--aws-secret-key=test-secret-key/EXAMPLE+"_s,
         u"--aws-endpoint="_s + server_->base()});
    RemoteFolderSides sides;
    sides.right = remoteListerFromArgs(*parseRemoteLocation(location), args);
    ASSERT_TRUE(sides.right);
    const Outcome run = compare(local_.path(), location, sides);
    EXPECT_TRUE(run.problems.empty());
    EXPECT_EQ(statuses(run.output).value(u"img/only-remote.txt"_s), u"added"_s)
        << run.output.toStdString();
    EXPECT_FALSE(remoteListerFromArgs(*parseRemoteLocation(u"https://host/dir/"_s), args));
}

} // namespace
} // namespace kestrany::cli
