#pragma once

// OpenSSH private key files ("openssh-key-v1"): one Ed25519 or RSA key,
// unencrypted or encrypted with bcrypt_pbkdf and AES in counter mode. Classic
// PEM files are refused with a hint on converting them. Every refusal is an
// SshException of kind auth; a field running past its data is SshFormatError.

#include "remote/ssh/ssh_crypto.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kestrany {

struct SshPrivateKey {
    QString algorithm; // "ssh-ed25519" or "rsa-sha2-256"
    QByteArray publicKeyBlob;
    std::optional<Ed25519PrivateKey> ed25519KeyPair;
    std::optional<RsaPrivateKeyHandle> rsaKey;

    QByteArray sign(const QByteArray& data) const;
};

// More rounds than this are refused: the derivation's cost grows with them.
inline constexpr quint32 kMaxBcryptRounds = 10000;

SshPrivateKey parseOpenSshPrivateKey(const QString& text, const std::optional<QString>& passphrase);

QByteArray decryptOpenSshPrivateKey(const QString& cipherName, const QString& kdfName,
                                    const QByteArray& kdfOptions, const QByteArray& encrypted,
                                    const std::optional<QString>& passphrase);

} // namespace kestrany
