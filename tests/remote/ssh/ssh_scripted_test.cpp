// The transport and user authentication against a scripted peer: what a real
// server cannot be made to do.

#include "remote/ssh/ssh_auth.h"
#include "remote/ssh/ssh_transport.h"
#include "remote/ssh/ssh_wire.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

using namespace kestrany;
using kestrany::testing::PeerScript;
using kestrany::testing::ScriptedPeer;

namespace {

// Runs the SSH client transport against an in-memory peer whose behaviour each test sets through a
// PeerScript. The handshake helper builds both ends, runs the exchange and returns a PeerRun
// holding the transport, a view of the peer, any SshException and the number of host key checks.
// Tests compare the error text, the negotiated algorithms or the packet counters, and some go on
// to password login over the same transport. Login needs a handshake that ended without an error,
// so those tests assert that first.
struct PeerRun {
    std::unique_ptr<SshTransport> transport;
    // Not owned: the transport holds the peer, so this pointer is good only while the transport
    // lives and keeps it, even after a failed handshake, since tests then ask whether the peer was
    // closed.
    ScriptedPeer* peer = nullptr;
    std::optional<SshException> error;
    int checks = 0;
};

PeerRun handshake(PeerScript script, HostKeyCheck check = {}) {
    PeerRun run;
    auto peer = std::make_unique<ScriptedPeer>(std::move(script));
    run.peer = peer.get();
    run.transport = std::make_unique<SshTransport>(std::move(peer));
    // The callback holds this pointer and a reference to the check parameter, both tied to this
    // call, so it may run only inside the transport's handshake.
    int* checks = &run.checks;
    try {
        run.transport->handshake(QStringLiteral("peer"), 22,
                                 [&, checks](const QString& h, int p, const HostKey& k) {
                                     // Counted before the caller's check runs, so a check that
                                     // throws is counted too.
                                     ++*checks;
                                     if (check)
                                         check(h, p, k);
                                 });
    } catch (const SshException& e) {
        // Only SshException is kept as a result; other exceptions escape and fail the test. The
        // transport stays in the run either way.
        run.error = e;
    }
    return run;
}

// A success becomes a fixed text, so comparing it with an expected message fails readably instead
// of dereferencing an empty optional.
QString errorText(const PeerRun& run) {
    return run.error ? run.error->message() : QStringLiteral("(no error)");
}

TEST(ScriptedTransportTest, FullExchangeAndPasswordLoginUnderEveryCipher) {
    for (const char* cipher :
         {"aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com", "aes128-gcm@openssh.com"}) {
        for (bool strict : {true, false}) {
            PeerScript script;
            script.ciphers = {QString::fromLatin1(cipher)};
            script.strict = strict;
            script.readChunk = 3; // every read short
            PeerRun run = handshake(script);
            ASSERT_FALSE(run.error) << cipher << ": " << errorText(run).toStdString();
            EXPECT_EQ(run.transport->algorithms().cipherClientToServer,
                      QString::fromLatin1(cipher));
            EXPECT_EQ(run.transport->algorithms().strict, strict);
            EXPECT_EQ(run.checks, 1);
            // Strict: both counters start again at 0 after NEWKEYS.
            EXPECT_EQ(run.transport->sendSequence(), strict ? 0u : 3u) << cipher;
            EXPECT_EQ(run.transport->receiveSequence(), strict ? 0u : 3u) << cipher;
            // Packets are encrypted only after NEWKEYS, so login is the first step that puts the
            // negotiated cipher to work in both directions.
            EXPECT_NO_THROW(
                sshPasswordAuth(*run.transport, QStringLiteral("me"), QStringLiteral("good")))
                << cipher;
        }
    }
}

TEST(ScriptedTransportTest, AWrongPasswordIsAnAuthFailure) {
    PeerRun run = handshake(PeerScript{});
    ASSERT_FALSE(run.error);
    try {
        sshPasswordAuth(*run.transport, QStringLiteral("me"), QStringLiteral("bad"));
        // Reached only when login returns normally, which would mean the bad password was
        // accepted.
        FAIL();
    } catch (const SshException& e) {
        EXPECT_EQ(e.kind(), SshErrorKind::auth);
        EXPECT_EQ(e.message(), QStringLiteral("password authentication failed"));
    }
}

TEST(ScriptedTransportTest, IgnoreDuringTheExchange) {
    // Without strict key exchange IGNORE is skipped, and still counted.
    PeerScript lenient;
    lenient.strict = false;
    lenient.ignoresBeforeKexinit = 2;
    lenient.ignoresBeforeReply = 1;
    PeerRun ok = handshake(lenient);
    ASSERT_FALSE(ok.error) << errorText(ok).toStdString();
    // Two IGNOREs before KEXINIT and one before the reply, plus the three packets of the exchange:
    // 2 + 1 + 3 = 6.
    EXPECT_EQ(ok.transport->receiveSequence(), 6u);
    // Under strict key exchange the same messages end the connection.
    PeerScript first = lenient;
    first.strict = true;
    // The copy keeps its two IGNOREs before KEXINIT; clearing this one leaves them as the only
    // cause of the failure.
    first.ignoresBeforeReply = 0;
    PeerRun beforeKexinit = handshake(first);
    EXPECT_EQ(errorText(beforeKexinit),
              QStringLiteral("strict key exchange: KEXINIT was not the server's first message"));
    EXPECT_TRUE(beforeKexinit.peer->closed());
    PeerScript between;
    between.ignoresBeforeReply = 1;
    PeerRun midway = handshake(between);
    EXPECT_EQ(errorText(midway), QStringLiteral("unexpected message 2 during strict key exchange"));
    // The host key comes in the reply, which the IGNORE precedes, so the check is never reached.
    EXPECT_EQ(midway.checks, 0);
}

TEST(ScriptedTransportTest, VersionLinesAndPacketLengths) {
    // A four-byte packet length followed by 64 zero bytes as the start of a body.
    const auto rawLength = [](quint32 length) {
        QByteArray bytes(4, '\0');
        putUint32(bytes.data(), length);
        return bytes + QByteArray(64, '\0');
    };
    // A case that ends in a packet length error also proves that its banner and version line were
    // accepted, because the length is read after them. The banner limit lies between 254 and 255
    // characters before CR LF.
    const struct {
        const char* name;
        QByteArray banner;
        QByteArray identification;
        QByteArray raw;
        const char* message;
    } cases[] = {
        {"two banner lines", "hello\r\nsecond line\n", "SSH-2.0-x", rawLength(0),
         "invalid packet length 0"},
        {"254 characters and CR LF", QByteArray(254, 'b') + "\r\n", "SSH-2.0-x", rawLength(1048577),
         "invalid packet length 1048577"},
        {"255 characters and CR LF",
         QByteArray(255, 'b') + "\r\n",
         "SSH-2.0-x",
         {},
         "banner line too long"},
        {"version 1.5", {}, "SSH-1.5-old", {}, "unsupported server version: SSH-1.5-old"},
        {"version 1.99", {}, "SSH-1.99-compat", rawLength(0), "invalid packet length 0"},
        {"closed mid-packet",
         {},
         "SSH-2.0-x",
         QByteArray("\0\0\0\x20", 4),
         "connection closed by remote host"},
    };
    for (const auto& c : cases) {
        PeerScript script;
        script.banner = c.banner;
        script.identification = c.identification;
        // Cases without raw bytes should fail before any packet is read. If one got further, these
        // four zeros would give "invalid packet length 0" and not the expected message.
        script.rawAfterIdentification = c.raw.isEmpty() ? QByteArray("\0\0\0\0", 4) : c.raw;
        // Small reads split lines and the length field, so the client has to assemble them from
        // pieces.
        script.readChunk = 7;
        PeerRun run = handshake(script);
        EXPECT_EQ(errorText(run), QString::fromLatin1(c.message)) << c.name;
    }
    // 1,048,576 is still accepted as a length (and then waits for the bytes).
    PeerScript largest;
    // Only 64 bytes follow, so the error is the closed connection; one more in the length,
    // 1048577, is refused outright above.
    largest.rawAfterIdentification = rawLength(1048576);
    EXPECT_EQ(errorText(handshake(largest)), QStringLiteral("connection closed by remote host"));
}

TEST(ScriptedTransportTest, Negotiation) {
    PeerScript sha1Only;
    sha1Only.hostKeyAlgorithms = {QStringLiteral("ssh-rsa")};
    EXPECT_EQ(errorText(handshake(sha1Only)),
              QStringLiteral("no common host-key algorithm (need ed25519 or rsa-sha2)"));
    PeerScript noCipher;
    noCipher.ciphers = {QStringLiteral("aes128-ctr")};
    EXPECT_EQ(errorText(handshake(noCipher)), QStringLiteral("no common c2s cipher"));
    PeerScript all;
    all.ciphers = {QStringLiteral("aes128-gcm@openssh.com"),
                   QStringLiteral("chacha20-poly1305@openssh.com"),
                   QStringLiteral("aes256-gcm@openssh.com")};
    PeerRun run = handshake(all);
    ASSERT_FALSE(run.error);
    EXPECT_EQ(run.transport->algorithms().cipherClientToServer,
              QStringLiteral("aes256-gcm@openssh.com")); // ours first, not the server's
}

TEST(ScriptedTransportTest, KeyAgreementAndSignatureFailures) {
    PeerScript zero;
    zero.zeroPublicKey = true;
    PeerRun degenerate = handshake(zero);
    // Stops the test here on a missing error, since the next lines dereference the optional.
    ASSERT_TRUE(degenerate.error);
    EXPECT_EQ(degenerate.error->kind(), SshErrorKind::protocol);
    EXPECT_TRUE(errorText(degenerate).startsWith(QStringLiteral("X25519 key agreement failed")));

    PeerScript corrupt;
    corrupt.corruptSignature = true;
    PeerRun bad = handshake(corrupt);
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->kind(), SshErrorKind::hostKey);
    EXPECT_EQ(errorText(bad), QStringLiteral("host key signature verification failed"));

    // A valid Ed25519 signature under a name other than the negotiated one.
    PeerScript renamed;
    renamed.signatureName = QStringLiteral("ssh-rsa");
    EXPECT_EQ(errorText(handshake(renamed)),
              QStringLiteral("host key signature verification failed"));

    // The negotiated algorithm is ssh-ed25519 but the key is RSA.
    PeerScript rsaKey;
    // An RSA key blob is the type name, then the exponent (here 65537), then the modulus. The
    // exponent's size is passed explicitly because its middle byte is zero and would end a plain C
    // string.
    rsaKey.hostKeyBlob = SshWriter()
                             .writeText(QStringLiteral("ssh-rsa"))
                             .writeMpint(QByteArray("\x01\x00\x01", 3))
                             .writeMpint(QByteArray(256, '\x55'))
                             .toBytes();
    PeerRun wrongType = handshake(rsaKey);
    ASSERT_TRUE(wrongType.error);
    EXPECT_EQ(wrongType.error->kind(), SshErrorKind::hostKey);
}

TEST(ScriptedTransportTest, ARefusedHostKeyClosesBeforeTheNewKeys) {
    // The exception passes through the transport's handshake to the helper's catch with its
    // message unchanged.
    PeerRun run = handshake(PeerScript{}, [](const QString&, int, const HostKey&) {
        throw SshException(SshErrorKind::hostKey, QStringLiteral("changed"));
    });
    EXPECT_EQ(errorText(run), QStringLiteral("changed"));
    EXPECT_TRUE(run.peer->closed());
    EXPECT_EQ(run.peer->packetsAfterNewKeys(), 0); // nothing sent under the new keys
}

TEST(ScriptedTransportTest, DisconnectIsAConnectionError) {
    PeerScript script;
    // The handshake itself completes; the disconnect surfaces during login, yet its kind must be
    // connection, not auth.
    script.disconnectAfterKex = 2;
    PeerRun run = handshake(script);
    ASSERT_FALSE(run.error);
    try {
        sshPasswordAuth(*run.transport, QStringLiteral("me"), QStringLiteral("good"));
        FAIL();
    } catch (const SshException& e) {
        EXPECT_EQ(e.kind(), SshErrorKind::connection);
        EXPECT_EQ(e.message(), QStringLiteral("server disconnected (code 2): bye"));
    }
}

} // namespace
