#include "remote/core/remote_fetch.h"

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
    EXPECT_STREQ(error.what(),
                 "RemoteFetchException(RemoteFetchErrorKind.tooLarge, File too large)");
    EXPECT_EQ(error.message(), QStringLiteral("File too large"));
    EXPECT_EQ(error.statusCode(), std::nullopt);
    EXPECT_EQ(
        RemoteFetchException(RemoteFetchErrorKind::notFound, QStringLiteral("x"), 404).statusCode(),
        404);
}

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
    };
    for (const auto& c : cases)
        EXPECT_EQ(memberName(c.kind), QString::fromLatin1(c.name));
}

TEST(UnavailableRemoteFetcherTest, EveryFetchFailsWithTheSameMessage) {
    UnavailableRemoteFetcher fetcher;
    KnownHostStore hosts;
    const RemoteCredential none = NoneCredential{};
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
            ADD_FAILURE() << "fetch returned";
        } catch (const RemoteFetchException& error) {
            EXPECT_EQ(error.kind(), RemoteFetchErrorKind::connectionRefused);
            EXPECT_EQ(error.message(), QString::fromUtf8(kRemoteUnavailableMessage));
        }
    }
}

TEST(CredentialKindNameTest, EveryKind) {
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

} // namespace
