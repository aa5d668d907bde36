// The runner with remote folder arguments: an argument that ends with "/" and
// names an S3, FTP or SFTP folder is listed through the clients' lister and
// compared as a folder; every other remote argument is still fetched as a file.

#include "cli/remote_clients.h"
#include "headless_harness.h"
#include "support/temp_dir.h"

#include <QHash>
#include <gtest/gtest.h>

namespace kestrany::cli {
namespace {

using namespace Qt::StringLiterals;
using kestrany::testing::TempDir;
using testing::FakeFetcher;
using testing::RunResult;

QString withoutTrailingSlash(QString text) {
    while (text.endsWith(u'/') && !text.endsWith(u"://"_s))
        text.chop(1);
    return text;
}

// Answers listings from a table of folder text (without its trailing "/") to
// entries or an error; a text it does not hold fails.
class FakeLister final : public RemoteLister {
  public:
    FakeLister(QString root, const QHash<QString, RemoteListResult>* folders)
        : root_(std::move(root)), folders_(folders) {}
    QString location() const override { return root_; }
    void list(const QString& pathOrLocation, QObject*,
              std::function<void(RemoteListResult)> done) override {
        const QString key = withoutTrailingSlash(pathOrLocation);
        RemoteListResult missing;
        missing.error = u"no such folder: "_s + key;
        done(folders_->value(key, missing));
    }

  private:
    QString root_;
    const QHash<QString, RemoteListResult>* folders_;
};

class FakeClients final : public RemoteClients {
  public:
    RemoteFetchResult fetchHttpFile(const HttpLocation& l, const RemoteCredential& c) override {
        return files.fetchHttpFile(l, c);
    }
    RemoteFetchResult fetchSftpFile(const SftpLocation& l, const RemoteCredential& c,
                                    KnownHostStore& k) override {
        return files.fetchSftpFile(l, c, k);
    }
    RemoteFetchResult fetchS3Object(const S3Location& l, const RemoteCredential& c) override {
        return files.fetchS3Object(l, c);
    }
    RemoteFetchResult fetchAzureBlob(const AzureBlobLocation& l,
                                     const RemoteCredential& c) override {
        return files.fetchAzureBlob(l, c);
    }
    RemoteFetchResult fetchGcsObject(const GcsLocation& l, const RemoteCredential& c) override {
        return files.fetchGcsObject(l, c);
    }
    RemoteFetchResult fetchFtpFile(const FtpLocation& l, const RemoteCredential& c) override {
        return files.fetchFtpFile(l, c);
    }
    std::shared_ptr<RemoteLister> openFolderLister(const RemoteLocation& location,
                                                   const ParsedArgs&,
                                                   std::shared_ptr<RunHostKeys> keys) override {
        QString root;
        if (const auto* s3 = std::get_if<S3Location>(&location))
            root = s3->text;
        else if (const auto* ftp = std::get_if<FtpLocation>(&location))
            root = ftp->text;
        else if (const auto* sftp = std::get_if<SftpLocation>(&location))
            root = sftp->text;
        opened.append(root);
        hostKeys.push_back(keys);
        return std::make_shared<FakeLister>(root, &folders);
    }

    FakeFetcher files;
    QHash<QString, RemoteListResult> folders;
    QStringList opened;
    std::vector<std::shared_ptr<RunHostKeys>> hostKeys;
};

DirEntry entry(const QString& folder, const QString& name, std::optional<qint64> size) {
    DirEntry e;
    e.name = name;
    e.isDirectory = !size;
    e.size = size;
    e.path = withoutTrailingSlash(folder) + u'/' + name + (size ? QString() : u"/"_s);
    return e;
}

RemoteListResult entries(std::vector<DirEntry> list) {
    RemoteListResult result;
    result.entries = std::move(list);
    return result;
}

RemoteListResult failure(const QString& message) {
    RemoteListResult result;
    result.error = message;
    return result;
}

class RemoteFolderRunner : public ::testing::Test {
  protected:
    void SetUp() override {
        local_.write(u"a.txt"_s, "123");
        local_.write(u"only-local.txt"_s, "l");
        local_.write(u"img/logo.png"_s, "png");
        const QString docs = u"s3://bucket/docs"_s;
        clients_.folders.insert(
            docs, entries({entry(docs, u"a.txt"_s, 3), entry(docs, u"img"_s, std::nullopt),
                           entry(docs, u"new.txt"_s, 9)}));
        clients_.folders.insert(docs + u"/img"_s,
                                entries({entry(docs + u"/img"_s, u"logo.png"_s, 3)}));
    }

    RunResult run(const QStringList& args) {
        return testing::runInProcess(QStringList{u"compare"_s} + args, &clients_, tmp_.path());
    }

    TempDir local_;
    TempDir tmp_;
    FakeClients clients_;
};

TEST_F(RemoteFolderRunner, ListsAnS3FolderOnEitherSideAsALocalFolderIs) {
    const QString remote = u"s3://bucket/docs/"_s;
    const RunResult right = run({local_.path(), remote, u"--exit-code"_s});
    EXPECT_EQ(right.code, 1) << right.err.toStdString();
    EXPECT_EQ(right.err, QString());
    EXPECT_EQ(right.out, u"--- "_s + local_.path() +
                             u"/\n+++ s3://bucket/docs/\n"
                             "[=] img/\n[=] img/logo.png\n[=] a.txt\n[+] new.txt\n"
                             "[-] only-local.txt\n"_s);
    // Listed, never fetched as a file.
    EXPECT_EQ(clients_.files.calls, QStringList());
    EXPECT_EQ(clients_.opened, QStringList{remote});

    const RunResult left = run({remote, local_.path(), u"--format=summary"_s});
    EXPECT_EQ(left.code, 0) << left.err.toStdString(); // no --exit-code
    EXPECT_FALSE(left.out.isEmpty());
    EXPECT_FALSE(left.out.contains(u"--- "_s)) << left.out.toStdString();
}

TEST_F(RemoteFolderRunner, IdenticalBySizeIsIdentical) {
    local_.write(u"new.txt"_s, "ninebytes");
    QFile::remove(local_.path() + u"/only-local.txt"_s);
    const RunResult r = run({u"s3://bucket/docs/"_s, local_.path(), u"--exit-code"_s});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
}

// Each root is listed as typed, password included, though the listing shows
// neither password.
TEST_F(RemoteFolderRunner, TwoRemoteFoldersEachListTheirOwnRoot) {
    const QString one = u"ftp://bob:pw1@h1/pub"_s;
    const QString two = u"ftp://bob:pw2@h2/pub"_s;
    clients_.folders.insert(one, entries({entry(one, u"a.txt"_s, 3)}));
    clients_.folders.insert(two, entries({entry(two, u"a.txt"_s, 3)}));
    const RunResult r = run({one + u'/', two + u'/', u"--exit-code"_s});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(clients_.opened, (QStringList{one + u'/', two + u'/'}));
    EXPECT_EQ(r.out, u"--- ftp://bob@h1/pub/\n+++ ftp://bob@h2/pub/\n[=] a.txt\n"_s);

    clients_.folders.insert(two, entries({entry(two, u"a.txt"_s, 4)}));
    EXPECT_EQ(run({one + u'/', two + u'/', u"--exit-code"_s}).code, 1);
}

// A root that cannot be listed is an error with nothing on standard output: a
// tree whose other side looks all new would be a wrong answer. A subfolder
// that cannot be listed is reported after the listing, as a local one is.
TEST_F(RemoteFolderRunner, AFailedListingIsAnErrorNamingNoSecret) {
    // The lister gets the location as typed, password included; no message shows it.
    clients_.folders.insert(u"ftp://bob:hunter2@host/pub"_s, failure(u"Authentication failed"_s));
    const RunResult root = run({local_.path(), u"ftp://bob:hunter2@host/pub/"_s});
    EXPECT_EQ(root.code, 2);
    EXPECT_EQ(root.out, QString());
    EXPECT_EQ(root.err.toStdString(),
              "Error: failed to list ftp://bob@host/pub/: Authentication failed\n");

    const QString pub = u"ftp://bob:hunter2@host/pub"_s;
    clients_.folders.insert(pub, entries({entry(pub, u"sub"_s, std::nullopt)}));
    clients_.folders.insert(pub + u"/sub"_s, failure(u"Permission denied"_s));
    const RunResult child = run({local_.path(), pub + u'/'});
    EXPECT_EQ(child.code, 2);
    EXPECT_TRUE(child.out.startsWith(u"--- "_s)) << child.out.toStdString();
    EXPECT_FALSE(child.out.contains(u"hunter2"_s));
    EXPECT_EQ(child.err.toStdString(),
              "Error: cannot read ftp://bob@host/pub/sub/: Permission denied\n");

    clients_.folders.insert(u"s3://bucket/docs/img"_s, failure(u"Connection reset"_s));
    const RunResult sub = run({local_.path(), u"s3://bucket/docs/"_s, u"--exit-code"_s});
    EXPECT_EQ(sub.code, 2);
    EXPECT_TRUE(sub.out.contains(u"[+] new.txt"_s)) << sub.out.toStdString();
    EXPECT_EQ(sub.err.toStdString(),
              "Error: cannot read s3://bucket/docs/img/: Connection reset\n");
}

TEST_F(RemoteFolderRunner, FolderArgumentsThatCannotBeListed) {
    const QString file = local_.path() + u"/a.txt"_s;
    struct Case {
        QStringList args;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{u"s3://bucket/docs/"_s, file},
         "Error: cannot compare the folder s3://bucket/docs/ with the file "},
        {{u"alice@host:dir/"_s, local_.path()},
         "Error: cannot list alice@host:dir/: name an SFTP folder by its absolute path\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.error;
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.error))) << r.err.toStdString();
        EXPECT_EQ(r.out, QString());
    }

    // Clients that only fetch: the folder is not fetched as a file instead.
    FakeFetcher fetchOnly;
    const RunResult r = testing::runInProcess({u"compare"_s, local_.path(), u"s3://bucket/x/"_s},
                                              &fetchOnly, tmp_.path());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.toStdString(),
              "Error: cannot list s3://bucket/x/: remote folders cannot be listed in this "
              "version\n");
    EXPECT_EQ(fetchOnly.calls, QStringList());
}

// HTTP, Azure and GCS folders have no lister: they are fetched as before, and
// a remote argument without the trailing "/" is a file.
TEST_F(RemoteFolderRunner, OtherRemoteArgumentsAreStillFetched) {
    clients_.files.answer = [](const QString&) { return RemoteFetchResult{"123", std::nullopt}; };
    const QString file = local_.path() + u"/a.txt"_s;
    for (const QString& remote : {u"https://host/dir/"_s, u"az://box/dir/"_s, u"gs://b/dir/"_s,
                                  u"s3://bucket/docs/a.txt"_s}) {
        clients_.files.calls.clear();
        const RunResult r = run({file, remote, u"--exit-code"_s});
        EXPECT_EQ(r.code, 0) << remote.toStdString() << r.err.toStdString();
        EXPECT_EQ(clients_.files.calls.size(), 1) << remote.toStdString();
    }
    EXPECT_EQ(clients_.opened, QStringList());
}

// Both SFTP folders of a run check host keys in one store, which refuses an
// unknown host unless the user accepts new host keys.
TEST_F(RemoteFolderRunner, SftpFoldersShareTheRunsHostKeyPolicy) {
    TempDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    QByteArray blob;
    const QByteArray type = "ssh-ed25519";
    for (const QByteArray& part : {type, QByteArray(32, '\x07')}) {
        const quint32 n = quint32(part.size());
        blob.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        blob.append(part);
    }
    const HostKey key = parseHostKeyBlob(blob);

    for (const bool accept : {false, true}) {
        clients_.hostKeys.clear();
        QStringList args{u"scp://alice@h1/srv/"_s, u"scp://alice@h2:2222/srv/"_s};
        if (accept)
            args.append(u"--accept-new-host-key"_s);
        run(args);
        ASSERT_EQ(clients_.hostKeys.size(), 2u);
        ASSERT_TRUE(clients_.hostKeys[0]);
        EXPECT_EQ(clients_.hostKeys[0], clients_.hostKeys[1]);
        if (accept) {
            EXPECT_NO_THROW(clients_.hostKeys[0]->check(u"h1"_s, 22, key));
        } else {
            EXPECT_THROW(clients_.hostKeys[0]->check(u"h1"_s, 22, key), SshException);
        }
    }
    qputenv("HOME", oldHome);
}

} // namespace
} // namespace kestrany::cli
