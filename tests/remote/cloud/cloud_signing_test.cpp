// The signatures and requests of the cloud sources, without a network: the
// published AWS Signature Version 4 examples, the credential chain, the URLs,
// the Azure Shared Key string and the ListObjectsV2 reader.

#include "remote/cloud/aws_credentials.h"
#include "remote/cloud/aws_signing.h"
#include "remote/cloud/azure_gcs.h"
#include "remote/cloud/s3_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::TempDir;

const QString kExampleKeyId = QStringLiteral("AKIAIOSFODNN7EXAMPLE");
const QString kExampleSecret = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");

QDateTime exampleTime() {
    return QDateTime(QDate(2013, 5, 24), QTime(0, 0, 0), Qt::UTC);
}

QByteArray header(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

bool hasHeader(const HttpRequest& request, const QByteArray& name) {
    for (const auto* list : {&request.headers, &request.credentialHeaders})
        for (const auto& h : *list)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

S3Context fixedContext(QProcessEnvironment environment = QProcessEnvironment()) {
    S3Context context;
    context.environment = std::move(environment);
    context.now = [] { return exampleTime(); };
    return context;
}

// --- AWS Signature Version 4 ----------------------------------------------------

struct PublishedExample {
    const char* uri;
    const char* signature;
};

class SigV4PublishedExample : public ::testing::TestWithParam<PublishedExample> {};

TEST_P(SigV4PublishedExample, GivesThePublishedSignature) {
    const QUrl uri(QString::fromLatin1(GetParam().uri));
    const auto headers =
        signS3Request(kExampleKeyId, QStringLiteral("GET"), QStringLiteral("us-east-1"),
                      kExampleSecret, std::nullopt, uri, exampleTime());
    EXPECT_EQ(header(headers, "Authorization"),
              QByteArray("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/"
                         "aws4_request, SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
                         "Signature=") +
                  GetParam().signature);
    EXPECT_EQ(header(headers, "x-amz-date"), "20130524T000000Z");
    EXPECT_EQ(header(headers, "x-amz-content-sha256"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(header(headers, "host"), "examplebucket.s3.amazonaws.com");
    EXPECT_TRUE(header(headers, "x-amz-security-token").isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Aws, SigV4PublishedExample,
    ::testing::Values(
        // A query parameter without a value is signed as "lifecycle=".
        PublishedExample{"https://examplebucket.s3.amazonaws.com/?lifecycle",
                         "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        // Parameters sorted by name.
        PublishedExample{"https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J",
                         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
        PublishedExample{"https://examplebucket.s3.amazonaws.com/?prefix=J&max-keys=2",
                         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"}));

TEST(SigV4, SigningKeyIsTheHmacChainOverDateRegionAndService) {
    // The chain keyed with "AWS4" + secret: changing any link changes the key.
    const QByteArray key =
        s3SigningKey(kExampleSecret, QStringLiteral("20130524"), QStringLiteral("us-east-1"));
    EXPECT_EQ(key.size(), 32);
    QByteArray manual = hmacSha256((QStringLiteral("AWS4") + kExampleSecret).toUtf8(), "20130524");
    manual = hmacSha256(hmacSha256(hmacSha256(manual, "us-east-1"), "s3"), "aws4_request");
    EXPECT_EQ(key, manual);
    EXPECT_NE(
        key, s3SigningKey(kExampleSecret, QStringLiteral("20130524"), QStringLiteral("eu-west-1")));
    EXPECT_NE(
        key, s3SigningKey(kExampleSecret, QStringLiteral("20130525"), QStringLiteral("us-east-1")));
}

TEST(SigV4, SessionTokenIsSignedAndSent) {
    const QUrl uri(QStringLiteral("https://b.s3.us-east-1.amazonaws.com/a.txt"));
    const SigV4Parts plain = sigV4Parts(QStringLiteral("GET"), QStringLiteral("us-east-1"),
                                        kExampleSecret, std::nullopt, uri, exampleTime());
    EXPECT_EQ(plain.signedHeaders, QStringLiteral("host;x-amz-content-sha256;x-amz-date"));
    const SigV4Parts empty = sigV4Parts(QStringLiteral("GET"), QStringLiteral("us-east-1"),
                                        kExampleSecret, QString(), uri, exampleTime());
    EXPECT_EQ(empty.signedHeaders, plain.signedHeaders);
    const SigV4Parts session =
        sigV4Parts(QStringLiteral("GET"), QStringLiteral("us-east-1"), kExampleSecret,
                   QStringLiteral("tok"), uri, exampleTime());
    EXPECT_EQ(session.signedHeaders,
              QStringLiteral("host;x-amz-content-sha256;x-amz-date;x-amz-security-token"));
    EXPECT_TRUE(session.canonicalRequest.contains(QStringLiteral("\nx-amz-security-token:tok\n")));
    EXPECT_NE(session.signature, plain.signature);
    const auto headers =
        signS3Request(kExampleKeyId, QStringLiteral("GET"), QStringLiteral("us-east-1"),
                      kExampleSecret, QStringLiteral("tok"), uri, exampleTime());
    EXPECT_EQ(header(headers, "x-amz-security-token"), "tok");
}

TEST(SigV4, CanonicalPartsOfPathQueryAndHost) {
    EXPECT_EQ(sigV4CanonicalUri(QUrl(QStringLiteral("http://h/bucket/a%20b.txt"))),
              QStringLiteral("/bucket/a%20b.txt"));
    EXPECT_EQ(sigV4CanonicalUri(QUrl(QStringLiteral("http://h"))), QStringLiteral("/"));
    EXPECT_EQ(sigV4CanonicalQuery(QUrl(QStringLiteral("http://h/b?list-type=2&delimiter=%2F"))),
              QStringLiteral("delimiter=%2F&list-type=2"));
    // Equal names are ordered by value.
    EXPECT_EQ(sigV4CanonicalQuery(QUrl(QStringLiteral("http://h/?b=2&a=y&a=x"))),
              QStringLiteral("a=x&a=y&b=2"));
    EXPECT_EQ(sigV4CanonicalQuery(QUrl(QStringLiteral("http://h/"))), QString());
    EXPECT_EQ(sigV4HostHeader(QUrl(QStringLiteral("http://127.0.0.1:9000/b"))),
              QStringLiteral("127.0.0.1:9000"));
    EXPECT_EQ(sigV4HostHeader(QUrl(QStringLiteral("https://h.example:443/b"))),
              QStringLiteral("h.example"));
    EXPECT_EQ(sigV4HostHeader(QUrl(QStringLiteral("http://h.example:443/b"))),
              QStringLiteral("h.example:443"));
}

TEST(SigV4, UriEncodingKeepsOnlyTheUnreservedCharacters) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"AZaz09-._~", "AZaz09-._~"}, {"a b", "a%20b"},       {"a/b", "a%2Fb"},
                 {"a+b=c&d", "a%2Bb%3Dc%26d"}, {"\xc3\xa9", "%C3%A9"}, {"*", "%2A"}};
    for (const auto& c : cases)
        EXPECT_EQ(awsUriEncode(QString::fromUtf8(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// --- Credentials ----------------------------------------------------------------

QProcessEnvironment envWith(std::initializer_list<std::pair<const char*, QString>> values) {
    QProcessEnvironment env;
    for (const auto& [name, value] : values)
        env.insert(QString::fromLatin1(name), value);
    return env;
}

TEST(AwsCredentials, EnvironmentKeysComeFirst) {
    TempDir home;
    home.write(QStringLiteral(".aws/credentials"),
               "[default]\naws_access_key_id = FILEKEY\naws_secret_access_key = filesecret\n");
    const AwsKeys keys =
        awsDefaultCredentialChain(envWith({{"HOME", home.path()},
                                           {"AWS_ACCESS_KEY_ID", QStringLiteral("ENVKEY")},
                                           {"AWS_SECRET_ACCESS_KEY", QStringLiteral("envsecret")},
                                           {"AWS_SESSION_TOKEN", QString()}}));
    EXPECT_EQ(keys, (AwsKeys{QStringLiteral("ENVKEY"), QStringLiteral("envsecret"), std::nullopt}));
    // One of the pair missing: the file decides.
    const AwsKeys fromFile = awsDefaultCredentialChain(
        envWith({{"HOME", home.path()}, {"AWS_ACCESS_KEY_ID", QStringLiteral("ENVKEY")}}));
    EXPECT_EQ(fromFile.accessKeyId, QStringLiteral("FILEKEY"));
}

TEST(AwsCredentials, FileSectionsAndNamesAreReadAsWritten) {
    TempDir home;
    home.write(QStringLiteral(".aws/credentials"), "# comment\n"
                                                   "[ default ]\n"
                                                   "AWS_ACCESS_KEY_ID = X\n"
                                                   "aws_secret_access_key=\"quoted\"\n"
                                                   "; aws_session_token = commented\n"
                                                   "[work]\n"
                                                   "aws_access_key_id = W1\n"
                                                   "aws_secret_access_key = ws\n"
                                                   "aws_session_token = wt\n"
                                                   "[default]\n"
                                                   "aws_secret_access_key = later\n"
                                                   "[workshop]\n"
                                                   "aws_access_key_id = NOT\n");
    const QProcessEnvironment env = envWith({{"HOME", home.path()}});
    EXPECT_EQ(readAwsCredentialsFile(QStringLiteral("default"), env),
              (AwsKeys{QStringLiteral("X"), QStringLiteral("later"), std::nullopt}));
    EXPECT_EQ(readAwsCredentialsFile(QStringLiteral("work"), env),
              (AwsKeys{QStringLiteral("W1"), QStringLiteral("ws"), QStringLiteral("wt")}));
    EXPECT_EQ(readAwsCredentialsFile(QStringLiteral("Work"), env), std::nullopt);
    EXPECT_EQ(readAwsCredentialsFile(QStringLiteral("workshop"), env), std::nullopt);
    // AWS_PROFILE picks the section.
    EXPECT_EQ(awsDefaultCredentialChain(
                  envWith({{"HOME", home.path()}, {"AWS_PROFILE", QStringLiteral("work")}}))
                  .accessKeyId,
              QStringLiteral("W1"));
    // USERPROFILE stands in for HOME.
    EXPECT_EQ(
        readAwsCredentialsFile(QStringLiteral("work"), envWith({{"USERPROFILE", home.path()}}))
            ->accessKeyId,
        QStringLiteral("W1"));
}

TEST(AwsCredentials, NothingFoundOrAnotherKindIsUnauthorized) {
    TempDir home;
    try {
        awsDefaultCredentialChain(envWith({{"HOME", home.path()}}));
        FAIL() << "no keys anywhere";
    } catch (const RemoteFetchException& e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("No AWS credentials found")));
    }
    try {
        resolveAwsCredentials(BearerCredential{QStringLiteral("t")}, QProcessEnvironment());
        FAIL() << "a bearer token is no AWS key";
    } catch (const RemoteFetchException& e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized);
        EXPECT_EQ(e.message(), QStringLiteral("S3 requires AWS access keys, a default credential "
                                              "chain, or public access."));
    }
}

TEST(AwsCredentials, RegionFromCredentialThenEnvironmentForTheChainOnly) {
    const QProcessEnvironment env = envWith({{"AWS_REGION", QStringLiteral("eu-west-2")},
                                             {"AWS_DEFAULT_REGION", QStringLiteral("ap-south-1")}});
    EXPECT_EQ(s3Region(AwsDefaultChainCredential{}, env), QStringLiteral("eu-west-2"));
    EXPECT_EQ(s3Region(AwsDefaultChainCredential{},
                       envWith({{"AWS_DEFAULT_REGION", QStringLiteral("ap-south-1")}})),
              QStringLiteral("ap-south-1"));
    EXPECT_EQ(s3Region(AwsDefaultChainCredential{QStringLiteral("sa-east-1"), {}}, env),
              QStringLiteral("sa-east-1"));
    EXPECT_EQ(
        s3Region(AwsKeysCredential{QStringLiteral("k"), QStringLiteral("s"), QString(), {}, {}},
                 env),
        QStringLiteral("us-east-1"));
    EXPECT_EQ(s3Region(NoneCredential{}, env), QStringLiteral("us-east-1"));
}

// --- S3 requests ----------------------------------------------------------------

TEST(S3Requests, PublicAccessSendsNoAuthorization) {
    const S3Location location{QStringLiteral("bucket"), QStringLiteral("a.txt"),
                              QStringLiteral("s3://bucket/a.txt")};
    const HttpRequest request = s3ObjectRequest("GET", location, NoneCredential{}, fixedContext());
    EXPECT_EQ(request.uri.toString(),
              QStringLiteral("https://bucket.s3.us-east-1.amazonaws.com/a.txt"));
    EXPECT_FALSE(hasHeader(request, "Authorization"));
    EXPECT_FALSE(hasHeader(request, "x-amz-date"));
}

TEST(S3Requests, KeysWithAnEmptyRegionSignForUsEast1) {
    const S3Location location{QStringLiteral("bucket"), QStringLiteral("dir/a b.txt"),
                              QStringLiteral("s3://bucket/dir/a b.txt")};
    const AwsKeysCredential keys{kExampleKeyId, kExampleSecret, QString(), std::nullopt,
                                 std::nullopt};
    const HttpRequest request = s3ObjectRequest("GET", location, keys, fixedContext());
    EXPECT_EQ(request.uri.toString(QUrl::FullyEncoded),
              QStringLiteral("https://bucket.s3.us-east-1.amazonaws.com/dir/a%20b.txt"));
    const QByteArray auth = header(request.credentialHeaders, "Authorization");
    EXPECT_TRUE(auth.contains("/20130524/us-east-1/s3/aws4_request")) << auth.constData();
    // The secret travels only as a signature.
    EXPECT_FALSE(auth.contains(kExampleSecret.toUtf8()));
    EXPECT_EQ(header(request.headers, "x-amz-date"), "20130524T000000Z");
}

TEST(S3Requests, CustomEndpointIsPathStyle) {
    const S3Location location{QStringLiteral("bucket"), QStringLiteral("a.txt"),
                              QStringLiteral("s3://bucket/a.txt")};
    const AwsKeysCredential keys{kExampleKeyId, kExampleSecret, QStringLiteral("eu-west-1"),
                                 std::nullopt, QStringLiteral("http://127.0.0.1:9000")};
    EXPECT_EQ(s3ObjectUri(location, keys).toString(),
              QStringLiteral("http://127.0.0.1:9000/bucket/a.txt"));
    EXPECT_EQ(s3BucketUri(location, keys).toString(),
              QStringLiteral("http://127.0.0.1:9000/bucket"));
    const S3Location root{QStringLiteral("bucket"), QString(), QStringLiteral("s3://bucket")};
    EXPECT_EQ(s3BucketUri(root, NoneCredential{}).toString(),
              QStringLiteral("https://bucket.s3.us-east-1.amazonaws.com/"));
    // An empty endpoint is no endpoint.
    const AwsDefaultChainCredential blank{QString(), QStringLiteral("  ")};
    EXPECT_EQ(s3ObjectUri(location, blank).host(),
              QStringLiteral("bucket.s3.us-east-1.amazonaws.com"));
}

TEST(S3Requests, MissingKeysFailBeforeSending) {
    const S3Location location{QStringLiteral("b"), QStringLiteral("k"), QStringLiteral("s3://b/k")};
    EXPECT_THROW(s3ObjectRequest("GET", location, AwsDefaultChainCredential{}, fixedContext()),
                 RemoteFetchException);
}

// --- ListObjectsV2 ----------------------------------------------------------------

TEST(ListObjectsV2, FoldersFirstReferencesDecodedOnceMarkerSkipped) {
    const QString xml = QStringLiteral(
        "<ListBucketResult><IsTruncated>false</IsTruncated>"
        "<NextContinuationToken>ignored</NextContinuationToken>"
        "<Contents><Key>docs/</Key><Size>0</Size></Contents>"
        "<Contents><Key>docs/a&amp;lt;b.txt</Key><Size>12</Size>"
        "<LastModified>2024-01-02T03:04:05.000Z</LastModified></Contents>"
        "<Contents>\n<Key>docs/odd.bin</Key><Size>big</Size><LastModified>soon</LastModified>"
        "</Contents>"
        "<Contents><Size>3</Size></Contents>"
        "<CommonPrefixes><Prefix> docs/img/ </Prefix></CommonPrefixes>"
        "<CommonPrefixes><Prefix>docs/&quot;q&quot;/</Prefix></CommonPrefixes>"
        "</ListBucketResult>");
    const S3ListPage page = parseListObjectsV2(xml, QStringLiteral("docs/"));
    ASSERT_EQ(page.entries.size(), 4u);
    EXPECT_EQ(page.entries[0], (RemoteDirEntry{QStringLiteral("img"), true, {}, {}}));
    EXPECT_EQ(page.entries[1], (RemoteDirEntry{QStringLiteral("\"q\""), true, {}, {}}));
    EXPECT_EQ(page.entries[2],
              (RemoteDirEntry{QStringLiteral("a&lt;b.txt"), false, 12,
                              QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC)}));
    EXPECT_EQ(page.entries[3], (RemoteDirEntry{QStringLiteral("odd.bin"), false, {}, {}}));
    EXPECT_FALSE(page.nextContinuationToken);
}

TEST(ListObjectsV2, NextTokenOnlyWhenTruncated) {
    EXPECT_EQ(
        parseListObjectsV2(QStringLiteral("<IsTruncated>true</IsTruncated>"
                                          "<NextContinuationToken>a&amp;b</NextContinuationToken>"),
                           QString())
            .nextContinuationToken,
        QStringLiteral("a&amp;b"));
    EXPECT_FALSE(
        parseListObjectsV2(QStringLiteral("<IsTruncated>True</IsTruncated>"
                                          "<NextContinuationToken>t</NextContinuationToken>"),
                           QString())
            .nextContinuationToken);
}

TEST(S3Children, LocationsOfListedEntries) {
    const S3Location docs{QStringLiteral("bucket"), QStringLiteral("docs"),
                          QStringLiteral("s3://bucket/docs")};
    EXPECT_EQ(s3ChildLocation(docs, QStringLiteral("a.txt"), false),
              QStringLiteral("s3://bucket/docs/a.txt"));
    EXPECT_EQ(s3ChildLocation(docs, QStringLiteral("img"), true),
              QStringLiteral("s3://bucket/docs/img/"));
    const S3Location root{QStringLiteral("bucket"), QString(), QStringLiteral("s3://bucket")};
    EXPECT_EQ(s3ChildLocation(root, QStringLiteral("a.txt"), false),
              QStringLiteral("s3://bucket/a.txt"));
}

// --- Azure Blob and GCS ----------------------------------------------------------------

TEST(Rfc1123Date, EnglishNamesAndTwoDigitFields) {
    EXPECT_EQ(rfc1123Date(QDateTime(QDate(2026, 1, 5), QTime(7, 8, 9), Qt::UTC)),
              QStringLiteral("Mon, 05 Jan 2026 07:08:09 GMT"));
    EXPECT_EQ(rfc1123Date(QDateTime(QDate(2024, 12, 29), QTime(23, 59, 0), Qt::UTC)),
              QStringLiteral("Sun, 29 Dec 2024 23:59:00 GMT"));
}

CloudContext fixedCloud() {
    CloudContext context;
    context.now = [] { return QDateTime(QDate(2026, 1, 5), QTime(7, 8, 9), Qt::UTC); };
    return context;
}

const AzureBlobLocation kBlob{QStringLiteral("box"), QStringLiteral("dir/a b.txt")};

TEST(AzureBlob, SharedKeyStringHasElevenEmptyFieldsThenMsHeadersThenResource) {
    const QString key = QString::fromLatin1(QByteArray("secret-key-bytes").toBase64());
    const HttpRequest request = azureBlobRequest(
        "GET", kBlob, AzureCredential{QStringLiteral("acct"), key, std::nullopt}, fixedCloud());
    EXPECT_EQ(request.uri.toString(QUrl::FullyEncoded),
              QStringLiteral("https://acct.blob.core.windows.net/box/dir/a%20b.txt"));
    EXPECT_EQ(header(request.headers, "x-ms-date"), "Mon, 05 Jan 2026 07:08:09 GMT");
    EXPECT_EQ(header(request.headers, "x-ms-version"), "2021-08-06");
    const QString toSign = azureSharedKeyStringToSign(
        "GET", QStringLiteral("acct"), QStringLiteral("/box/dir/a%20b.txt"), request.headers);
    EXPECT_EQ(toSign, QStringLiteral("GET\n\n\n\n\n\n\n\n\n\n\n\n"
                                     "x-ms-date:Mon, 05 Jan 2026 07:08:09 GMT\n"
                                     "x-ms-version:2021-08-06\n"
                                     "/acct/box/dir/a%20b.txt"));
    const QByteArray expected =
        "SharedKey acct:" + hmacSha256("secret-key-bytes", toSign.toUtf8()).toBase64();
    EXPECT_EQ(header(request.credentialHeaders, "Authorization"), expected);
}

TEST(AzureBlob, SasTokenPublicAndMissingAccount) {
    const HttpRequest sas =
        azureBlobRequest("GET", kBlob,
                         AzureCredential{QStringLiteral("acct"), QStringLiteral("a2V5"),
                                         QStringLiteral("?sv=1&sig=x")},
                         fixedCloud());
    EXPECT_EQ(sas.uri.toString(QUrl::FullyEncoded),
              QStringLiteral("https://acct.blob.core.windows.net/box/dir/a%20b.txt?sv=1&sig=x"));
    EXPECT_FALSE(hasHeader(sas, "Authorization"));
    EXPECT_FALSE(hasHeader(sas, "x-ms-date"));

    const HttpRequest open = azureBlobRequest(
        "GET", kBlob, AzureCredential{QStringLiteral("acct"), std::nullopt, std::nullopt});
    EXPECT_FALSE(hasHeader(open, "Authorization"));

    for (const RemoteCredential& credential :
         {RemoteCredential(NoneCredential{}),
          RemoteCredential(BearerCredential{QStringLiteral("t")}),
          RemoteCredential(AzureCredential{QString(), QStringLiteral("a2V5"), std::nullopt})}) {
        try {
            azureBlobRequest("GET", kBlob, credential);
            FAIL() << "no account";
        } catch (const RemoteFetchException& e) {
            EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized);
            EXPECT_EQ(e.message(), QStringLiteral("Azure Blob requires a storage account name."));
        }
    }
}

TEST(AzureBlob, KeyThatIsNotBase64FailsWithoutEchoingIt) {
    try {
        azureBlobRequest(
            "GET", kBlob,
            AzureCredential{QStringLiteral("acct"), QStringLiteral("not base64!"), std::nullopt});
        FAIL() << "bad key";
    } catch (const RemoteFetchException& e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unknown);
        EXPECT_FALSE(e.message().contains(QStringLiteral("not base64!")));
    }
}

TEST(Gcs, ObjectNameIsOneEncodedComponent) {
    const GcsLocation location{QStringLiteral("bucket"), QStringLiteral("dir/a b.txt")};
    const HttpRequest open = gcsObjectRequest("GET", location, NoneCredential{});
    EXPECT_EQ(open.uri.toString(QUrl::FullyEncoded),
              QStringLiteral("https://storage.googleapis.com/storage/v1/b/bucket/o/"
                             "dir%2Fa%20b.txt?alt=media"));
    EXPECT_FALSE(hasHeader(open, "Authorization"));
    EXPECT_FALSE(hasHeader(gcsObjectRequest("GET", location, BearerCredential{QStringLiteral("t")}),
                           "Authorization"));
    const HttpRequest bearer =
        gcsObjectRequest("HEAD", location, GcsCredential{QStringLiteral("tok")});
    EXPECT_EQ(bearer.method, "HEAD");
    EXPECT_EQ(header(bearer.credentialHeaders, "Authorization"), "Bearer tok");
}

} // namespace
} // namespace kestrany
