#pragma once

// A scripted SSH server behind the transport's byte-stream interface: it
// answers the client's bytes as they are written, with real keys and ciphers,
// and can be told to misbehave in ways a real server cannot be made to
// (IGNORE where strict key exchange forbids it, bad lengths, a zero X25519
// key, a mislabelled signature, reads cut into small pieces).

#include "remote/ssh/packet_cipher.h"
#include "remote/ssh/ssh_crypto.h"
#include "remote/ssh/ssh_stream.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <memory>

namespace kestrany::testing {

struct PeerScript {
    QByteArray banner; // lines before the identification
    QByteArray identification = "SSH-2.0-ScriptedPeer_1.0";
    bool strict = true;
    QStringList hostKeyAlgorithms{QStringLiteral("ssh-ed25519")};
    QStringList ciphers{QStringLiteral("aes256-gcm@openssh.com"),
                        QStringLiteral("chacha20-poly1305@openssh.com"),
                        QStringLiteral("aes128-gcm@openssh.com")};
    int ignoresBeforeKexinit = 0;
    int ignoresBeforeReply = 0;
    bool zeroPublicKey = false;
    QString signatureName; // empty: the negotiated host-key algorithm
    bool corruptSignature = false;
    QByteArray hostKeyBlob; // empty: the peer's Ed25519 key
    // Raw bytes sent right after the identification instead of the key exchange.
    QByteArray rawAfterIdentification;
    QByteArray password = "good";
    int readChunk = 1 << 20;     // the most bytes one read returns
    int disconnectAfterKex = -1; // a DISCONNECT with this code instead of SERVICE_ACCEPT
};

class ScriptedPeer final : public SshByteStream {
  public:
    explicit ScriptedPeer(PeerScript script);
    qsizetype readSome(char* buffer, qsizetype max) override;
    void writeAll(const char* data, qsizetype size) override;
    void close() override { closed_ = true; }

    bool closed() const { return closed_; }
    int packetsAfterNewKeys() const { return packetsAfterNewKeys_; }
    QByteArray hostKeyBlob() const;
    QList<QByteArray> received() const { return received_; } // client payloads

  private:
    void handle(const QByteArray& payload);
    void send(const QByteArray& payload);
    void sendKexReply();

    PeerScript script_;
    QByteArray toClient_;
    QByteArray fromClient_;
    bool versionSeen_ = false;
    bool closed_ = false;
    Ed25519PrivateKey hostKey_;
    QByteArray clientVersion_;
    QByteArray clientKexinit_;
    QByteArray serverKexinit_;
    QByteArray qc_;
    QByteArray h_;
    QByteArray mpintK_;
    QString cipherName_;
    std::unique_ptr<PacketCipher> sendCipher_;
    std::unique_ptr<PacketCipher> receiveCipher_;
    quint32 sendSequence_ = 0;
    quint32 receiveSequence_ = 0;
    bool keysIn_ = false;
    int packetsAfterNewKeys_ = 0;
    QList<QByteArray> received_;
};

} // namespace kestrany::testing
