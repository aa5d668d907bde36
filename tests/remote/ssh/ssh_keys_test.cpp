// OpenSSH private key files, host-key signatures and the host-key trust.

#include "local_sshd.h"
#include "remote/core/remote_location.h"
#include "remote/ssh/openssh_key.h"
#include "remote/ssh/sftp_dispatch.h"
#include "remote/ssh/ssh_transport.h"
#include "remote/ssh/ssh_wire.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <gtest/gtest.h>

using namespace kestrany;
using kestrany::testing::TempDir;

namespace {

QString keygen(const TempDir& dir, const QString& name, const QStringList& options) {
    const QString path = dir.path() + u'/' + name;
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-f"), path};
    arguments += options;
    if (kestrany::testing::runTool(QStringLiteral("/usr/bin/ssh-keygen"), arguments) != 0)
        return {};
    return path;
}

QString readText(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(file.readAll());
}

QString authError(const std::function<void()>& action) {
    try {
        action();
    } catch (const SshException& e) {
        EXPECT_EQ(e.kind(), SshErrorKind::auth) << e.message().toStdString();
        return e.message();
    } catch (const SshFormatError& e) {
        return QStringLiteral("format: ") + e.message();
    }
    return QStringLiteral("(no error)");
}

// An armoured openssh-key-v1 file from its fields.
QString keyFile(const QString& cipher, const QString& kdf, const QByteArray& kdfOptions,
                quint32 keys, const QByteArray& section) {
    SshWriter w;
    w.writeRaw(QByteArray("openssh-key-v1\0", 15)).writeText(cipher).writeText(kdf);
    w.writeString(kdfOptions).writeUint32(keys).writeString("public").writeString(section);
    return QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") +
           QString::fromLatin1(w.toBytes().toBase64()) +
           QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----\n");
}

TEST(OpenSshKeyTest, KeysMadeBySshKeygen) {
    TempDir dir;
    const QString ed =
        keygen(dir, QStringLiteral("ed"),
               {QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), {}});
    const QString edEncrypted = keygen(dir, QStringLiteral("ede"),
                                       {QStringLiteral("-t"), QStringLiteral("ed25519"),
                                        QStringLiteral("-N"), QStringLiteral("pw")});
    const QString rsa =
        keygen(dir, QStringLiteral("rsa"),
               {QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
                QStringLiteral("2048"), QStringLiteral("-N"), QStringLiteral("pw")});
    const QString aes128 =
        keygen(dir, QStringLiteral("a128"),
               {QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                QStringLiteral("pw"), QStringLiteral("-Z"), QStringLiteral("aes128-ctr")});
    const QString ecdsa =
        keygen(dir, QStringLiteral("ec"),
               {QStringLiteral("-t"), QStringLiteral("ecdsa"), QStringLiteral("-N"), {}});
    const QString pem = keygen(dir, QStringLiteral("pem"),
                               {QStringLiteral("-t"),
                                QStringLiteral("rsa"),
                                QStringLiteral("-b"),
                                QStringLiteral("2048"),
                                QStringLiteral("-N"),
                                {},
                                QStringLiteral("-m"),
                                QStringLiteral("PEM")});
    ASSERT_FALSE(ed.isEmpty() || edEncrypted.isEmpty() || rsa.isEmpty() || aes128.isEmpty());

    // Unencrypted: read without a passphrase, a given one ignored.
    for (const std::optional<QString>& passphrase :
         {std::optional<QString>(), std::optional(QStringLiteral("x"))}) {
        const SshPrivateKey key = parseOpenSshPrivateKey(readText(ed), passphrase);
        EXPECT_EQ(key.algorithm, QStringLiteral("ssh-ed25519"));
        EXPECT_TRUE(key.ed25519KeyPair.has_value());
    }
    // The public blob is what ssh-keygen wrote beside it.
    const SshPrivateKey edKey = parseOpenSshPrivateKey(readText(edEncrypted), QStringLiteral("pw"));
    EXPECT_EQ(QString::fromLatin1(edKey.publicKeyBlob.toBase64()),
              readText(edEncrypted + QStringLiteral(".pub")).split(u' ').value(1));
    EXPECT_TRUE(parseOpenSshPrivateKey(readText(aes128), QStringLiteral("pw")).ed25519KeyPair);

    // RSA: rsa-sha2-256, a blob of type ssh-rsa with e before n, and a
    // signature the host-key verifier accepts under rsa-sha2-256 only.
    const SshPrivateKey rsaKey = parseOpenSshPrivateKey(readText(rsa), QStringLiteral("pw"));
    EXPECT_EQ(rsaKey.algorithm, QStringLiteral("rsa-sha2-256"));
    EXPECT_EQ(QString::fromLatin1(rsaKey.publicKeyBlob.toBase64()),
              readText(rsa + QStringLiteral(".pub")).split(u' ').value(1));
    const HostKey asHostKey = parseHostKeyBlob(rsaKey.publicKeyBlob);
    EXPECT_EQ(asHostKey.rsaExponent, QByteArray("\x01\x00\x01", 3));
    const QByteArray data = "exchange hash";
    const QByteArray signature = rsaKey.sign(data);
    const auto blob = [&](const char* name) {
        return SshWriter().writeText(QString::fromLatin1(name)).writeString(signature).toBytes();
    };
    EXPECT_TRUE(verifyHostKeySignature(asHostKey, QStringLiteral("rsa-sha2-256"),
                                       blob("rsa-sha2-256"), data));
    EXPECT_FALSE(verifyHostKeySignature(asHostKey, QStringLiteral("rsa-sha2-256"),
                                        blob("rsa-sha2-256"), "other"));
    EXPECT_FALSE(verifyHostKeySignature(asHostKey, QStringLiteral("rsa-sha2-512"),
                                        blob("rsa-sha2-256"), data));
    EXPECT_FALSE(verifyHostKeySignature(asHostKey, QStringLiteral("rsa-sha2-256"),
                                        blob("rsa-sha2-512"), data));
    EXPECT_FALSE(
        verifyHostKeySignature(asHostKey, QStringLiteral("ssh-rsa"), blob("ssh-rsa"), data));
    // The same RSA operation twice gives the same signature (PKCS #1 v1.5 is deterministic).
    EXPECT_EQ(rsaKey.sign(data), signature);

    // Refusals.
    EXPECT_EQ(authError([&] { parseOpenSshPrivateKey(readText(edEncrypted), std::nullopt); }),
              QStringLiteral("This private key is encrypted; a passphrase is required."));
    EXPECT_EQ(authError([&] { parseOpenSshPrivateKey(readText(edEncrypted), QString()); }),
              QStringLiteral("This private key is encrypted; a passphrase is required."));
    EXPECT_EQ(
        authError([&] { parseOpenSshPrivateKey(readText(rsa), QStringLiteral("wrong")); }),
        QStringLiteral("Could not decrypt the private key - wrong passphrase, or corrupt key."));
    if (!ecdsa.isEmpty()) {
        EXPECT_EQ(
            authError([&] { parseOpenSshPrivateKey(readText(ecdsa), std::nullopt); }),
            QStringLiteral("Unsupported key type \"ecdsa-sha2-nistp256\". Only ed25519 and RSA "
                           "keys are supported (or use password authentication)."));
    }
    if (!pem.isEmpty()) {
        EXPECT_TRUE(authError([&] {
                        parseOpenSshPrivateKey(readText(pem), std::nullopt);
                    }).startsWith(QStringLiteral("Classic PEM keys are not supported.")));
    }
}

TEST(OpenSshKeyTest, MalformedFiles) {
    const QByteArray bcrypt = SshWriter().writeString("saltsaltsaltsalt").writeUint32(16).toBytes();
    const struct {
        const char* name;
        QString text;
        std::optional<QString> passphrase;
        const char* message;
    } cases[] = {
        {"not a key", QStringLiteral("hello"), {}, "Unrecognised private-key format."},
        {"bad base64",
         QStringLiteral(
             "-----BEGIN OPENSSH PRIVATE KEY-----\n!!!\n-----END OPENSSH PRIVATE KEY-----"),
         {},
         "Private key is not valid base64."},
        {"wrong magic",
         QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\n") +
             QString::fromLatin1(QByteArray("openssh-key-v2\0xxxxxxxx", 23).toBase64()) +
             QStringLiteral("\n-----END OPENSSH PRIVATE KEY-----"),
         {},
         "Not an OpenSSH private key."},
        {"two keys",
         keyFile(QStringLiteral("none"), QStringLiteral("none"), {}, 2, {}),
         {},
         "Multi-key files are not supported."},
        {"3des-cbc", keyFile(QStringLiteral("3des-cbc"), QStringLiteral("bcrypt"), bcrypt, 1, "x"),
         QStringLiteral("pw"),
         "Unsupported key cipher \"3des-cbc\". Re-encrypt with the default: ssh-keygen -p -Z "
         "aes256-ctr -f <key>."},
        {"kdf none with a cipher",
         keyFile(QStringLiteral("aes256-ctr"), QStringLiteral("none"), {}, 1, "x"),
         QStringLiteral("pw"),
         "Unsupported key KDF \"none\". Re-encrypt with: ssh-keygen -p -f <key>."},
        {"too many rounds",
         keyFile(QStringLiteral("aes256-ctr"), QStringLiteral("bcrypt"),
                 SshWriter().writeString("salt").writeUint32(1u << 30).toBytes(), 1, "x"),
         QStringLiteral("pw"),
         "Unsupported key: bcrypt rounds must be between 1 and 10000, the file has 1073741824."},
        {"check integers differ",
         keyFile(QStringLiteral("none"), QStringLiteral("none"), {}, 1,
                 SshWriter().writeUint32(1).writeUint32(2).toBytes()),
         {},
         "Could not decrypt the private key - wrong passphrase, or corrupt key."},
        {"short ed25519 private key",
         keyFile(QStringLiteral("none"), QStringLiteral("none"), {}, 1,
                 SshWriter()
                     .writeUint32(7)
                     .writeUint32(7)
                     .writeText(QStringLiteral("ssh-ed25519"))
                     .writeString(QByteArray(32, 'p'))
                     .writeString(QByteArray(63, 's'))
                     .toBytes()),
         {},
         "Malformed ed25519 private key."},
        {"truncated section",
         keyFile(QStringLiteral("none"), QStringLiteral("none"), {}, 1, "ab"),
         {},
         "format: SSH packet truncated"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(authError([&] { parseOpenSshPrivateKey(c.text, c.passphrase); }),
                  QString::fromLatin1(c.message))
            << c.name;
}

QByteArray edBlob(char fill) {
    return SshWriter()
        .writeText(QStringLiteral("ssh-ed25519"))
        .writeString(QByteArray(32, fill))
        .toBytes();
}

QString hashedName(const QByteArray& salt, const QString& name) {
    return QStringLiteral("|1|") + QString::fromLatin1(salt.toBase64()) + u'|' +
           QString::fromLatin1(
               QMessageAuthenticationCode::hash(name.toUtf8(), salt, QCryptographicHash::Sha1)
                   .toBase64());
}

TEST(KnownHostEntriesTest, EveryKeyTypeHashedNamesPatternsAndRevocations) {
    TempDir dir;
    const HostKey a = parseHostKeyBlob(edBlob('a'));
    const HostKey b = parseHostKeyBlob(edBlob('b'));
    const HostKey c = parseHostKeyBlob(edBlob('c'));
    const QByteArray ecdsa =
        SshWriter().writeText(QStringLiteral("ecdsa-sha2-nistp256")).writeString("x").toBytes();
    const auto b64 = [](const QByteArray& blob) { return QString::fromLatin1(blob.toBase64()); };
    const QString text =
        hashedName("0123456789abcdefghij", QStringLiteral("[hashed]:2222")) +
        QStringLiteral(" ssh-ed25519 ") + b64(a.blob) + QStringLiteral("\n") +
        QStringLiteral("ecdsaonly ecdsa-sha2-nistp256 ") + b64(ecdsa) + QStringLiteral("\n") +
        QStringLiteral("*.example.org,!bad.example.org ssh-ed25519 ") + b64(b.blob) +
        QStringLiteral("\n@revoked * ssh-ed25519 ") + b64(c.blob) +
        QStringLiteral("\n@cert-authority * ssh-ed25519 ") + b64(a.blob) + QStringLiteral("\n");
    const QString path = dir.write(QStringLiteral("known_hosts"), text.toUtf8());
    KnownHostStore store;
    store.setUnknownHostPolicy(UnknownHostPolicy::refuse);
    store.loadKnownHostsFile(path);
    EXPECT_EQ(store.verify(QStringLiteral("hashed"), 2222, a), KnownHostStore::Verdict::known);
    EXPECT_EQ(store.verify(QStringLiteral("hashed"), 22, a), KnownHostStore::Verdict::unknown);
    EXPECT_THROW(store.verify(QStringLiteral("hashed"), 2222, b), SshException);
    EXPECT_EQ(store.verify(QStringLiteral("www.EXAMPLE.org"), 22, b),
              KnownHostStore::Verdict::known);
    EXPECT_EQ(store.verify(QStringLiteral("bad.example.org"), 22, b),
              KnownHostStore::Verdict::unknown);
    // Known under an ECDSA key only: an Ed25519 key is a change, not a new host.
    try {
        store.verify(QStringLiteral("ecdsaonly"), 22, a);
        FAIL();
    } catch (const SshException& e) {
        EXPECT_EQ(e.kind(), SshErrorKind::hostKey);
        EXPECT_TRUE(e.message().contains(QStringLiteral("has changed")));
    }
    // A revoked key is refused for every host, even one that also lists it.
    try {
        store.checkHostKey(QStringLiteral("anything"), 22, c);
        FAIL();
    } catch (const SshException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("revoked")));
    }
    // Unknown hosts are refused under that policy, accepted on first use otherwise.
    EXPECT_THROW(store.checkHostKey(QStringLiteral("new"), 22, a), SshException);
    store.setUnknownHostPolicy(UnknownHostPolicy::trustOnFirstUse);
    EXPECT_NO_THROW(store.checkHostKey(QStringLiteral("new"), 22, a));
    EXPECT_THROW(store.checkHostKey(QStringLiteral("new"), 22, b), SshException);
}

TEST(KnownHostEntriesTest, AppendedLinesAreReadBack) {
    TempDir dir;
    const QString path = dir.path() + QStringLiteral("/fresh/.ssh/known_hosts");
    const HostKey a = parseHostKeyBlob(edBlob('a'));
    ASSERT_TRUE(appendKnownHost(path, QStringLiteral("h"), 2200, a));
    ASSERT_TRUE(appendKnownHost(path, QStringLiteral("g"), 22, a));
    EXPECT_EQ(QFile(path).size() > 0, true);
    const QList<KnownHostEntry> entries = readKnownHostEntries(path);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].patterns, QStringList{QStringLiteral("[h]:2200")});
    EXPECT_TRUE(entries[0].matches(QStringLiteral("h"), 2200));
    EXPECT_FALSE(entries[0].matches(QStringLiteral("h"), 22));
    EXPECT_TRUE(entries[1].matches(QStringLiteral("g"), 22));
}

// Answers every question with a fixed decision, later, as a dialog would.
class FakePrompt : public HostKeyPrompt {
  public:
    explicit FakePrompt(HostKeyDecision decision) : decision_(decision) {}
    void askUnknownHost(const UnknownHostKey& key,
                        std::function<void(HostKeyDecision)> answer) override {
        asked.append(key);
        pending.push_back(std::move(answer));
    }
    void answerAll() {
        auto answers = std::move(pending);
        pending.clear();
        for (auto& a : answers)
            a(decision_);
    }
    QList<UnknownHostKey> asked;
    std::vector<std::function<void(HostKeyDecision)>> pending;

  private:
    HostKeyDecision decision_;
};

TEST(HostKeyGateTest, DecisionsOnceRememberAndCancel) {
    TempDir dir;
    const QString path = dir.path() + QStringLiteral("/known_hosts");
    const HostKey a = parseHostKeyBlob(edBlob('a'));
    const HostKey b = parseHostKeyBlob(edBlob('b'));
    const auto outcome = [](std::exception_ptr error) -> QString {
        if (!error)
            return QStringLiteral("trusted");
        try {
            std::rethrow_exception(error);
        } catch (const RemoteFetchException& e) {
            return e.message();
        } catch (const SshException& e) {
            return QStringLiteral("hostKey");
        }
        return QStringLiteral("?");
    };
    for (HostKeyDecision decision : {HostKeyDecision::acceptOnce,
                                     HostKeyDecision::acceptAndRemember, HostKeyDecision::cancel}) {
        QFile::remove(path);
        HostKeyGate gate;
        gate.setKnownHostsPath(path);
        FakePrompt prompt(decision);
        gate.setPrompt(&prompt);
        QStringList results;
        // Two checks for one host while its question is open: one question.
        gate.check(QStringLiteral("h"), 22, a,
                   [&](std::exception_ptr e) { results << outcome(e); });
        gate.check(QStringLiteral("h"), 22, b,
                   [&](std::exception_ptr e) { results << outcome(e); });
        ASSERT_EQ(prompt.asked.size(), 1);
        EXPECT_EQ(prompt.asked[0].fingerprint, hostKeyFingerprint(a));
        EXPECT_EQ(prompt.asked[0].keyType, QStringLiteral("ssh-ed25519"));
        EXPECT_TRUE(results.isEmpty());
        prompt.answerAll();
        if (decision == HostKeyDecision::cancel) {
            EXPECT_EQ(results,
                      (QStringList{QStringLiteral("Cancelled"), QStringLiteral("Cancelled")}));
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        // The accepted key is trusted; the other one, for the same host, is a change.
        EXPECT_EQ(results, (QStringList{QStringLiteral("trusted"), QStringLiteral("hostKey")}));
        results.clear();
        gate.check(QStringLiteral("h"), 22, a,
                   [&](std::exception_ptr e) { results << outcome(e); });
        EXPECT_EQ(results, QStringList{QStringLiteral("trusted")});
        EXPECT_EQ(prompt.asked.size(), 1); // not asked again
        EXPECT_EQ(QFile::exists(path), decision == HostKeyDecision::acceptAndRemember);
        if (decision == HostKeyDecision::acceptAndRemember) {
            KnownHostStore fresh;
            fresh.loadKnownHostsFile(path);
            EXPECT_EQ(fresh.verify(QStringLiteral("h"), 22, a), KnownHostStore::Verdict::known);
        }
    }
}

// With nobody to ask, an unknown host is refused unless the gate's owner
// chose to trust on first use; a host known_hosts holds passes either way.
TEST(HostKeyGateTest, WithoutAPromptTheStorePolicyDecides) {
    TempDir dir;
    const QString path = dir.path() + QStringLiteral("/known_hosts");
    const HostKey known = parseHostKeyBlob(edBlob('k'));
    const HostKey stranger = parseHostKeyBlob(edBlob('s'));
    appendKnownHost(path, QStringLiteral("known.example"), 22, known);
    const auto trusted = [](HostKeyGate& gate, const QString& host, const HostKey& key) {
        std::optional<bool> result;
        gate.check(host, 22, key, [&](std::exception_ptr e) { result = !e; });
        EXPECT_TRUE(result.has_value()) << "a gate without a prompt answers at once";
        return result.value_or(false);
    };
    HostKeyGate strict;
    strict.setKnownHostsPath(path);
    EXPECT_TRUE(trusted(strict, QStringLiteral("known.example"), known));
    EXPECT_FALSE(trusted(strict, QStringLiteral("new.example"), stranger));
    EXPECT_FALSE(trusted(strict, QStringLiteral("new.example"), stranger)) << "never remembered";

    HostKeyGate lenient;
    lenient.setKnownHostsPath(path);
    lenient.store().setUnknownHostPolicy(UnknownHostPolicy::trustOnFirstUse);
    EXPECT_TRUE(trusted(lenient, QStringLiteral("new.example"), stranger));
    EXPECT_FALSE(trusted(lenient, QStringLiteral("known.example"), stranger))
        << "a changed key stays a mismatch";
}

TEST(SftpChildLocationTest, Table) {
    const auto child = [](const char* user, const char* host, int port, const char* path) {
        SftpLocation folder;
        folder.user = QString::fromLatin1(user);
        folder.host = QString::fromLatin1(host);
        folder.port = port;
        folder.path = QString::fromLatin1(path);
        return sftpChildLocation(folder, QStringLiteral("f.txt"));
    };
    EXPECT_EQ(child("u", "h", 22, "/srv"), QStringLiteral("scp://u@h/srv/f.txt"));
    EXPECT_EQ(child("u", "h", 2222, "/srv/"), QStringLiteral("scp://u@h:2222/srv/f.txt"));
    EXPECT_EQ(child("u", "::1", 2222, "/"), QStringLiteral("scp://u@[::1]:2222/f.txt"));
    EXPECT_EQ(child("u", "h", 22, "docs"), QStringLiteral("u@h:docs/f.txt"));
    // Each form parses back to the same child.
    for (const QString& text : {child("u", "h", 2222, "/srv"), child("u", "h", 22, "docs")}) {
        const auto parsed = parseRemoteLocation(text);
        ASSERT_TRUE(parsed && std::holds_alternative<SftpLocation>(*parsed)) << text.toStdString();
        EXPECT_TRUE(std::get<SftpLocation>(*parsed).path.endsWith(QStringLiteral("/f.txt")));
    }
}

} // namespace
