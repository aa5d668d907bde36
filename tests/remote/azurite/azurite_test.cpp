// The Azure Blob client against azurite, the Azure Storage emulator, on
// 127.0.0.1 with a data folder of its own: shared-key and SAS fetches, a
// refused key, a missing blob and the metadata a watch compares. The blobs are
// put there by the test with requests it signs itself, so the client's own
// signature is checked by the emulator, not by code that shares its mistakes.

#include "remote/cloud/azure_gcs.h"
#include "remote/dispatch/network_dispatcher.h"
#include "remote/servers/node_emulator.h"
#include "remote/servers/wait_for.h"
#include "support/temp_dir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <map>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::NodeEmulator;
using testing::TempDir;
using testing::waitForAnswer;

// The emulator's built-in development account: its name and key are published
// with the emulator and open nothing but a local test server.
const QString kAccount = u"devstoreaccount1"_s;
const QString kAccountKey =
    u"Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw=="_s;

QString azuriteScript() {
    return QStringLiteral(KESTRANY_TEST_SERVERS_DIR) +
           u"/node_modules/azurite/dist/src/blob/main.js"_s;
}

// azurite's blob service on a port of its own choosing, stopped with the test.
class LocalAzurite {
  public:
    LocalAzurite()
        : server_(azuriteScript(),
                  {azuriteScript(), u"--blobHost"_s, u"127.0.0.1"_s, u"--blobPort"_s, u"0"_s,
                   u"--location"_s, data_.path(), u"--disableTelemetry"_s},
                  QRegularExpression(u"listens on http://127\\.0\\.0\\.1:(\\d+)"_s)) {}

    bool missing() const { return server_.missing(); }
    bool started() const { return server_.started(); }
    QString output() const { return server_.output(); }
    // Path style, as the emulator serves it: the account is the first segment.
    QUrl base() const {
        return QUrl(u"http://127.0.0.1:%1/%2"_s.arg(server_.port()).arg(kAccount));
    }

  private:
    // Must stay above server_: its path is needed while server_ is constructed, and it is
    // destroyed after server_, so the folder outlives the process writing to it.
    TempDir data_;
    NodeEmulator server_;
};

// Qt takes the message before the key. Both are QByteArray, so swapping them would compile and
// yield a wrong signature.
QByteArray hmac(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// Sends one request the way the service documents shared-key signing for a
// write: the standard fields this request has, the x-ms- headers and the
// resource with its query. Returns the HTTP status.
int sendSigned(QNetworkAccessManager& manager, const QByteArray& method, QUrl uri,
               const QByteArray& body, std::map<QByteArray, QByteArray> msHeaders) {
    // The map is a copy owned by this call, so the two headers can be added to it. The time goes
    // into x-ms-date, which is why the Date line in the signed text stays blank.
    msHeaders["x-ms-date"] = rfc1123Date(QDateTime::currentDateTimeUtc()).toLatin1();
    msHeaders["x-ms-version"] = kAzureBlobVersion;
    const QByteArray contentType = body.isEmpty() ? QByteArray() : "application/octet-stream";
    // The signed text has twelve fixed lines whose positions matter: method, encoding, language,
    // length, MD5 and type here, then six more. Fields the request lacks still need their blank
    // line. An empty body has a blank length, not "0".
    QStringList parts{QString::fromLatin1(method),
                      QString(),
                      QString(),
                      body.isEmpty() ? QString() : QString::number(body.size()),
                      QString(),
                      QString::fromLatin1(contentType)};
    for (int i = 0; i < 6; ++i)
        parts.append(QString()); // Date, If-*, Range
    QString canonical;
    // The service expects these headers sorted by name, which the std::map order provides.
    for (const auto& [name, value] : msHeaders)
        canonical += QString::fromLatin1(name) + u':' + QString::fromLatin1(value) + u'\n';
    // The account appears twice with path-style addresses: once as the signing prefix and once as
    // the first segment of the path, as in /devstoreaccount1/devstoreaccount1/box.
    QString resource = u'/' + kAccount + uri.path(QUrl::FullyEncoded);
    // Parameters are signed with lower-case names, sorted, and with decoded values; creating the
    // container adds "\nrestype:container".
    std::map<QString, QString> query;
    for (const auto& [name, value] : QUrlQuery(uri).queryItems(QUrl::FullyDecoded))
        query[name.toLower()] = value;
    for (const auto& [name, value] : query)
        resource += u'\n' + name + u':' + value;
    // No separator is needed between the last two parts, since each header line in canonical
    // already ends in a newline.
    const QString toSign = parts.join(u'\n') + u'\n' + canonical + resource;
    const QByteArray signature =
        hmac(QByteArray::fromBase64(kAccountKey.toLatin1()), toSign.toUtf8()).toBase64();

    QNetworkRequest request(uri);
    // Sends exactly the headers that were signed; the emulator rebuilds the text from what it
    // receives, so a difference would be refused.
    for (const auto& [name, value] : msHeaders)
        request.setRawHeader(name, value);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader("Authorization", "SharedKey " + kAccount.toLatin1() + ':' + signature);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    testing::waitUntil([reply] { return reply->isFinished(); });
    // Without an HTTP answer the attribute is invalid and the status becomes 0, which the callers'
    // comparison with 201 rejects.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300)
        ADD_FAILURE() << method.constData() << ' ' << uri.toString().toStdString() << ": " << status
                      << ' ' << reply->readAll().constData();
    reply->deleteLater();
    return status;
}

// Appends a path that is already percent-encoded. Tolerant mode reads %20 as an encoded space;
// decoded mode would take the percent sign literally and encode it again.
QUrl under(const QUrl& base, const QString& encodedPath, const QString& query = QString()) {
    QUrl uri = base;
    uri.setPath(base.path(QUrl::FullyEncoded) + encodedPath, QUrl::TolerantMode);
    if (!query.isEmpty())
        uri.setQuery(query);
    return uri;
}

// A read-only account SAS for the blob service, signed with the account key.
QString accountSas(const QByteArray& key) {
    const QString version = u"2019-12-12"_s;
    const QString expiry = u"2099-01-01T00:00:00Z"_s;
    // The lines are account, permissions, services, resource types, start, expiry, address range,
    // protocol and version, each ended by a newline. Start, address range and protocol are blank.
    // The values must equal those in the query below, or the signature does not match.
    const QString toSign = kAccount + u"\nr\nb\nsco\n\n"_s + expiry + u"\n\n\n"_s + version + u'\n';
    const QString signature = QString::fromLatin1(hmac(key, toSign.toUtf8()).toBase64());
    // Base64 can contain "+", "/" and "=", which must be percent-encoded to survive in a query.
    return u"?sv="_s + version + u"&ss=b&srt=sco&sp=r&se="_s + expiry + u"&sig="_s +
           QString::fromLatin1(QUrl::toPercentEncoding(signature));
}

// Turns a location that does not parse and an answer that does not come into failure outcomes, so
// callers can handle each result through bytesOf() without a separate check.
RemoteFetchOutcome fetch(NetworkRemoteDispatcher& dispatcher, const QString& text,
                         const RemoteCredential& credential) {
    const auto location = parseRemoteLocation(text);
    if (!location)
        return RemoteFetchException(RemoteFetchErrorKind::unknown, u"no location"_s);
    const auto answer = waitForAnswer<RemoteFetchOutcome>([&](auto done) {
        dispatcher.dispatchFetch(*location, credential, {}, std::make_shared<CancelToken>(),
                                 nullptr, done);
    });
    if (!answer)
        return RemoteFetchException(RemoteFetchErrorKind::timeout, u"no answer"_s);
    return *answer;
}

// The text must be a location that parses, because the result is dereferenced without a check.
RemoteMetadataOutcome metadata(NetworkRemoteDispatcher& dispatcher, const QString& text,
                               const RemoteCredential& credential) {
    const auto location = parseRemoteLocation(text);
    const auto answer = waitForAnswer<RemoteMetadataOutcome>(
        [&](auto done) { dispatcher.fetchRemoteMetadata(*location, credential, {}, done); });
    if (!answer)
        return RemoteFetchException(RemoteFetchErrorKind::timeout, u"no answer"_s);
    return *answer;
}

// The bytes, or "FAILED <kind>: <message>".
std::string bytesOf(const RemoteFetchOutcome& outcome) {
    if (const auto* failure = std::get_if<RemoteFetchException>(&outcome))
        return "FAILED " + memberName(failure->kind()).toStdString() + ": " +
               failure->message().toStdString();
    return std::get<RemoteFetchResult>(outcome).bytes.toStdString();
}

// Starts a new emulator with an empty data folder for each test, then creates the container "box"
// and one blob in it. Tests can therefore overwrite the blob without affecting one another.
class AzuriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running. A missing installation is
        // skipped, while an installed emulator that fails to start is a failure.
        if (server_.missing())
            GTEST_SKIP() << "node or azurite is not installed (scripts/fetch_test_servers.sh "
                            "installs azurite into third_party/test_servers)";
        ASSERT_TRUE(server_.started()) << server_.output().toStdString();
        CloudContext context;
        context.azureBlobBase = server_.base();
        dispatcher_.setCloudContext(context);
        // The container has to exist before a blob can be put into it; 201 means it was newly
        // created.
        ASSERT_EQ(sendSigned(manager_, "PUT",
                             under(server_.base(), u"/box"_s, u"restype=container"_s), {}, {}),
                  201);
        put(u"/box/dir/a%20b.txt"_s, "azure blob\n");
    }

    // The service requires the blob type header when a blob is written. Writing to an existing
    // path replaces the blob and answers 201 as well.
    void put(const QString& encodedPath, const QByteArray& bytes) {
        ASSERT_EQ(sendSigned(manager_, "PUT", under(server_.base(), encodedPath), bytes,
                             {{"x-ms-blob-type", "BlockBlob"}}),
                  201);
    }

    static AzureCredential sharedKey(const QString& key = kAccountKey) {
        return AzureCredential{kAccount, key, std::nullopt};
    }

    // Declared first and so destroyed last: the network manager and the dispatcher are gone before
    // the emulator stops.
    LocalAzurite server_;
    QNetworkAccessManager manager_;
    NetworkRemoteDispatcher dispatcher_;
};

// Written with a plain space, while the test stores the blob as a%20b.txt; a successful fetch
// shows that the client encodes the path itself.
const QString kBlob = u"az://box/dir/a b.txt"_s;

TEST_F(AzuriteTest, SharedKeyAndSasFetch) {
    EXPECT_EQ(bytesOf(fetch(dispatcher_, kBlob, sharedKey())), "azure blob\n");
    const QString sas = accountSas(QByteArray::fromBase64(kAccountKey.toLatin1()));
    // Saved with or without its leading "?".
    for (const QString& token : {sas, sas.mid(1)})
        EXPECT_EQ(
            bytesOf(fetch(dispatcher_, kBlob, AzureCredential{kAccount, std::nullopt, token})),
            "azure blob\n");
}

TEST_F(AzuriteTest, RefusedCredentialsAndAMissingBlob) {
    // Valid Base64 of 64 bytes, so the key decodes normally and the request is refused for its
    // signature, not for a malformed key.
    const QByteArray otherKey = QByteArray(64, 'k');
    struct Case {
        const char* what;
        QString blob;
        AzureCredential credential;
        std::string expected;
    };
    // The refused credentials must all give the same kind and message, while a valid key with an
    // absent blob must be told apart as notFound.
    const std::vector<Case> cases = {
        {"another account key", kBlob, sharedKey(QString::fromLatin1(otherKey.toBase64())),
         "FAILED unauthorized: Authentication failed"},
        {"a SAS signed with another key", kBlob,
         AzureCredential{kAccount, std::nullopt, accountSas(otherKey)},
         "FAILED unauthorized: Authentication failed"},
        // A private container asks for a credential.
        {"no credential on a private container", kBlob,
         AzureCredential{kAccount, std::nullopt, std::nullopt},
         "FAILED unauthorized: Authentication failed"},
        {"a missing blob", u"az://box/dir/none.txt"_s, sharedKey(), "FAILED notFound: Not found"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(fetch(dispatcher_, c.blob, c.credential)), c.expected) << c.what;
}

// HEAD gives what a watch compares; a blob written again has a new etag.
TEST_F(AzuriteTest, MetadataFollowsTheBlob) {
    const RemoteMetadataOutcome first = metadata(dispatcher_, kBlob, sharedKey());
    ASSERT_TRUE(std::holds_alternative<RemoteMetadata>(first))
        << std::get<RemoteFetchException>(first).message().toStdString();
    const RemoteMetadata before = std::get<RemoteMetadata>(first);
    // "azure blob\n" is 11 bytes, counting the newline; the longer text written below is 23.
    EXPECT_EQ(before.size, qint64(11));
    ASSERT_TRUE(before.etag);
    EXPECT_FALSE(before.etag->isEmpty());
    EXPECT_TRUE(before.lastModified);

    put(u"/box/dir/a%20b.txt"_s, "azure blob, longer now\n");
    const RemoteMetadataOutcome second = metadata(dispatcher_, kBlob, sharedKey());
    ASSERT_TRUE(std::holds_alternative<RemoteMetadata>(second));
    const RemoteMetadata after = std::get<RemoteMetadata>(second);
    // Size alone would miss a rewrite of equal length, so the etag is checked on its own as well
    // as through metadataChanged.
    EXPECT_NE(after.etag, before.etag);
    EXPECT_EQ(after.size, qint64(23));
    EXPECT_TRUE(metadataChanged(after, before));
    EXPECT_EQ(bytesOf(fetch(dispatcher_, kBlob, sharedKey())), "azure blob, longer now\n");
}

} // namespace
} // namespace kestrany
