#pragma once

// The protection of one direction of an SSH connection (RFC 4253 section 6):
// none before the first key exchange, AES-GCM (RFC 5647, "aes128-gcm@openssh.com"
// and "aes256-gcm@openssh.com") and "chacha20-poly1305@openssh.com". The
// transport keeps the sequence numbers; a cipher is used by one packet at a time.
// open() throws SshFormatError; the transport reports it as a protocol error.

#include <QByteArray>
#include <memory>

struct evp_cipher_ctx_st;
struct evp_mac_st;

namespace kestrany {

class PacketCipher {
  public:
    virtual ~PacketCipher() = default;
    // The complete binary packet for the payload.
    virtual QByteArray seal(const QByteArray& payload, quint32 sequence) = 0;
    // The packet length from the first four bytes of a packet.
    virtual quint32 decryptLength(const char* first4, quint32 sequence) = 0;
    // The payload; rest holds packet length + tagLength() bytes.
    virtual QByteArray open(const char* first4, const QByteArray& rest, quint32 sequence) = 0;
    virtual int tagLength() const = 0;
    virtual int blockSize() const = 0;
    virtual bool encryptsLength() const = 0;
};

class PlainPacketCipher final : public PacketCipher {
  public:
    QByteArray seal(const QByteArray& payload, quint32 sequence) override;
    quint32 decryptLength(const char* first4, quint32 sequence) override;
    QByteArray open(const char* first4, const QByteArray& rest, quint32 sequence) override;
    int tagLength() const override { return 0; }
    int blockSize() const override { return 8; }
    bool encryptsLength() const override { return false; }
};

class AesGcmPacketCipher final : public PacketCipher {
  public:
    // key: 16 bytes for AES-128-GCM, otherwise AES-256-GCM (32); iv: 12 bytes
    // (std::invalid_argument otherwise).
    AesGcmPacketCipher(const QByteArray& key, const QByteArray& iv);
    ~AesGcmPacketCipher() override;
    QByteArray seal(const QByteArray& payload, quint32 sequence) override;
    quint32 decryptLength(const char* first4, quint32 sequence) override;
    QByteArray open(const char* first4, const QByteArray& rest, quint32 sequence) override;
    int tagLength() const override { return 16; }
    int blockSize() const override { return 16; }
    bool encryptsLength() const override { return false; }

    // The 12-byte nonce the next seal or open uses.
    QByteArray currentNonce() const;

  private:
    QByteArray takeNonce();

    evp_cipher_ctx_st* context_ = nullptr;
    QByteArray fixed_; // 4 bytes
    quint64 invocation_ = 0;
};

class ChaChaPolyPacketCipher final : public PacketCipher {
  public:
    // key: 64 bytes, the main key then the header key (std::invalid_argument otherwise).
    explicit ChaChaPolyPacketCipher(const QByteArray& key);
    ~ChaChaPolyPacketCipher() override;
    QByteArray seal(const QByteArray& payload, quint32 sequence) override;
    quint32 decryptLength(const char* first4, quint32 sequence) override;
    QByteArray open(const char* first4, const QByteArray& rest, quint32 sequence) override;
    int tagLength() const override { return 16; }
    int blockSize() const override { return 8; }
    bool encryptsLength() const override { return true; }

  private:
    QByteArray mainKey_;
    QByteArray headerKey_;
};

// The original ChaCha20 (64-bit block counter, 64-bit nonce), as the
// chacha20-poly1305@openssh.com protocol uses it.
QByteArray chachaKeystream(const QByteArray& key, const QByteArray& nonce, quint64 counter,
                           qsizetype n);
QByteArray chachaXor(const QByteArray& key, const QByteArray& nonce, quint64 counter,
                     const QByteArray& data);
// The sequence number as 8 bytes, big-endian.
QByteArray sequenceNonce(quint32 sequence);
// Poly1305 (RFC 8439) of data under a 32-byte one-time key.
QByteArray poly1305(const QByteArray& key, const QByteArray& data);

// The padding length for covered bytes under a block size: at least 4.
int paddingLength(qsizetype covered, int blockSize);

} // namespace kestrany
