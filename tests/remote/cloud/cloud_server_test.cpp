// The cloud sources against the local object-store stand-in, which recomputes
// every signature from the request it received: fetches, metadata, wrong keys,
// public access, listing pages, the S3 lister and a folder level compared with it.

#include "folders/level_compare.h"
#include "remote/cloud/azure_gcs.h"
#include "remote/cloud/local_cloud_server.h"
#include "remote/cloud/s3_client.h"
#include "remote/dispatch/network_dispatcher.h"
#include "remote/servers/wait_for.h"
#include "support/temp_dir.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::LocalCloudServer;
using testing::TempDir;
using testing::waitForAnswer;

const QString kKeyId = QStringLiteral("AKIDTEST");
// The slash and the plus are kept in the secret on purpose of the check: a step that escaped or
// trimmed it before signing would give another signature, and the server would refuse the request.
const QString kSecret = QStringLiteral("test-secret-key/EXAMPLE+");

// Runs one fetch through the dispatcher and blocks until its callback answers. A text that does
// not parse and a wait that ends without an answer both come back as failures, because a helper
// that returns a value cannot use the ASSERT macros. The caller's own comparison then reports
// them.
RemoteFetchOutcome fetchWith(NetworkRemoteDispatcher& dispatcher, const QString& text,
                             const RemoteCredential& credential) {
    const auto location = parseRemoteLocation(text);
    if (!location)
        return RemoteFetchException(RemoteFetchErrorKind::unknown, QStringLiteral("no location"));
    // Capturing by reference is enough here, since the location and the credential are locals or
    // parameters of this call and the wait happens inside it.
    const auto answer = waitForAnswer<RemoteFetchOutcome>([&](auto done) {
        dispatcher.dispatchFetch(*location, credential, {}, std::make_shared<CancelToken>(),
                                 nullptr, done);
    });
    if (!answer)
        return RemoteFetchException(RemoteFetchErrorKind::timeout, QStringLiteral("no answer"));
    return *answer;
}

// Folds both outcomes into one byte string so that a test can compare in a single EXPECT_EQ. A
// failed fetch then shows its message in the mismatch, such as "FAILED: no answer" against
// "alpha\n", instead of throwing from std::get.
QByteArray bytesOf(const RemoteFetchOutcome& outcome) {
    if (const auto* failure = std::get_if<RemoteFetchException>(&outcome))
        return "FAILED: " + failure->message().toUtf8();
    return std::get<RemoteFetchResult>(outcome).bytes;
}

// Asks the server for its request counters over a plain connection, outside the dispatcher and
// without credentials. The body is read after the wait for the reply to finish, and the reply is
// deleted while its manager still exists.
QString statsOf(const LocalCloudServer& server) {
    QNetworkAccessManager manager;
    QNetworkReply* reply =
        manager.get(QNetworkRequest(QUrl(server.base() + QStringLiteral("/_stats"))));
    testing::waitUntil([reply] { return reply->isFinished(); });
    const QString text = QString::fromUtf8(reply->readAll()).trimmed();
    delete reply;
    return text;
}

// Each test gets its own folder, server and dispatcher, so the request counts read by statsOf
// start afresh and files added by one test are not seen by the next.
class S3ServerTest : public ::testing::Test {
  protected:
    // The sizes matter to later tests: "alpha\n" is 6 bytes and "top\n" is 4. A server that does
    // not start fails fatally here, which keeps the test body from running against it.
    void SetUp() override {
        root_.write(QStringLiteral("bucket/docs/a.txt"), "alpha\n");
        root_.write(QStringLiteral("bucket/docs/a b.txt"), "spaced\n");
        root_.write(QStringLiteral("bucket/docs/img/logo.png"), "png");
        root_.write(QStringLiteral("bucket/top.txt"), "top\n");
        root_.write(QStringLiteral("public/p.txt"), "open\n");
        server_ = std::make_unique<LocalCloudServer>(QStringLiteral("s3"), root_.path());
        ASSERT_TRUE(server_->started()) << server_->errors().toStdString();
    }

    // Keys whose endpoint is the local server, so signed requests go there and not to AWS. Call it
    // only after SetUp, which creates the server. Another secret keeps the key id valid and spoils
    // only the signature.
    AwsKeysCredential keys(const QString& secret = kSecret) const {
        return AwsKeysCredential{kKeyId, secret, QStringLiteral("eu-central-1"), std::nullopt,
                                 server_->base()};
    }

    TempDir root_;
    // Declared after root_ so that it is destroyed first: the server stops before the folder it
    // serves goes away.
    std::unique_ptr<LocalCloudServer> server_;
    NetworkRemoteDispatcher dispatcher_;
};

TEST_F(S3ServerTest, SignedFetchesOfPlainAndSpacedKeys) {
    EXPECT_EQ(bytesOf(fetchWith(dispatcher_, QStringLiteral("s3://bucket/docs/a.txt"), keys())),
              "alpha\n");
    // The space has to be escaped the same way in the request path and in the signed text. If the
    // two differed, the server's recomputed signature would not match and the fetch would fail.
    EXPECT_EQ(bytesOf(fetchWith(dispatcher_, QStringLiteral("s3://bucket/docs/a b.txt"), keys())),
              "spaced\n");
}

TEST_F(S3ServerTest, SessionTokenFromTheEnvironmentChainIsSignedAndSent) {
    S3Context context;
    // A default-constructed environment is empty, so AWS variables set on the machine that runs
    // the tests cannot take part in the chain.
    context.environment = QProcessEnvironment();
    context.environment.insert(QStringLiteral("AWS_ACCESS_KEY_ID"), QStringLiteral("AKIDSESSION"));
    context.environment.insert(QStringLiteral("AWS_SECRET_ACCESS_KEY"),
                               QStringLiteral("session-secret"));
    context.environment.insert(QStringLiteral("AWS_SESSION_TOKEN"),
                               QStringLiteral("session-token-1"));
    const S3Location location{QStringLiteral("bucket"), QStringLiteral("top.txt"),
                              QStringLiteral("s3://bucket/top.txt")};
    const AwsDefaultChainCredential chain{QString(), server_->base()};
    // Called directly and not through fetchWith, because this is where the prepared environment
    // can be passed in.
    const auto answer = waitForAnswer<RemoteFetchOutcome>(
        [&](auto done) { fetchS3Object(location, chain, nullptr, nullptr, done, context); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(bytesOf(*answer), "top\n");
    // Without the token the server refuses the same keys.
    context.environment.remove(QStringLiteral("AWS_SESSION_TOKEN"));
    const auto refused = waitForAnswer<RemoteFetchOutcome>(
        [&](auto done) { fetchS3Object(location, chain, nullptr, nullptr, done, context); });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(std::holds_alternative<RemoteFetchException>(*refused));
}

TEST_F(S3ServerTest, WrongSecretIsUnauthorizedAndNamesNoSecret) {
    // The key id is right and only the secret differs, so the refusal comes from the signature
    // check.
    const RemoteFetchOutcome outcome =
        fetchWith(dispatcher_, QStringLiteral("s3://bucket/docs/a.txt"),
                  keys(QStringLiteral("wrong-secret")));
    const auto* failure = std::get_if<RemoteFetchException>(&outcome);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), RemoteFetchErrorKind::unauthorized);
    EXPECT_EQ(failure->statusCode(), 403);
    // Error messages can end up on screen or in logs, so the secret must not be quoted in them.
    EXPECT_FALSE(failure->message().contains(QStringLiteral("wrong-secret")));
}

TEST_F(S3ServerTest, PublicAccessSendsNoAuthorization) {
    const AwsDefaultChainCredential unusedChain{QString(), server_->base()};
    // The stand-in echoes whether the request carried an Authorization header.
    const S3Location echo{QStringLiteral("public"), QStringLiteral("echo-auth"),
                          QStringLiteral("s3://public/echo-auth")};
    // A none credential goes to AWS itself; the endpoint comes with a credential,
    // so the request is built here and sent to the stand-in unsigned.
    HttpRequest request = s3Request("GET", s3ObjectUri(echo, unusedChain), NoneCredential{},
                                    QStringLiteral("us-east-1"));
    const auto answer = waitForAnswer<RemoteFetchOutcome>(
        [&](auto done) { runHttpRequest(request, std::nullopt, nullptr, nullptr, done); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(bytesOf(*answer), "auth=none\n");
    // The counterpart with keys shows that the echo really tells the two cases apart; a fixed
    // "auth=none" would otherwise satisfy the check above.
    const auto signedAnswer =
        fetchWith(dispatcher_, QStringLiteral("s3://public/echo-auth"), keys());
    EXPECT_EQ(bytesOf(signedAnswer), "auth=present\n");
}

TEST_F(S3ServerTest, MissingObjectIsNotFoundAndMetadataComesFromHead) {
    const RemoteFetchOutcome missing =
        fetchWith(dispatcher_, QStringLiteral("s3://bucket/nope.txt"), keys());
    ASSERT_TRUE(std::holds_alternative<RemoteFetchException>(missing));
    EXPECT_EQ(std::get<RemoteFetchException>(missing).kind(), RemoteFetchErrorKind::notFound);

    const auto location = parseRemoteLocation(QStringLiteral("s3://bucket/top.txt"));
    const auto meta = waitForAnswer<RemoteMetadataOutcome>(
        [&](auto done) { dispatcher_.fetchRemoteMetadata(*location, keys(), {}, done); });
    ASSERT_TRUE(meta);
    const auto* metadata = std::get_if<RemoteMetadata>(&*meta);
    ASSERT_TRUE(metadata);
    // "top\n" is three letters and a newline, 4 bytes. The etag's value is the server's own
    // affair, so only its presence is checked.
    EXPECT_EQ(metadata->size, 4);
    EXPECT_TRUE(metadata->etag.has_value());
}

// SetUp writes no bucket of this name; the server supplies its keys itself.
TEST_F(S3ServerTest, ListingPagesThroughTwoThousandFiveHundredKeys) {
    const S3Location many{QStringLiteral("many"), QString(), QStringLiteral("s3://many")};
    const auto answer =
        waitForAnswer<S3ListOutcome>([&](auto done) { listS3Objects(many, keys(), done); });
    ASSERT_TRUE(answer);
    const auto* entries = std::get_if<std::vector<RemoteDirEntry>>(&*answer);
    // The streamed message is evaluated only when the assertion fails, so std::get runs just when
    // the answer does hold the exception.
    ASSERT_TRUE(entries) << std::get<RemoteFetchException>(*answer).message().toStdString();
    ASSERT_EQ(entries->size(), 2500u);
    // The names are padded to four digits, k0000.txt to k2499.txt, so key order equals number
    // order. Comparing by position catches a page that is lost, doubled or joined in the wrong
    // order.
    for (size_t i = 0; i < entries->size(); ++i)
        ASSERT_EQ((*entries)[i].name, QStringLiteral("k%1.txt").arg(i, 4, 10, QLatin1Char('0')));
    // S3 gives at most 1000 keys a page, so 2500 keys take three requests: 1000, 1000 and 500.
    EXPECT_EQ(statsOf(*server_), QStringLiteral("lists=3"));
}

// A continuation token that comes back unchanged would make a simple paging loop run for ever. The
// lister must notice it and answer with an error, not with the keys gathered so far.
TEST_F(S3ServerTest, AListingThatRepeatsItsTokenEnds) {
    root_.mkdir(QStringLiteral("loop"));
    const S3Location loop{QStringLiteral("loop"), QString(), QStringLiteral("s3://loop")};
    const auto answer =
        waitForAnswer<S3ListOutcome>([&](auto done) { listS3Objects(loop, keys(), done); });
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<RemoteFetchException>(*answer));
    // The first page gives the token, the second repeats it.
    EXPECT_EQ(statsOf(*server_), QStringLiteral("lists=2"));
}

TEST_F(S3ServerTest, ListerGivesChildLocationsAndSkipsTheFolderMarker) {
    // The prefix is given without a closing slash, yet the children below are those of docs/.
    S3Lister lister(S3Location{QStringLiteral("bucket"), QStringLiteral("docs"),
                               QStringLiteral("s3://bucket/docs")},
                    keys());
    EXPECT_EQ(lister.location(), QStringLiteral("s3://bucket/docs"));
    QObject context;
    // A text that is not a location makes the lister fall back to the folder it was built with, so
    // this lists docs.
    const auto listed = waitForAnswer<RemoteListResult>(
        [&](auto done) { lister.list(QStringLiteral("not a location"), &context, done); });
    ASSERT_TRUE(listed);
    ASSERT_FALSE(listed->error) << listed->error->toStdString();
    // Three entries: the img folder and two files. The marker for docs/ itself would be a fourth.
    ASSERT_EQ(listed->entries.size(), 3u);
    // Folders come first and keep their closing slash, then files by name. "a b.txt" precedes
    // "a.txt" because a space sorts before a dot.
    EXPECT_EQ(listed->entries[0].path, QStringLiteral("s3://bucket/docs/img/"));
    EXPECT_TRUE(listed->entries[0].isDirectory);
    EXPECT_EQ(listed->entries[1].path, QStringLiteral("s3://bucket/docs/a b.txt"));
    EXPECT_EQ(listed->entries[2].path, QStringLiteral("s3://bucket/docs/a.txt"));
    EXPECT_EQ(listed->entries[2].size, 6);

    // A child's text lists that folder.
    const auto child = waitForAnswer<RemoteListResult>(
        [&](auto done) { lister.list(QStringLiteral("s3://bucket/docs/img/"), &context, done); });
    ASSERT_TRUE(child);
    ASSERT_EQ(child->entries.size(), 1u);
    EXPECT_EQ(child->entries[0].path, QStringLiteral("s3://bucket/docs/img/logo.png"));

    // A refused listing must arrive as an error text with no entries, so that it cannot be taken
    // for an empty folder.
    S3Lister wrong(S3Location{QStringLiteral("bucket"), QString(), QStringLiteral("s3://bucket")},
                   keys(QStringLiteral("wrong")));
    const auto refused =
        waitForAnswer<RemoteListResult>([&](auto done) { wrong.list(QString(), &context, done); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, QStringLiteral("Authentication failed"));
    EXPECT_TRUE(refused->entries.empty());
}

// Only names, kinds and sizes from the listing decide here; no object is fetched. That is why
// files with different contents can still count as the same.
TEST_F(S3ServerTest, LocalFolderComparedWithAnS3Folder) {
    TempDir local;
    local.write(QStringLiteral("a.txt"), "ALPHA\n");        // same size: same by listing
    local.write(QStringLiteral("a b.txt"), "longer one\n"); // other size: modified
    local.write(QStringLiteral("only-here.txt"), "x");
    local.mkdir(QStringLiteral("img"));
    S3Lister lister(S3Location{QStringLiteral("bucket"), QStringLiteral("docs/"),
                               QStringLiteral("s3://bucket/docs/")},
                    keys());
    QObject context;
    // The lister's own location text is passed back in, which also checks that it can be listed as
    // it stands.
    const auto listed = waitForAnswer<RemoteListResult>(
        [&](auto done) { lister.list(lister.location(), &context, done); });
    ASSERT_TRUE(listed);
    ASSERT_FALSE(listed->error);
    const DirEntryList left = scanEntries(local.path());
    const DirEntryList right = toEntryList(listed->entries);
    // The comparison writes its result into the entries that the lists point to, so the statuses
    // are read from the left list afterwards.
    compareRemoteLevel(left, right);
    // A name that is not in the list gives an empty optional, which makes an EXPECT_EQ against a
    // status fail plainly.
    const auto statusOf = [](const DirEntryList& list, const QString& name) {
        for (const DirEntryPtr& e : list)
            if (e->name == name)
                return std::optional<DiffStatus>(e->status);
        return std::optional<DiffStatus>();
    };
    // Both files have 6 bytes, "ALPHA\n" against "alpha\n", so they are the same by listing.
    EXPECT_EQ(statusOf(left, QStringLiteral("a.txt")), DiffStatus::same);
    // 11 bytes here against the 7 of "spaced\n".
    EXPECT_EQ(statusOf(left, QStringLiteral("a b.txt")), DiffStatus::modified);
    // The local img is empty while the remote one holds logo.png. One level is compared without
    // descending, so two folders of the same name match.
    EXPECT_EQ(statusOf(left, QStringLiteral("img")), DiffStatus::same);
    EXPECT_NE(statusOf(left, QStringLiteral("only-here.txt")), DiffStatus::same);
}

// --- Azure Blob and GCS ----------------------------------------------------------------

class AzureServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_.write(QStringLiteral("box/dir/a b.txt"), "azure\n");
        server_ = std::make_unique<LocalCloudServer>(QStringLiteral("azure"), root_.path());
        ASSERT_TRUE(server_->started()) << server_->errors().toStdString();
        CloudContext context;
        // The Azure credentials used here carry no endpoint, unlike the S3 ones, so the dispatcher
        // is pointed at the local server through its context. This has to follow the start, when
        // the server's address is known.
        context.azureBlobBase = QUrl(server_->base());
        dispatcher_.setCloudContext(context);
    }

    // Azure account keys are handed over as Base64 and decoded before signing. The raw bytes have
    // to equal the key the server checks with.
    static QString goodKey() {
        return QString::fromLatin1(QByteArray("azure-test-key-0123456789abcdef").toBase64());
    }

    TempDir root_;
    std::unique_ptr<LocalCloudServer> server_;
    NetworkRemoteDispatcher dispatcher_;
};

TEST_F(AzureServerTest, SharedKeySasAndPublicAccess) {
    const QString blob = QStringLiteral("az://box/dir/a b.txt");
    const QString account = QStringLiteral("devacct");
    EXPECT_EQ(bytesOf(fetchWith(dispatcher_, blob, AzureCredential{account, goodKey(), {}})),
              "azure\n");
    // The SAS token is given with its leading question mark, and the request must still carry a
    // well-formed query.
    EXPECT_EQ(bytesOf(fetchWith(dispatcher_, blob,
                                AzureCredential{account, {}, QStringLiteral("?sv=1&sig=goodsig")})),
              "azure\n");
    // With neither a key nor a SAS token the request goes out unsigned, which the echo confirms.
    EXPECT_EQ(bytesOf(fetchWith(dispatcher_, QStringLiteral("az://public/echo-auth"),
                                AzureCredential{account, {}, {}})),
              "auth=none\n");
    // One wrong value for each way of signing in. The wrong account key is still valid Base64, so
    // it is the signature that gets refused and not the decoding.
    for (const AzureCredential& wrong :
         {AzureCredential{account, QString::fromLatin1(QByteArray("other").toBase64()), {}},
          AzureCredential{account, {}, QStringLiteral("sv=1&sig=bad")}}) {
        const RemoteFetchOutcome outcome = fetchWith(dispatcher_, blob, wrong);
        ASSERT_TRUE(std::holds_alternative<RemoteFetchException>(outcome));
        EXPECT_EQ(std::get<RemoteFetchException>(outcome).kind(),
                  RemoteFetchErrorKind::unauthorized);
    }
}

// A single test needs no fixture class. The folder is declared before the server here too, so the
// server is destroyed first.
TEST(GcsServerTest, BearerTokenAndPublicAccess) {
    TempDir root;
    root.write(QStringLiteral("bucket/dir/a b.txt"), "gcs\n");
    LocalCloudServer server(QStringLiteral("gcs"), root.path());
    ASSERT_TRUE(server.started()) << server.errors().toStdString();
    NetworkRemoteDispatcher dispatcher;
    CloudContext context;
    context.gcsBase = QUrl(server.base());
    dispatcher.setCloudContext(context);
    EXPECT_EQ(bytesOf(fetchWith(dispatcher, QStringLiteral("gs://bucket/dir/a b.txt"),
                                GcsCredential{QStringLiteral("gcs-good-token")})),
              "gcs\n");
    // The base address comes from the context and not from the credential, so even a none
    // credential reaches the local server through the ordinary dispatcher path.
    EXPECT_EQ(
        bytesOf(fetchWith(dispatcher, QStringLiteral("gs://public/echo-auth"), NoneCredential{})),
        "auth=none\n");
    const RemoteFetchOutcome wrong =
        fetchWith(dispatcher, QStringLiteral("gs://bucket/dir/a b.txt"),
                  GcsCredential{QStringLiteral("bad")});
    ASSERT_TRUE(std::holds_alternative<RemoteFetchException>(wrong));
    // A refused token must be reported as unauthorized, the same kind as a bad S3 signature or
    // Azure key, so callers can treat the three services alike.
    EXPECT_EQ(std::get<RemoteFetchException>(wrong).kind(), RemoteFetchErrorKind::unauthorized);
}

} // namespace
} // namespace kestrany
