/*
 * Checks, without any network, the rules that the different kinds of remote transfer have in
 * common: how errors and credentials are named, when a remote file counts as changed, how a cancel
 * reaches a transfer, and how a TLS trust entry is stored as JSON. Most tests walk through a table
 * of inputs and expected results, so a new case is a new row. The exact strings matter, since they
 * are compared character by character.
 */
#include "remote/core/remote_fetch.h"
#include "remote/core/tls_trust.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrany;

namespace {

TEST(RemoteFetchExceptionTest, TextFormNamesTheKind) {
    const RemoteFetchException error(RemoteFetchErrorKind::tooLarge,
                                     QStringLiteral("File too large"));
    EXPECT_EQ(
        error.toString(),
        QStringLiteral("RemoteFetchException(RemoteFetchErrorKind.tooLarge, File too large)"));
    // what() must carry the same text as toString(), so code that catches a plain std::exception
    // still sees the kind and the message.
    EXPECT_STREQ(error.what(),
                 "RemoteFetchException(RemoteFetchErrorKind.tooLarge, File too large)");
    EXPECT_EQ(error.message(), QStringLiteral("File too large"));
    // The status code is optional: an error made without one reports nullopt and not 0.
    EXPECT_EQ(error.statusCode(), std::nullopt);
    EXPECT_EQ(
        RemoteFetchException(RemoteFetchErrorKind::notFound, QStringLiteral("x"), 404).statusCode(),
        404);
}

// Other tests build on these names: the s3rver test expects strings such as "FAILED notFound: Not
// found", made with memberName.
TEST(RemoteFetchExceptionTest, MemberNames) {
    const struct {
        RemoteFetchErrorKind kind;
        const char* name;
    } cases[] = {
        {RemoteFetchErrorKind::cancelled, "cancelled"},
        {RemoteFetchErrorKind::connectionRefused, "connectionRefused"},
        {RemoteFetchErrorKind::hostKeyMismatch, "hostKeyMismatch"},
        {RemoteFetchErrorKind::isDirectory, "isDirectory"},
        {RemoteFetchErrorKind::notFound, "notFound"},
        {RemoteFetchErrorKind::timeout, "timeout"},
        {RemoteFetchErrorKind::tlsUntrusted, "tlsUntrusted"},
        {RemoteFetchErrorKind::tooLarge, "tooLarge"},
        {RemoteFetchErrorKind::unauthorized, "unauthorized"},
        {RemoteFetchErrorKind::unknown, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(memberName(c.kind), QString::fromLatin1(c.name));
}

TEST(UnavailableRemoteFetcherTest, EveryFetchFailsWithTheSameMessage) {
    UnavailableRemoteFetcher fetcher;
    KnownHostStore hosts;
    const RemoteCredential none = NoneCredential{};
    // The fetch methods differ in their arguments, so each call is wrapped in a function without
    // any, and one loop can check them all.
    const std::function<void()> fetches[] = {
        [&] { fetcher.fetchHttpFile(HttpLocation{QUrl(QStringLiteral("https://h/x"))}, none); },
        [&] { fetcher.fetchSftpFile(SftpLocation{}, none, hosts); },
        [&] { fetcher.fetchS3Object(S3Location{}, none); },
        [&] { fetcher.fetchAzureBlob(AzureBlobLocation{}, none); },
        [&] { fetcher.fetchGcsObject(GcsLocation{}, none); },
        [&] { fetcher.fetchFtpFile(FtpLocation{}, none); },
    };
    for (const auto& fetch : fetches) {
        try {
            fetch();
            // ADD_FAILURE records the failure and goes on, so the remaining fetchers are still
            // tried; FAIL would leave the test here.
            ADD_FAILURE() << "fetch returned";
        } catch (const RemoteFetchException& error) {
            EXPECT_EQ(error.kind(), RemoteFetchErrorKind::connectionRefused);
            EXPECT_EQ(error.message(), QString::fromUtf8(kRemoteUnavailableMessage));
        }
    }
}

TEST(CredentialKindNameTest, EveryKind) {
    // The credentials are left empty because the name depends on the type held, not on its
    // contents.
    const struct {
        RemoteCredential credential;
        const char* name;
    } cases[] = {
        {NoneCredential{}, "none"},
        {BearerCredential{}, "bearer"},
        {BasicCredential{}, "basic"},
        {ApiKeyCredential{}, "apiKey"},
        {RawHeadersCredential{}, "rawHeaders"},
        {SshPasswordCredential{}, "sshPassword"},
        {SshKeyCredential{}, "sshKey"},
        {AwsKeysCredential{}, "awsKeys"},
        {AwsDefaultChainCredential{}, "awsDefaultChain"},
        {AzureCredential{}, "azure"},
        {GcsCredential{}, "gcs"},
        {FtpCredential{}, "ftp"},
        {RepoTokenCredential{}, "repoToken"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(credentialKindName(c.credential), QString::fromLatin1(c.name));
}

// Each row gives etag, time and size, first as they are now and then as they were before. Two
// etags decide alone: equal ones mean unchanged even with sizes 10 and 11. Failing that, two times
// decide, again over the size. Otherwise the sizes are compared, and a size missing on either side
// counts as a change, even when both are missing.
TEST(MetadataChangedTest, Table) {
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1000, QTimeZone::utc());
    const QDateTime t2 = QDateTime::fromSecsSinceEpoch(2000, QTimeZone::utc());
    // The quotes are part of the value, as in an HTTP ETag header.
    const QString a = QStringLiteral("\"a\"");
    const QString b = QStringLiteral("\"b\"");
    const struct {
        const char* name;
        RemoteMetadata now;
        RemoteMetadata before;
        bool changed;
    } cases[] = {
        {"etags decide over an equal size", {b, {}, 10}, {a, {}, 10}, true},
        {"equal etags win over other times", {a, t2, 10}, {a, t1, 11}, false},
        {"times decide without two etags", {a, t2, 10}, {{}, t1, 10}, true},
        {"equal times", {{}, t1, 10}, {{}, t1, 11}, false},
        {"size decides without etags and times", {{}, {}, 10}, {{}, {}, 10}, false},
        {"another size", {{}, {}, 11}, {{}, {}, 10}, true},
        {"no old size", {{}, {}, 10}, {a, {}, {}}, true},
        {"a missing new size always counts", {{}, {}, {}}, {{}, {}, {}}, true},
        {"one-sided time falls through to the size", {{}, t1, 10}, {{}, {}, 10}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(metadataChanged(c.now, c.before), c.changed) << c.name;
}

TEST(CancelTokenTest, RunsItsActionOnceAndAtOnceWhenAlreadyCancelled) {
    CancelToken token;
    int runs = 0;
    token.setOnCancel([&] { ++runs; });
    EXPECT_FALSE(token.cancelled());
    token.cancel();
    // The second cancel must not run the action again, so runs stays at 1.
    token.cancel();
    EXPECT_TRUE(token.cancelled());
    EXPECT_EQ(runs, 1);
    // A transfer that subscribes after the cancel learns of it at once.
    token.setOnCancel([&] { runs += 10; });
    // The late action adds 10 to the 1 from before. A total of 12 would mean that the first action
    // had run again, and 1 that the new one had not run.
    EXPECT_EQ(runs, 11);
}

TEST(TrustEntryJsonTest, WritesTheMembersInOrderAndReadsThemBack) {
    // The entry has no PEM path, to show that an empty optional is written as null, not left out,
    // and is read back as empty.
    const TlsTrustEntry entry{QStringLiteral("h.example"), TlsTrustMode::pinSha256,
                              QStringLiteral("ab01"), std::nullopt};
    const QString json = trustEntryToJsonText(entry);
    // The comparison is on the text, so the order of the members counts. A QJsonObject sorts its
    // keys and would put caPemPath first.
    EXPECT_EQ(json,
              QStringLiteral(
                  R"({"host":"h.example","mode":"pinSha256","sha256":"ab01","caPemPath":null})"));
    EXPECT_EQ(trustEntryFromJson(QJsonDocument::fromJson(json.toUtf8()).object()), entry);
}

} // namespace
