// The S3 client against s3rver, an S3 emulator of its own making, on
// 127.0.0.1 with a data folder of its own: its ListObjectsV2 answers (paged at
// 1,000 keys, with folders as common prefixes), object fetches and HEAD, an
// unknown access key and a missing object. s3rver does not recompute version 4
// signatures (the Python stand-in does); it checks the key id they name.

#include "remote/cloud/s3_client.h"
#include "remote/servers/node_emulator.h"
#include "remote/servers/wait_for.h"
#include "support/temp_dir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::NodeEmulator;
using testing::TempDir;
using testing::waitForAnswer;

// Used twice by LocalS3rver: as the script handed to NodeEmulator by itself, and within the
// arguments, after the node option it has to follow.
QString s3rverScript() {
    return QStringLiteral(KESTRANY_TEST_SERVERS_DIR) + u"/node_modules/s3rver/bin/s3rver.js"_s;
}

// s3rver with the bucket "bucket" on a port of its own choosing, stopped with
// the test. Its built-in key pair is S3RVER / S3RVER.
class LocalS3rver {
  public:
    // Its continuation tokens are DES-encrypted, which OpenSSL 3 keeps in its
    // legacy provider.
    LocalS3rver()
        : server_(s3rverScript(),
                  {u"--openssl-legacy-provider"_s, s3rverScript(), u"--directory"_s, data_.path(),
                   u"--address"_s, u"127.0.0.1"_s, u"--port"_s, u"0"_s, u"--configure-bucket"_s,
                   u"bucket"_s, u"--silent"_s},
                  QRegularExpression(u"listening on 127\\.0\\.0\\.1:(\\d+)"_s)) {}

    bool missing() const { return server_.missing(); }
    bool started() const { return server_.started(); }
    QString output() const { return server_.output(); }
    // The server is started with port 0 and so picks a free one; the real number is captured from
    // its "listening on" line. The address is of use only once started() holds.
    QString base() const { return u"http://127.0.0.1:%1"_s.arg(server_.port()); }

    // Writes the objects (the emulator takes unsigned writes), several at a time.
    bool put(const std::vector<std::pair<QString, QByteArray>>& objects) {
        QNetworkAccessManager manager;
        int open = 0;
        bool ok = true;
        for (const auto& [encodedKey, bytes] : objects) {
            QUrl uri(base());
            // The keys come percent-encoded, and TolerantMode keeps it that way: "docs/a%20b.txt"
            // is stored as "docs/a b.txt". DecodedMode would take the percent sign literally and
            // encode it again.
            uri.setPath(u"/bucket/"_s + encodedKey, QUrl::TolerantMode);
            QNetworkRequest request(uri);
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArray("application/octet-stream"));
            QNetworkReply* reply = manager.put(request, bytes);
            ++open;
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &open, &ok] {
                // One failed write turns ok to false for good, so the result covers the whole
                // batch.
                ok = ok && reply->error() == QNetworkReply::NoError;
                --open;
                // The reply is still emitting finished here, so it is deleted later, from the
                // event loop, and not on the spot.
                reply->deleteLater();
            });
            // Once 32 writes are open, this waits for one to finish before the next is sent, so
            // the 1,103 objects of the paging test do not all queue up together.
            testing::waitUntil([&open] { return open < 32; });
        }
        // Up to 31 writes can still be open after the loop; their results have to be in before ok
        // is returned.
        testing::waitUntil([&open] { return open == 0; });
        return ok;
    }

  private:
    // Declared before server_ because the server's arguments use its path. Members are destroyed
    // in reverse order, so the server also goes before the folder it works on.
    TempDir data_;
    NodeEmulator server_;
};

class S3rverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A machine without node or s3rver skips the tests, while an installed server that does
        // not start fails them.
        if (server_.missing())
            GTEST_SKIP() << "node or s3rver is not installed (scripts/fetch_test_servers.sh "
                            "installs s3rver into third_party/test_servers)";
        ASSERT_TRUE(server_.started()) << server_.output().toStdString();
    }

    // Only the key id can be varied; the secret stays the same, so a refusal can be put down to
    // the id alone.
    AwsKeysCredential keys(const QString& keyId = u"S3RVER"_s) const {
        return AwsKeysCredential{keyId, u"S3RVER"_s, QString(), std::nullopt, server_.base()};
    }

    // For addresses known to parse as S3 ones: the result is unwrapped without a check.
    S3Location location(const QString& text) const {
        return std::get<S3Location>(*parseRemoteLocation(text));
    }

    LocalS3rver server_;
};

// Puts success and failure into one string, so a single EXPECT_EQ covers either case and prints
// the actual error when it does not match.
std::string textOf(const RemoteFetchOutcome& outcome) {
    if (const auto* failure = std::get_if<RemoteFetchException>(&outcome))
        return "FAILED " + memberName(failure->kind()).toStdString() + ": " +
               failure->message().toStdString();
    return std::get<RemoteFetchResult>(outcome).bytes.toStdString();
}

TEST_F(S3rverTest, FetchesHeadsAndRefusals) {
    ASSERT_TRUE(server_.put({{u"docs/a%20b.txt"_s, "spaced key\n"}}));
    // Waits for the callback of one fetch and returns its text. A callback that does not come
    // gives "no answer", which matches none of the expected strings.
    const auto fetch = [&](const QString& text, const RemoteCredential& credential) {
        const auto answer = waitForAnswer<RemoteFetchOutcome>([&](auto done) {
            fetchS3Object(location(text), credential, nullptr, std::make_shared<CancelToken>(),
                          done);
        });
        return answer ? textOf(*answer) : std::string("no answer");
    };
    EXPECT_EQ(fetch(u"s3://bucket/docs/a b.txt"_s, keys()), "spaced key\n");
    // The object is the one just fetched with success, so the refusal comes from the key id and
    // not from the address.
    EXPECT_EQ(fetch(u"s3://bucket/docs/a b.txt"_s, keys(u"NOBODY"_s)),
              "FAILED unauthorized: Authentication failed");
    EXPECT_EQ(fetch(u"s3://bucket/docs/none.txt"_s, keys()), "FAILED notFound: Not found");

    const auto head = waitForAnswer<RemoteMetadataOutcome>([&](auto done) {
        s3ObjectMetadata(location(u"s3://bucket/docs/a b.txt"_s), keys(), done);
    });
    ASSERT_TRUE(head && std::holds_alternative<RemoteMetadata>(*head));
    const RemoteMetadata metadata = std::get<RemoteMetadata>(*head);
    // "spaced key" and its newline make 11 bytes.
    EXPECT_EQ(metadata.size, qint64(11));
    ASSERT_TRUE(metadata.etag);
    EXPECT_FALSE(metadata.etag->isEmpty());
}

// More keys than one answer holds: every page is read, folders come once.
TEST_F(S3rverTest, ListsEveryPageOfAFolder) {
    std::vector<std::pair<QString, QByteArray>> objects;
    // The numbers are padded to four digits, so the keys sort as they count, f0000.txt to
    // f1099.txt. Sizes cycle through 0 to 6 bytes, which puts empty objects in the listing too.
    for (int i = 0; i < 1100; ++i)
        objects.emplace_back(u"docs/f%1.txt"_s.arg(i, 4, 10, QLatin1Char('0')),
                             QByteArray(i % 7, 'x'));
    // Two keys lie below subfolders and must show up as the folders "sub" and "sub two", the
    // second with its space decoded. The third lies outside docs/ and must not show up.
    objects.emplace_back(u"docs/sub/deep.txt"_s, "deep");
    objects.emplace_back(u"docs/sub%20two/x.txt"_s, "x");
    objects.emplace_back(u"outside.txt"_s, "not in the folder");
    ASSERT_TRUE(server_.put(objects));

    const auto answer = waitForAnswer<S3ListOutcome>(
        [&](auto done) { listS3Objects(location(u"s3://bucket/docs/"_s), keys(), done); });
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<std::vector<RemoteDirEntry>>(*answer))
        << std::get<RemoteFetchException>(*answer).message().toStdString();
    const auto& entries = std::get<std::vector<RemoteDirEntry>>(*answer);
    // 1,100 files and two folders. Reading just the first page would give at most 1,000 entries.
    ASSERT_EQ(entries.size(), 1102u);
    std::vector<QString> folders;
    int files = 0;
    for (const RemoteDirEntry& e : entries) {
        if (e.isDirectory) {
            folders.push_back(e.name);
        } else {
            ++files;
            // Catches a stray outside.txt, or a name that still carries its "docs/" prefix.
            EXPECT_TRUE(e.name.startsWith(u'f')) << e.name.toStdString();
        }
    }
    // Sorted first, so the test does not depend on the order in which the lister returns folders.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<QString>{u"sub"_s, u"sub two"_s}));
    EXPECT_EQ(files, 1100);
    // f1099.txt is the 1,100th key in order, so it can only come from the second page.
    const auto last = std::find_if(entries.begin(), entries.end(), [](const RemoteDirEntry& e) {
        return e.name == u"f1099.txt"_s;
    });
    ASSERT_NE(last, entries.end());
    // 1099 is 7 times 157, so this object is empty and its size must be given as 0.
    EXPECT_EQ(last->size, qint64(1099 % 7));
    EXPECT_TRUE(last->modified);
}

} // namespace
} // namespace kestrany
