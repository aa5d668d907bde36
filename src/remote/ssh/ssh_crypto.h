#pragma once

// The public-key and hash primitives of the SSH client, over OpenSSL's EVP
// interface: SHA-2, X25519, Ed25519 and RSA (PKCS #1 v1.5). RSA private-key
// operations go through OpenSSL's own (blinded) implementation.

#include <QByteArray>
#include <QString>
#include <memory>

struct evp_pkey_st;

namespace kestrany {

QByteArray sha256(const QByteArray& data);
QByteArray sha512(const QByteArray& data);

struct PkeyDeleter {
    void operator()(evp_pkey_st* key) const;
};
using PkeyPtr = std::unique_ptr<evp_pkey_st, PkeyDeleter>;

// An X25519 key pair for one key exchange.
class X25519KeyPair {
  public:
    X25519KeyPair();              // a fresh random key pair
    QByteArray publicKey() const; // 32 bytes
    // The shared secret with the peer's 32-byte public key; throws SshException
    // (protocol) for a malformed peer key or an all-zero result.
    QByteArray sharedSecret(const QByteArray& peerPublic) const;

  private:
    PkeyPtr key_;
};

bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message,
                   const QByteArray& signature);

// An Ed25519 private key from its 32-byte seed (RFC 8032).
class Ed25519PrivateKey {
  public:
    explicit Ed25519PrivateKey(const QByteArray& seed);
    QByteArray sign(const QByteArray& message) const; // 64 bytes
    QByteArray publicKey() const;

  private:
    std::shared_ptr<evp_pkey_st> key_;
};

// hashName: "sha256" or "sha512"; SHA-1 is not accepted.
bool rsaVerifyPkcs1(const QByteArray& modulus, const QByteArray& exponent, const QString& hashName,
                    const QByteArray& data, const QByteArray& signature);

// An RSA private key from its parts (big-endian magnitudes); the CRT values
// are derived here and every private-key operation is OpenSSL's, with blinding.
class RsaPrivateKeyHandle {
  public:
    RsaPrivateKeyHandle(const QByteArray& n, const QByteArray& e, const QByteArray& d,
                        const QByteArray& p, const QByteArray& q, const QByteArray& iqmp);
    // RSASSA-PKCS1-v1_5 with SHA-256.
    QByteArray signSha256(const QByteArray& data) const;
    int modulusBits() const;

  private:
    std::shared_ptr<evp_pkey_st> key_;
};

} // namespace kestrany
