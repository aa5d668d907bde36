#pragma once

// The SSH-2 transport (RFC 4253): version exchange, the binary packet protocol
// with per-direction sequence numbers, one curve25519-sha256 key exchange
// (RFC 8731) with strict key exchange against prefix truncation (the
// kex-strict-*-v00@openssh.com extension), Ed25519 and RSA (rsa-sha2-256/512)
// host keys, and the negotiated packet ciphers. No re-keying: a connection
// lives for one operation. Blocking; runs on the worker thread of its operation.

#include "remote/core/known_hosts.h"
#include "remote/ssh/packet_cipher.h"
#include "remote/ssh/ssh_stream.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kestrany {

namespace ssh_msg {
inline constexpr int disconnect = 1, ignore = 2, unimplemented = 3, debug = 4, serviceRequest = 5,
                     serviceAccept = 6, kexinit = 20, newkeys = 21, kexEcdhInit = 30,
                     kexEcdhReply = 31;
}

// Refuses a host key by throwing SshException (hostKey, or protocol "cancelled").
using HostKeyCheck = std::function<void(const QString& host, int port, const HostKey& key)>;

inline constexpr quint32 kMaxSshPacketLength = 1048576;
inline constexpr int kMaxBannerLine = 255; // bytes before the line feed

struct KexAlgorithms {
    QString kex;
    QString hostKey;
    QString cipherClientToServer;
    QString cipherServerToClient;
    bool strict = false;
};

class SshTransport {
  public:
    explicit SshTransport(std::unique_ptr<SshByteStream> stream);
    ~SshTransport();

    // Version exchange, key exchange, the host-key check, then the new ciphers.
    void handshake(const QString& host, int port, const HostKeyCheck& check);

    void sendPacket(const QByteArray& payload);
    // The next message for the layers above (IGNORE and DEBUG skipped).
    QByteArray readPacket();
    void close();

    const QByteArray& sessionId() const { return sessionId_; }
    const QString& serverIdentification() const { return serverId_; }
    const KexAlgorithms& algorithms() const { return algorithms_; }
    const HostKey& hostKey() const { return hostKey_; }
    quint32 sendSequence() const { return sendSequence_; }
    quint32 receiveSequence() const { return receiveSequence_; }

    static QString clientIdentification() { return QStringLiteral("SSH-2.0-Kestrany"); }
    // Ours, in order of preference.
    static QStringList kexAlgorithms();
    static QStringList hostKeyAlgorithms();
    static QStringList cipherAlgorithms();

  private:
    void exchangeVersions();
    QByteArray readLine();
    void fill(qsizetype needed);
    QByteArray take(qsizetype n);
    QByteArray readPacketRaw();
    void keyExchange(const QString& host, int port, const HostKeyCheck& check);

    std::unique_ptr<SshByteStream> stream_;
    QByteArray inbox_;
    qsizetype inboxOffset_ = 0;
    std::unique_ptr<PacketCipher> sendCipher_;
    std::unique_ptr<PacketCipher> receiveCipher_;
    quint32 sendSequence_ = 0;
    quint32 receiveSequence_ = 0;
    quint32 lastSequence_ = 0; // of the packet read last
    bool inInitialKex_ = true;
    bool strict_ = false;
    QString serverId_;
    QByteArray sessionId_;
    KexAlgorithms algorithms_;
    HostKey hostKey_;
    bool closed_ = false;
};

// Verifies the exchange-hash signature of a host key under the negotiated
// host-key algorithm: the key must be of it and so must the signature.
bool verifyHostKeySignature(const HostKey& key, const QString& algorithm,
                            const QByteArray& signatureBlob, const QByteArray& data);

// The first of ours that the server lists, or empty.
QString firstCommon(const QStringList& ours, const QStringList& theirs);

} // namespace kestrany
