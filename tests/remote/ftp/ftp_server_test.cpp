#include "remote/dispatch/network_dispatcher.h"
#include "remote/ftp/ftp_client.h"
#include "remote/ftp/ftp_dispatch.h"
#include "remote/ftp/local_ftp_servers.h"
#include "remote/servers/wait_for.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::LocalVsftpd;
using testing::ScriptedFtpServer;
using testing::VsftpdTls;

FtpRequest requestFor(const QString& text, RemoteCredential credential = NoneCredential{},
                      FtpOptions options = {}) {
    FtpRequest request;
    request.location = std::get<FtpLocation>(*parseRemoteLocation(text));
    request.credential = std::move(credential);
    request.options = std::move(options);
    return request;
}

QString url(const char* scheme, int port, const QString& path, const QString& user = {}) {
    return QString::fromLatin1(scheme) + QStringLiteral("://") +
           (user.isEmpty() ? QString() : user + u'@') + QStringLiteral("127.0.0.1:") +
           QString::number(port) + path;
}

template <typename Fn> RemoteFetchException failureOf(Fn fn) {
    try {
        fn();
    } catch (const RemoteFetchException& e) {
        return e;
    }
    ADD_FAILURE() << "no failure";
    return RemoteFetchException(RemoteFetchErrorKind::unknown, QStringLiteral("<none>"));
}

FtpOptions trusting(const QString& certificatePath) {
    FtpOptions options;
    TlsClientOptions tls;
    tls.host = QStringLiteral("127.0.0.1");
    tls.trustedCas = QSslCertificate::fromPath(certificatePath);
    options.tls = tls;
    return options;
}

void writeSized(const QString& path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

#define REQUIRE_STARTED(server) ASSERT_TRUE((server).started()) << (server).failure().toStdString()

// vsftpd: the real server with explicit and implicit TLS, TLS session reuse required.

TEST(FtpVsftpd, ExplicitTlsFetchMetadataAndListing) {
    LocalVsftpd server(VsftpdTls::explicitTls);
    REQUIRE_STARTED(server);
    QFile::copy(server.certificatePath(), server.root() + QStringLiteral("/cert.pem"));
    ASSERT_TRUE(QDir().mkdir(server.root() + QStringLiteral("/sub")));
    QFile file(server.root() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello over tls\n");
    file.close();
    const QDateTime stamp(QDate(2024, 1, 31), QTime(23, 59, 59), QTimeZone::utc());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    const FtpOptions options = trusting(server.certificatePath());
    const RemoteFetchResult result = fetchFtpFileBlocking(requestFor(
        url("ftps", server.port(), QStringLiteral("/a.txt")), NoneCredential{}, options));
    EXPECT_EQ(result.bytes, QByteArray("hello over tls\n"));
    EXPECT_EQ(result.size, 15);

    const RemoteMetadata metadata = fetchFtpMetadataBlocking(requestFor(
        url("ftps", server.port(), QStringLiteral("/a.txt")), NoneCredential{}, options));
    EXPECT_EQ(metadata.size, 15);
    EXPECT_EQ(metadata.lastModified, stamp);
    EXPECT_FALSE(metadata.etag);

    // vsftpd has no MLSD: the listing falls back to LIST.
    std::vector<FtpListEntry> entries = listFtpDirectoryBlocking(
        requestFor(url("ftps", server.port(), QStringLiteral("/")), NoneCredential{}, options));
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QStringLiteral("a.txt"));
    EXPECT_EQ(entries[0].size, 15);
    EXPECT_EQ(entries[2].name, QStringLiteral("sub"));
    EXPECT_TRUE(entries[2].isDirectory);
}

TEST(FtpVsftpd, ImplicitTlsFetch) {
    LocalVsftpd server(VsftpdTls::implicitTls);
    REQUIRE_STARTED(server);
    QFile file(server.root() + QStringLiteral("/b.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes(300000, '\x5a');
    file.write(bytes);
    file.close();
    FtpOptions options = trusting(server.certificatePath());
    options.implicitTlsPort = server.port();
    const RemoteFetchResult result = fetchFtpFileBlocking(requestFor(
        url("ftps", server.port(), QStringLiteral("/b.bin")), NoneCredential{}, options));
    EXPECT_EQ(result.bytes, bytes);

    // The same server spoken to with AUTH TLS first: its TLS greeting is no FTP reply.
    options.implicitTlsPort = 990;
    options.timeout = std::chrono::seconds(2); // the server waits for a TLS hello, in vain
    const RemoteFetchException failure = failureOf([&] {
        fetchFtpFileBlocking(requestFor(url("ftps", server.port(), QStringLiteral("/b.bin")),
                                        NoneCredential{}, options));
    });
    EXPECT_NE(failure.kind(), RemoteFetchErrorKind::unknown);
}

TEST(FtpVsftpd, CertificatesAreCheckedNotAccepted) {
    LocalVsftpd server(VsftpdTls::explicitTls);
    REQUIRE_STARTED(server);
    const QString location = url("ftps", server.port(), QStringLiteral("/a.txt"));
    const RemoteFetchException untrusted =
        failureOf([&] { fetchFtpFileBlocking(requestFor(location)); });
    EXPECT_EQ(untrusted.kind(), RemoteFetchErrorKind::tlsUntrusted);
    ASSERT_TRUE(untrusted.certificate());
    const QString digest =
        certificateSha256(QSslCertificate::fromPath(server.certificatePath()).first());
    EXPECT_EQ(untrusted.certificate()->sha256, digest);

    // A pin of another certificate is refused; the pin of this one lets it in.
    FtpOptions pinned;
    TlsClientOptions tls;
    tls.host = QStringLiteral("127.0.0.1");
    tls.pinnedSha256 = QString(64, u'0');
    pinned.tls = tls;
    EXPECT_EQ(failureOf([&] {
                  fetchFtpFileBlocking(requestFor(location, NoneCredential{}, pinned));
              }).kind(),
              RemoteFetchErrorKind::tlsUntrusted);
    QFile file(server.root() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pinned");
    file.close();
    pinned.tls->pinnedSha256 = digest.toUpper();
    EXPECT_EQ(fetchFtpFileBlocking(requestFor(location, NoneCredential{}, pinned)).bytes,
              QByteArray("pinned"));
}

// pyftpdlib: logins, limits, listings and the odd servers.

class FtpScripted : public ::testing::Test {
  protected:
    static QString at(const ScriptedFtpServer& server, const QString& path,
                      const char* user = "alice") {
        return url("ftp", server.port(), path, QString::fromLatin1(user));
    }
    static RemoteCredential alice() {
        return FtpCredential{QStringLiteral("alice"), QStringLiteral("secret")};
    }
};

TEST_F(FtpScripted, LoginsAndTheirFailures) {
    ScriptedFtpServer server;
    REQUIRE_STARTED(server);
    QFile file(server.root() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();

    EXPECT_EQ(fetchFtpFileBlocking(requestFor(at(server, QStringLiteral("/a.txt")), alice())).bytes,
              QByteArray("abc"));
    // The password may also come with the location.
    EXPECT_EQ(fetchFtpFileBlocking(requestFor(at(server, QStringLiteral("/a.txt"), "alice:secret")))
                  .bytes,
              QByteArray("abc"));

    const RemoteFetchException wrong = failureOf([&] {
        fetchFtpFileBlocking(
            requestFor(at(server, QStringLiteral("/a.txt")),
                       FtpCredential{QStringLiteral("alice"), QStringLiteral("x")}));
    });
    EXPECT_EQ(wrong.kind(), RemoteFetchErrorKind::unauthorized);
    EXPECT_EQ(wrong.message(), QStringLiteral("Login failed (530)"));

    // Anonymous logins send the password they are given (the user's setting).
    FtpOptions options;
    options.anonymousPassword = QStringLiteral("someone@example.org");
    EXPECT_EQ(fetchFtpFileBlocking(requestFor(url("ftp", server.port(), QStringLiteral("/a.txt")),
                                              NoneCredential{}, options))
                  .bytes,
              QByteArray("abc"));
    const QStringList commands = server.commands();
    EXPECT_TRUE(commands.contains(QStringLiteral("USER anonymous")));
    EXPECT_TRUE(commands.contains(QStringLiteral("PASS someone@example.org")));
    EXPECT_TRUE(commands.contains(QStringLiteral("QUIT")));
}

TEST_F(FtpScripted, DirectoriesMissingFilesAndTheSizeLimit) {
    ScriptedFtpServer server;
    REQUIRE_STARTED(server);
    ASSERT_TRUE(QDir().mkdir(server.root() + QStringLiteral("/sub")));
    writeSized(server.root() + QStringLiteral("/limit.bin"), kRemoteFetchSizeLimit);
    writeSized(server.root() + QStringLiteral("/over.bin"), kRemoteFetchSizeLimit + 1);

    struct Case {
        QString path;
        RemoteFetchErrorKind kind;
        QString message;
    };
    const Case cases[] = {
        {QStringLiteral("/sub"), RemoteFetchErrorKind::isDirectory,
         QStringLiteral("This path is a directory")},
        {QStringLiteral("/sub/"), RemoteFetchErrorKind::isDirectory,
         QStringLiteral("This path is a directory - open it with a Directory comparison.")},
        {QStringLiteral("/missing.txt"), RemoteFetchErrorKind::notFound,
         QStringLiteral("File not found (550)")},
        {QStringLiteral("/over.bin"), RemoteFetchErrorKind::tooLarge,
         QStringLiteral("File too large")},
    };
    for (const Case& c : cases) {
        const RemoteFetchException failure =
            failureOf([&] { fetchFtpFileBlocking(requestFor(at(server, c.path), alice())); });
        EXPECT_EQ(failure.kind(), c.kind) << c.path.toStdString();
        EXPECT_EQ(failure.message(), c.message) << c.path.toStdString();
    }
    const QStringList commands = server.commands();
    EXPECT_FALSE(commands.contains(QStringLiteral("RETR /over.bin")));

    double lastProgress = 0;
    const RemoteFetchResult limit =
        fetchFtpFileBlocking(requestFor(at(server, QStringLiteral("/limit.bin")), alice()),
                             [&](double fraction) { lastProgress = fraction; });
    EXPECT_EQ(limit.bytes.size(), kRemoteFetchSizeLimit);
    EXPECT_EQ(lastProgress, 1.0);
}

TEST(FtpScriptedLimits, DataBeyondTheLimitWithoutSize) {
    ScriptedFtpServer server({QStringLiteral("--no-size")});
    REQUIRE_STARTED(server);
    writeSized(server.root() + QStringLiteral("/limit.bin"), kRemoteFetchSizeLimit);
    writeSized(server.root() + QStringLiteral("/over.bin"), kRemoteFetchSizeLimit + 1);
    const RemoteCredential credential = NoneCredential{};
    const RemoteFetchResult limit = fetchFtpFileBlocking(
        requestFor(url("ftp", server.port(), QStringLiteral("/limit.bin")), credential));
    EXPECT_EQ(limit.bytes.size(), kRemoteFetchSizeLimit);
    EXPECT_FALSE(limit.size);
    const RemoteFetchException over = failureOf([&] {
        fetchFtpFileBlocking(
            requestFor(url("ftp", server.port(), QStringLiteral("/over.bin")), credential));
    });
    EXPECT_EQ(over.kind(), RemoteFetchErrorKind::unknown);
    EXPECT_EQ(over.message(), QStringLiteral("File exceeds the size limit"));
}

TEST_F(FtpScripted, MlsdListingAndMetadata) {
    ScriptedFtpServer server;
    REQUIRE_STARTED(server);
    ASSERT_TRUE(QDir().mkpath(server.root() + QStringLiteral("/pub/docs")));
    writeSized(server.root() + QStringLiteral("/pub/a b.txt"), 42);
    const QDateTime stamp(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    {
        QFile file(server.root() + QStringLiteral("/pub/a b.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    std::vector<FtpListEntry> entries =
        listFtpDirectoryBlocking(requestFor(at(server, QStringLiteral("/pub")), alice()));
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (FtpListEntry{QStringLiteral("a b.txt"), false, 42, stamp}));
    EXPECT_EQ(entries[1].name, QStringLiteral("docs"));
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_TRUE(server.commands().contains(QStringLiteral("MLSD")));
    EXPECT_FALSE(server.commands().contains(QStringLiteral("LIST")));

    const RemoteMetadata metadata =
        fetchFtpMetadataBlocking(requestFor(at(server, QStringLiteral("/pub/a b.txt")), alice()));
    EXPECT_EQ(metadata, (RemoteMetadata{std::nullopt, stamp, 42}));
    const RemoteMetadata missing =
        fetchFtpMetadataBlocking(requestFor(at(server, QStringLiteral("/pub/none.txt")), alice()));
    EXPECT_EQ(missing, RemoteMetadata{});

    const RemoteFetchException noFolder = failureOf([&] {
        listFtpDirectoryBlocking(requestFor(at(server, QStringLiteral("/nope")), alice()));
    });
    EXPECT_EQ(noFolder.kind(), RemoteFetchErrorKind::notFound);
    EXPECT_EQ(noFolder.message(), QStringLiteral("No such directory (550)"));
}

TEST(FtpScriptedListing, ListIsUsedWhenMlsdFails) {
    for (const QString& flag : {QStringLiteral("--no-mlsd"), QStringLiteral("--mlsd-451")}) {
        ScriptedFtpServer server({flag});
        REQUIRE_STARTED(server);
        writeSized(server.root() + QStringLiteral("/two  spaces.txt"), 7);
        const std::vector<FtpListEntry> entries =
            listFtpDirectoryBlocking(requestFor(url("ftp", server.port(), QStringLiteral("/"))));
        ASSERT_EQ(entries.size(), 1u) << flag.toStdString();
        EXPECT_EQ(entries[0].name, QStringLiteral("two spaces.txt"));
        EXPECT_EQ(entries[0].size, 7);
        EXPECT_TRUE(server.commands().contains(QStringLiteral("LIST")));
    }
}

TEST(FtpScriptedOdd, RefusedProtectionFailsBeforeAnyTransfer) {
    ScriptedFtpServer server({QStringLiteral("--tls"), QStringLiteral("--refuse-prot")});
    REQUIRE_STARTED(server);
    writeSized(server.root() + QStringLiteral("/a.txt"), 3);
    const RemoteFetchException failure = failureOf([&] {
        fetchFtpFileBlocking(requestFor(url("ftps", server.port(), QStringLiteral("/a.txt")),
                                        NoneCredential{}, trusting(server.certificatePath())));
    });
    EXPECT_EQ(failure.kind(), RemoteFetchErrorKind::unknown);
    EXPECT_TRUE(failure.message().contains(QStringLiteral("PROT P"))) << failure.what();
    const QStringList commands = server.commands();
    EXPECT_TRUE(commands.contains(QStringLiteral("PROT P")));
    EXPECT_FALSE(commands.contains(QStringLiteral("RETR /a.txt")));
    EXPECT_FALSE(commands.contains(QStringLiteral("EPSV")));
}

TEST(FtpScriptedOdd, NoLoginIsSentWhenTlsIsRefused) {
    ScriptedFtpServer server; // speaks no TLS
    REQUIRE_STARTED(server);
    const RemoteFetchException failure = failureOf([&] {
        fetchFtpFileBlocking(
            requestFor(url("ftps", server.port(), QStringLiteral("/a.txt")),
                       FtpCredential{QStringLiteral("alice"), QStringLiteral("secret")}));
    });
    EXPECT_EQ(failure.kind(), RemoteFetchErrorKind::connectionRefused);
    EXPECT_EQ(failure.message(), QStringLiteral("Server refused AUTH TLS (500)"));
    for (const QString& command : server.commands())
        EXPECT_FALSE(command.startsWith(QStringLiteral("USER")) ||
                     command.startsWith(QStringLiteral("PASS")))
            << command.toStdString();
}

TEST(FtpScriptedOdd, ProtectedTransferWithTheScriptedServer) {
    ScriptedFtpServer server({QStringLiteral("--tls")});
    REQUIRE_STARTED(server);
    writeSized(server.root() + QStringLiteral("/a.txt"), 5);
    EXPECT_EQ(fetchFtpFileBlocking(requestFor(url("ftps", server.port(), QStringLiteral("/a.txt")),
                                              NoneCredential{}, trusting(server.certificatePath())))
                  .bytes,
              QByteArray(5, '\0'));
    EXPECT_TRUE(server.commands().contains(QStringLiteral("AUTH TLS")));
}

TEST(FtpScriptedOdd, ClosedControlConnectionFailsTheWaitingRead) {
    ScriptedFtpServer server({QStringLiteral("--close-on-retr")});
    REQUIRE_STARTED(server);
    writeSized(server.root() + QStringLiteral("/a.txt"), 3);
    // With a reply time-out this long, only the close itself can end the wait
    // with this message.
    FtpOptions options;
    options.timeout = std::chrono::minutes(5);
    const RemoteFetchException failure = failureOf([&] {
        fetchFtpFileBlocking(requestFor(url("ftp", server.port(), QStringLiteral("/a.txt")),
                                        NoneCredential{}, options));
    });
    EXPECT_EQ(failure.kind(), RemoteFetchErrorKind::connectionRefused);
    EXPECT_EQ(failure.message(), QStringLiteral("Connection closed"));
}

TEST(FtpScriptedOdd, PassiveReplyNamingAnotherHostIsNotFollowed) {
    ScriptedFtpServer server(
        {QStringLiteral("--no-epsv"), QStringLiteral("--pasv-host"), QStringLiteral("10.255.0.1")});
    REQUIRE_STARTED(server);
    writeSized(server.root() + QStringLiteral("/a.txt"), 4);
    FtpOptions options;
    options.timeout = std::chrono::seconds(5); // 10.255.0.1 would only time out
    EXPECT_EQ(fetchFtpFileBlocking(requestFor(url("ftp", server.port(), QStringLiteral("/a.txt")),
                                              NoneCredential{}, options))
                  .bytes.size(),
              4);
    EXPECT_TRUE(server.commands().contains(QStringLiteral("PASV")));
}

TEST(FtpScriptedOdd, OddGreetingAndOverlongReply) {
    ScriptedFtpServer odd({QStringLiteral("--odd-greeting")});
    REQUIRE_STARTED(odd);
    writeSized(odd.root() + QStringLiteral("/a.txt"), 2);
    EXPECT_EQ(fetchFtpFileBlocking(requestFor(url("ftp", odd.port(), QStringLiteral("/a.txt"))))
                  .bytes.size(),
              2);

    ScriptedFtpServer endless({QStringLiteral("--long-reply")});
    REQUIRE_STARTED(endless);
    const RemoteFetchException failure = failureOf([&] {
        fetchFtpFileBlocking(requestFor(url("ftp", endless.port(), QStringLiteral("/a.txt"))));
    });
    EXPECT_EQ(failure.message(), QStringLiteral("Reply line too long"));
}

// Through the dispatcher, as the window and the command line fetch.

TEST(FtpDispatch, FetchMetadataCancelAndLister) {
    ScriptedFtpServer server;
    REQUIRE_STARTED(server);
    ASSERT_TRUE(QDir().mkdir(server.root() + QStringLiteral("/docs")));
    writeSized(server.root() + QStringLiteral("/a.txt"), 10);
    writeSized(server.root() + QStringLiteral("/big.bin"), kRemoteFetchSizeLimit);
    NetworkRemoteDispatcher dispatcher;
    dispatcher.setFtpAnonymousPassword(QStringLiteral("watcher@"));
    const RemoteLocation file =
        *parseRemoteLocation(url("ftp", server.port(), QStringLiteral("/a.txt")));

    const auto fetched = testing::waitForAnswer<RemoteFetchOutcome>([&](auto done) {
        dispatcher.dispatchFetch(file, NoneCredential{}, {}, nullptr, nullptr, done);
    });
    ASSERT_TRUE(fetched);
    ASSERT_TRUE(std::holds_alternative<RemoteFetchResult>(*fetched));
    EXPECT_EQ(std::get<RemoteFetchResult>(*fetched).bytes.size(), 10);
    EXPECT_TRUE(server.commands().contains(QStringLiteral("PASS watcher@")));

    const auto metadata = testing::waitForAnswer<RemoteMetadataOutcome>(
        [&](auto done) { dispatcher.fetchRemoteMetadata(file, NoneCredential{}, {}, done); });
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(std::holds_alternative<RemoteMetadata>(*metadata));
    EXPECT_EQ(std::get<RemoteMetadata>(*metadata).size, 10);
    EXPECT_TRUE(std::get<RemoteMetadata>(*metadata).lastModified);

    // Cancelled at the first progress report of a long transfer.
    auto token = std::make_shared<CancelToken>();
    const auto cancelled = testing::waitForAnswer<RemoteFetchOutcome>([&](auto done) {
        dispatcher.dispatchFetch(
            *parseRemoteLocation(url("ftp", server.port(), QStringLiteral("/big.bin"))),
            NoneCredential{}, {}, token, [token](double) { token->cancel(); }, done);
    });
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(std::holds_alternative<RemoteFetchException>(*cancelled));
    EXPECT_EQ(std::get<RemoteFetchException>(*cancelled).kind(), RemoteFetchErrorKind::cancelled);

    const QString root = url("ftp", server.port(), QStringLiteral("/"));
    FtpLister lister(std::get<FtpLocation>(*parseRemoteLocation(root)), NoneCredential{});
    QObject context;
    const auto listed = testing::waitForAnswer<RemoteListResult>(
        [&](auto done) { lister.list(QStringLiteral("not a location"), &context, done); });
    ASSERT_TRUE(listed);
    ASSERT_FALSE(listed->error);
    QStringList paths;
    for (const DirEntry& entry : listed->entries)
        paths.append(entry.path);
    paths.sort();
    const QString prefix =
        QStringLiteral("ftp://anonymous@127.0.0.1:") + QString::number(server.port());
    EXPECT_EQ(paths,
              (QStringList{prefix + QStringLiteral("/a.txt"), prefix + QStringLiteral("/big.bin"),
                           prefix + QStringLiteral("/docs/")}));
}

} // namespace
} // namespace kestrany
