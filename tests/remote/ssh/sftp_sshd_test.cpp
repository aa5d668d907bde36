// The SSH client and SFTP against a real OpenSSH server started by each test.

#include "local_sshd.h"
#include "remote/dispatch/network_dispatcher.h"
#include "remote/ssh/sftp_client.h"
#include "remote/ssh/sftp_dispatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kestrany;
using kestrany::testing::LocalSshd;
using kestrany::testing::SshdOptions;

namespace {

// Skips before it asserts, so a machine without sshd is not reported as a failure. Both macros
// return from the enclosing function, so this belongs directly in a test body, after the server is
// constructed.
#define REQUIRE_SSHD(server)                                                                       \
    if (!LocalSshd::available())                                                                   \
        GTEST_SKIP() << "openssh-server is not installed";                                         \
    ASSERT_TRUE((server).started()) << (server).failure().toStdString()

// The text is built from the same values as the fields, so the two agree. The path must start with
// a slash, since nothing is put between it and the port: port 2200 and /d/a.txt end up as
// 2200/d/a.txt.
SftpLocation locationOf(const LocalSshd& server, const QString& path,
                        const QString& user = QStringLiteral("root")) {
    SftpLocation l;
    l.user = user;
    l.host = QStringLiteral("127.0.0.1");
    l.port = server.port();
    l.path = path;
    l.text = QStringLiteral("scp://%1@127.0.0.1:%2%3").arg(user).arg(server.port()).arg(path);
    return l;
}

// The check refuses a key by throwing, so without a store the lambda simply returns and every host
// key is accepted. With one, only the pointer is captured, and the store must outlive each fetch
// made with the request.
SftpRequest requestFor(const LocalSshd& server, const QString& path, RemoteCredential credential,
                       KnownHostStore* store = nullptr) {
    SftpRequest request;
    request.location = locationOf(server, path);
    request.credential = std::move(credential);
    request.hostKeyCheck = [store](const QString& host, int port, const HostKey& key) {
        if (store)
            store->checkHostKey(host, port, key);
    };
    return request;
}

RemoteCredential password() {
    return SshPasswordCredential{kestrany::testing::kSshdPassword};
}

// Bytes that show up a misplaced chunk. Within 4096 bytes the values repeat every 256, and each
// further block of 4096 is shifted up by one: index 1 gives 131, index 4097 gives 132. The shift
// wraps after 256 blocks, so data exactly 1 MiB apart is equal.
QByteArray pattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + (i >> 12)) & 0xFF);
    return bytes;
}

// Client and server share the file system, so the returned local path is also the remote one.
// Other users get read access but the group none; the permission test narrows this again. An
// existing file of that name is overwritten.
QString writeServed(const LocalSshd& server, const QString& name, const QByteArray& bytes) {
    const QString path = server.dataFolder() + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadOther);
    return path;
}

// Hands the exception back as a value so that a test can check kind and message after the fetch.
// If nothing is thrown, the result has the kind unknown, which fails the callers' checks for a
// specific kind. Other exception types pass through and fail the test.
RemoteFetchException failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RemoteFetchException& error) {
        return error;
    }
    return RemoteFetchException(RemoteFetchErrorKind::unknown, QStringLiteral("(no failure)"));
}

class SftpCipherTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SftpCipherTest, EachCipherFetchesAFileWithPasswordLogin) {
    // The server is limited to the one cipher, so a login that works at all must have negotiated
    // it.
    LocalSshd server(SshdOptions{QStringLiteral("ed25519"), QString::fromLatin1(GetParam()), {}});
    REQUIRE_SSHD(server);
    const QByteArray content = pattern(300000); // several pipelined reads and a short last one
    const QString path = writeServed(server, QStringLiteral("a.bin"), content);
    // Opened by hand instead of through fetchSftpFileBlocking, because the test reads the
    // negotiated algorithms from the live connection. The empty callback accepts the host key.
    auto connection = SftpConnection::open(
        connectTcp(QStringLiteral("127.0.0.1"), server.port(), std::make_shared<SshAbort>()),
        locationOf(server, path), password(), [](const QString&, int, const HostKey&) {});
    EXPECT_EQ(connection->transport().algorithms().cipherClientToServer,
              QString::fromLatin1(GetParam()));
    EXPECT_EQ(connection->transport().algorithms().cipherServerToClient,
              QString::fromLatin1(GetParam()));
    EXPECT_EQ(connection->transport().algorithms().hostKey, QStringLiteral("ssh-ed25519"));
    EXPECT_TRUE(connection->transport().algorithms().strict); // OpenSSH speaks strict kex
    EXPECT_EQ(connection->sftp().readFile(path, content.size(), {}, {}), content);
    // Asked after the read on the same connection, so it also shows that requests and replies are
    // still in step after the pipelined reads.
    EXPECT_EQ(connection->sftp().stat(path).size, quint64(content.size()));
}

INSTANTIATE_TEST_SUITE_P(Ciphers, SftpCipherTest,
                         ::testing::Values("aes256-gcm@openssh.com",
                                           "chacha20-poly1305@openssh.com",
                                           "aes128-gcm@openssh.com"));

TEST(SftpSshdTest, RsaHostKeyWithRsaSha2Signatures) {
    LocalSshd server(SshdOptions{QStringLiteral("rsa"), {}, {}});
    REQUIRE_SSHD(server);
    const QString path = writeServed(server, QStringLiteral("r.txt"), "over an RSA host key\n");
    KnownHostStore store;
    // The store has its default policy and no entries, so the fetch succeeds only by trusting the
    // unknown key, which leaves the entry checked below.
    const SftpRequest request = requestFor(server, path, password(), &store);
    EXPECT_EQ(fetchSftpFileBlocking(request).bytes, QByteArray("over an RSA host key\n"));
    // The key trusted on first use is the server's own.
    EXPECT_EQ(store.entries().value(QStringLiteral("127.0.0.1:%1").arg(server.port())),
              server.hostKeyFingerprint());
}

TEST(SftpSshdTest, KeyFilesLogIn) {
    LocalSshd server;
    REQUIRE_SSHD(server);
    const QString path = writeServed(server, QStringLiteral("k.txt"), "by key\n");
    const struct {
        const char* name;
        const char* type;
        const char* passphrase;
    } cases[] = {
        {"ed_plain", "ed25519", ""},
        {"ed_encrypted", "ed25519", "secret words"},
        {"rsa_plain", "rsa", ""},
        {"rsa_encrypted", "rsa", "another secret"},
    };
    // makeUserKey authorises each key as it goes, and each fetch is given that single key, so one
    // key format that fails cannot hide behind another.
    for (const auto& c : cases) {
        const QString key =
            server.makeUserKey(QString::fromLatin1(c.name), QString::fromLatin1(c.type),
                               QString::fromLatin1(c.passphrase));
        ASSERT_FALSE(key.isEmpty()) << c.name;
        SshKeyCredential credential{key, std::nullopt};
        if (*c.passphrase)
            credential.passphrase = QString::fromLatin1(c.passphrase);
        EXPECT_EQ(fetchSftpFileBlocking(requestFor(server, path, credential)).bytes,
                  QByteArray("by key\n"))
            << c.name;
    }
    // A wrong passphrase, a key the server does not know, a wrong password.
    const QString encrypted = server.folder() + QStringLiteral("/ed_encrypted");
    // This key is authorised on the server, so only the decryption on the client can fail. The
    // three failures share the kind unauthorized, and the message is what tells them apart.
    RemoteFetchException wrong = failureOf([&] {
        fetchSftpFileBlocking(
            requestFor(server, path, SshKeyCredential{encrypted, QStringLiteral("wrong")}));
    });
    EXPECT_EQ(wrong.kind(), RemoteFetchErrorKind::unauthorized);
    EXPECT_EQ(
        wrong.message(),
        QStringLiteral("Could not decrypt the private key - wrong passphrase, or corrupt key."));
    // The last argument keeps the public key out of the authorised ones: the file itself can be
    // read, and it is the server that turns the key down.
    const QString stranger =
        server.makeUserKey(QStringLiteral("stranger"), QStringLiteral("ed25519"), QString(), false);
    RemoteFetchException refused = failureOf([&] {
        fetchSftpFileBlocking(requestFor(server, path, SshKeyCredential{stranger, std::nullopt}));
    });
    EXPECT_EQ(refused.kind(), RemoteFetchErrorKind::unauthorized);
    EXPECT_EQ(refused.message(), QStringLiteral("public-key authentication failed"));
    RemoteFetchException badPassword = failureOf([&] {
        fetchSftpFileBlocking(
            requestFor(server, path, SshPasswordCredential{QStringLiteral("nope")}));
    });
    EXPECT_EQ(badPassword.kind(), RemoteFetchErrorKind::unauthorized);
    EXPECT_EQ(badPassword.message(), QStringLiteral("password authentication failed"));
}

TEST(SftpSshdTest, FiftyMebibytesFetchOneByteMoreFails) {
    LocalSshd server;
    REQUIRE_SSHD(server);
    const QByteArray content = pattern(kRemoteFetchSizeLimit);
    const QString exact = writeServed(server, QStringLiteral("limit.bin"), content);
    QByteArray larger = content;
    larger.append('x');
    const QString over = writeServed(server, QStringLiteral("over.bin"), larger);
    larger.clear();
    std::vector<double> progress;
    const RemoteFetchResult result = fetchSftpFileBlocking(
        requestFor(server, exact, password()), [&](double f) { progress.push_back(f); });
    EXPECT_EQ(result.bytes.size(), content.size());
    EXPECT_TRUE(result.bytes == content);
    EXPECT_EQ(result.size, kRemoteFetchSizeLimit);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    const RemoteFetchException tooLarge =
        failureOf([&] { fetchSftpFileBlocking(requestFor(server, over, password())); });
    EXPECT_EQ(tooLarge.kind(), RemoteFetchErrorKind::tooLarge);
    EXPECT_EQ(tooLarge.message(), QStringLiteral("File too large"));
}

TEST(SftpSshdTest, ListingMissingFileDirectoryAndEmptyFile) {
    LocalSshd server;
    REQUIRE_SSHD(server);
    writeServed(server, QStringLiteral("one.txt"), "1");
    writeServed(server, QStringLiteral("empty.txt"), QByteArray());
    QDir(server.dataFolder()).mkdir(QStringLiteral("sub"));
    std::vector<SftpDirEntry> entries =
        listSftpDirectoryBlocking(requestFor(server, server.dataFolder(), password()));
    // The server lists in no promised order, so the names are sorted before they are checked by
    // index. The count of 3 also shows that the entries . and .. were left out.
    std::sort(entries.begin(), entries.end(),
              [](const SftpDirEntry& a, const SftpDirEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QStringLiteral("empty.txt"));
    EXPECT_EQ(entries[0].size, 0);
    EXPECT_EQ(entries[1].name, QStringLiteral("one.txt"));
    EXPECT_FALSE(entries[1].isDirectory);
    EXPECT_EQ(entries[1].size, 1);
    EXPECT_TRUE(entries[1].modified.has_value());
    EXPECT_EQ(entries[2].name, QStringLiteral("sub"));
    EXPECT_TRUE(entries[2].isDirectory);
    const std::vector<DirEntry> rows =
        sftpDirEntries(locationOf(server, server.dataFolder()), entries);
    EXPECT_EQ(rows[1].path, QStringLiteral("scp://root@127.0.0.1:%1%2/one.txt")
                                .arg(server.port())
                                .arg(server.dataFolder()));

    // A missing file and a folder get kinds of their own, so a caller need not read the message to
    // tell them apart.
    const RemoteFetchException missing = failureOf([&] {
        fetchSftpFileBlocking(
            requestFor(server, server.dataFolder() + QStringLiteral("/nothing"), password()));
    });
    EXPECT_EQ(missing.kind(), RemoteFetchErrorKind::notFound);
    EXPECT_EQ(missing.message(),
              QStringLiteral("no such file: ") + server.dataFolder() + QStringLiteral("/nothing"));
    const RemoteFetchException folder = failureOf(
        [&] { fetchSftpFileBlocking(requestFor(server, server.dataFolder(), password())); });
    EXPECT_EQ(folder.kind(), RemoteFetchErrorKind::isDirectory);
    // Zero bytes is a valid result here, not a failure: an error would throw and end the test.
    EXPECT_TRUE(
        fetchSftpFileBlocking(
            requestFor(server, server.dataFolder() + QStringLiteral("/empty.txt"), password()))
            .bytes.isEmpty());
    const RemoteMetadata metadata = fetchSftpMetadataBlocking(
        requestFor(server, server.dataFolder() + QStringLiteral("/one.txt"), password()));
    EXPECT_EQ(metadata.size, 1);
    EXPECT_TRUE(metadata.lastModified.has_value());
}

TEST(SftpSshdTest, PermissionDeniedForAnotherUser) {
    // "nobody" logs in by key (its shell never runs: sftp is served in-process)
    // and may not read a file only root can read.
    LocalSshd server(SshdOptions{
        QStringLiteral("ed25519"),
        {},
        {QStringLiteral("Match User nobody"), QStringLiteral("  ForceCommand internal-sftp")}});
    REQUIRE_SSHD(server);
    const QString path = writeServed(server, QStringLiteral("secret.txt"), "root only");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString key =
        server.makeUserKey(QStringLiteral("nobody_key"), QStringLiteral("ed25519"), QString());
    SftpRequest request = requestFor(server, path, SshKeyCredential{key, std::nullopt});
    // requestFor sets root, who could read the file, so the denial also shows that this changed
    // field decides the login.
    request.location.user = QStringLiteral("nobody");
    const RemoteFetchException denied = failureOf([&] { fetchSftpFileBlocking(request); });
    EXPECT_EQ(denied.kind(), RemoteFetchErrorKind::unauthorized) << denied.message().toStdString();
    // A refused login has the same kind, so the message with the path is needed to show that the
    // login worked and the read was denied.
    EXPECT_EQ(denied.message(), QStringLiteral("permission denied: ") + path);
}

TEST(SftpSshdTest, HostKeysFromKnownHostsAndAChangedKey) {
    LocalSshd server;
    REQUIRE_SSHD(server);
    const QString path = writeServed(server, QStringLiteral("h.txt"), "h");
    kestrany::testing::TempDir home;
    const QString knownHosts = home.path() + QStringLiteral("/known_hosts");

    // Listed: accepted even when unknown hosts are refused.
    home.write(QStringLiteral("known_hosts"), server.hostKeyLine().toLatin1() + '\n');
    {
        KnownHostStore store;
        // With unknown hosts refused, the fetch can pass only if the line in the file was found
        // and matched. Each block has its own store, so nothing accepted in one carries over to
        // the next.
        store.setUnknownHostPolicy(UnknownHostPolicy::refuse);
        store.loadKnownHostsFile(knownHosts);
        EXPECT_EQ(fetchSftpFileBlocking(requestFor(server, path, password(), &store)).bytes, "h");
    }
    // Unknown: refused with its fingerprint and the option that accepts it.
    {
        KnownHostStore store;
        store.setUnknownHostPolicy(UnknownHostPolicy::refuse);
        // No file is loaded into this store, so the host is unknown even though known_hosts still
        // lists it.
        const RemoteFetchException unknown =
            failureOf([&] { fetchSftpFileBlocking(requestFor(server, path, password(), &store)); });
        EXPECT_EQ(unknown.kind(), RemoteFetchErrorKind::hostKeyMismatch);
        EXPECT_TRUE(unknown.message().contains(server.hostKeyFingerprint()))
            << unknown.message().toStdString();
        EXPECT_TRUE(unknown.message().contains(QLatin1String(kAcceptNewHostKeyOption)));
    }
    // Changed: the host is known under another key (of another type, too).
    LocalSshd other(SshdOptions{QStringLiteral("rsa"), {}, {}});
    ASSERT_TRUE(other.started());
    QString otherLine = other.hostKeyLine();
    // Puts the second server's key under the first server's port, since a host is looked up by
    // address and port: with ports 4001 and 4002, a line for 4002 becomes one for 4001.
    otherLine.replace(QString::number(other.port()), QString::number(server.port()));
    home.write(QStringLiteral("known_hosts"), otherLine.toLatin1() + '\n');
    {
        KnownHostStore store;
        // The policy stays at its default, which trusts unknown hosts, so the refusal can only
        // come from the conflict with the listed key.
        store.loadKnownHostsFile(knownHosts);
        const RemoteFetchException changed =
            failureOf([&] { fetchSftpFileBlocking(requestFor(server, path, password(), &store)); });
        EXPECT_EQ(changed.kind(), RemoteFetchErrorKind::hostKeyMismatch);
        EXPECT_TRUE(changed.message().contains(QStringLiteral("has changed")));
    }
    // Hashed the way ssh-keygen -H writes it: still known.
    home.write(QStringLiteral("known_hosts"), server.hostKeyLine().toLatin1() + '\n');
    // Rewrites the file in place with hashed host names, so the host no longer appears in clear
    // and a plain text comparison would miss it. The clear line is written again first because the
    // file still held the other server's key.
    ASSERT_EQ(kestrany::testing::runTool(QStringLiteral("/usr/bin/ssh-keygen"),
                                         {QStringLiteral("-H"), QStringLiteral("-f"), knownHosts}),
              0);
    {
        KnownHostStore store;
        store.setUnknownHostPolicy(UnknownHostPolicy::refuse);
        store.loadKnownHostsFile(knownHosts);
        EXPECT_EQ(fetchSftpFileBlocking(requestFor(server, path, password(), &store)).bytes, "h");
    }
}

TEST(SftpSshdTest, TheDispatcherFetchesAndCancels) {
    LocalSshd server;
    REQUIRE_SSHD(server);
    const QString small = writeServed(server, QStringLiteral("s.txt"), "through the dispatcher");
    const QString large = writeServed(server, QStringLiteral("l.bin"), pattern(40 << 20));
    NetworkRemoteDispatcher dispatcher;
    // The dispatcher's own gate refuses hosts nobody was asked about; this
    // one trusts the test's server on first use.
    kestrany::testing::TempDir home;
    HostKeyGate gate;
    gate.setKnownHostsPath(home.path() + QStringLiteral("/known_hosts"));
    gate.store().setUnknownHostPolicy(UnknownHostPolicy::trustOnFirstUse);
    dispatcher.setHostKeyGate(&gate);
    std::optional<RemoteFetchOutcome> outcome;
    const RemoteLocation location = locationOf(server, small);
    dispatcher.dispatchFetch(location, password(), {}, nullptr, nullptr,
                             [&](RemoteFetchOutcome o) { outcome = std::move(o); });
    EXPECT_FALSE(outcome.has_value()); // never inside the call
    // The outcome is delivered through the event loop, so the wait must keep processing events;
    // sleeping would never see it. The limit of 30 seconds turns a lost callback into a failed
    // assertion.
    QElapsedTimer timer;
    timer.start();
    while (!outcome && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<RemoteFetchResult>(*outcome));
    EXPECT_EQ(std::get<RemoteFetchResult>(*outcome).bytes, "through the dispatcher");

    // Without this the next wait would end at once on the first fetch's result.
    outcome.reset();
    auto token = std::make_shared<CancelToken>();
    bool cancelledOnce = false;
    dispatcher.dispatchFetch(
        locationOf(server, large), password(), {}, token,
        [&](double f) {
            // Cancels from inside the progress callback, past 5 percent, which is about 2 of the
            // 40 MiB. The flag keeps later progress calls from cancelling again.
            if (f > 0.05 && !cancelledOnce) {
                cancelledOnce = true;
                token->cancel();
            }
        },
        [&](RemoteFetchOutcome o) { outcome = std::move(o); });
    timer.restart();
    while (!outcome && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(outcome.has_value());
    // A cancelled fetch still reports an outcome, so a caller that waits for the callback is not
    // left hanging.
    ASSERT_TRUE(std::holds_alternative<RemoteFetchException>(*outcome));
    EXPECT_EQ(std::get<RemoteFetchException>(*outcome).kind(), RemoteFetchErrorKind::cancelled);
}

// Answers on the next turn of the event loop, as a dialog would.
class LaterPrompt : public HostKeyPrompt {
  public:
    explicit LaterPrompt(HostKeyDecision decision) : decision_(decision) {}
    void askUnknownHost(const UnknownHostKey& key,
                        std::function<void(HostKeyDecision)> answer) override {
        asked.append(key);
        // Both are copied into the lambda, because it runs after this call has returned and its
        // answer parameter is gone.
        QTimer::singleShot(0, [answer, d = decision_] { answer(d); });
    }
    QList<UnknownHostKey> asked;

  private:
    HostKeyDecision decision_;
};

// Runs the event loop until a callback has filled the value, for about 30 seconds at most; false
// means that it never came. The reference is read again on each turn, so the callback must write
// to that same optional.
template <typename T> bool waitFor(const std::optional<T>& value) {
    QElapsedTimer timer;
    timer.start();
    while (!value && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return value.has_value();
}

TEST(SftpSshdTest, TheWindowsGateAsksOnceAndTheListerLists) {
    LocalSshd server;
    REQUIRE_SSHD(server);
    const QString file = writeServed(server, QStringLiteral("x.txt"), "x");
    kestrany::testing::TempDir home;
    HostKeyGate gate;
    gate.setKnownHostsPath(home.path() + QStringLiteral("/known_hosts"));
    LaterPrompt prompt(HostKeyDecision::acceptOnce);
    gate.setPrompt(&prompt);
    // Both rounds use the same gate, and each makes a new request, so the second passes without a
    // question only if the gate remembers the first answer.
    for (int round = 0; round < 2; ++round) {
        std::optional<RemoteMetadataOutcome> outcome;
        dispatchSftpMetadata(locationOf(server, file), password(), &gate,
                             [&](RemoteMetadataOutcome o) { outcome = std::move(o); });
        ASSERT_TRUE(waitFor(outcome));
        ASSERT_TRUE(std::holds_alternative<RemoteMetadata>(*outcome));
        EXPECT_EQ(std::get<RemoteMetadata>(*outcome).size, 1);
    }
    ASSERT_EQ(prompt.asked.size(), 1); // accepted once: not asked again this session
    EXPECT_EQ(prompt.asked[0].fingerprint, server.hostKeyFingerprint());
    EXPECT_EQ(prompt.asked[0].port, server.port());

    SftpLister lister(locationOf(server, server.dataFolder()), password(), &gate);
    QObject context;
    std::optional<RemoteListResult> listing;
    lister.list(lister.location(), &context, [&](RemoteListResult r) { listing = std::move(r); });
    ASSERT_TRUE(waitFor(listing));
    ASSERT_FALSE(listing->error) << listing->error->toStdString();
    ASSERT_EQ(listing->entries.size(), 1u);
    EXPECT_EQ(listing->entries[0].name, QStringLiteral("x.txt"));
    EXPECT_EQ(listing->entries[0].size, 1);

    // Cancelled in the dialog: the fetch ends as cancelled.
    HostKeyGate strictGate;
    // A fresh gate has none of the first one's session answers, and acceptOnce is expected to
    // leave nothing under this shared path, so the host is unknown again and the prompt is asked.
    strictGate.setKnownHostsPath(home.path() + QStringLiteral("/known_hosts"));
    LaterPrompt no(HostKeyDecision::cancel);
    strictGate.setPrompt(&no);
    std::optional<RemoteFetchOutcome> fetched;
    dispatchSftpFetch(locationOf(server, file), password(), &strictGate, nullptr, nullptr,
                      [&](RemoteFetchOutcome o) { fetched = std::move(o); });
    ASSERT_TRUE(waitFor(fetched));
    ASSERT_TRUE(std::holds_alternative<RemoteFetchException>(*fetched));
    // A cancel by the user keeps its own kind, apart from the hostKeyMismatch that a refusal by
    // policy gives.
    EXPECT_EQ(std::get<RemoteFetchException>(*fetched).kind(), RemoteFetchErrorKind::cancelled);
}

} // namespace
