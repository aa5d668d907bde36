#include "remote/ssh/openssh_key.h"

#include "remote/core/known_hosts.h"
#include "remote/ssh/bcrypt_pbkdf.h"
#include "remote/ssh/ssh_wire.h"

#include <QRegularExpression>
#include <openssl/evp.h>

namespace kestrany {

namespace {

[[noreturn]] void refuse(const QString& message) {
    throw SshException(SshErrorKind::auth, message);
}

const char* const kBeginOpenSsh = "-----BEGIN OPENSSH PRIVATE KEY-----";

QByteArray aesCtr(const QByteArray& key, const QByteArray& iv, const QByteArray& data) {
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ctr()
                               : key.size() == 24 ? EVP_aes_192_ctr()
                                                  : EVP_aes_256_ctr();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    QByteArray out(data.size(), Qt::Uninitialized);
    int written = 0;
    const bool ok =
        context &&
        EVP_DecryptInit_ex(context, cipher, nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData())) == 1 &&
        (data.isEmpty() ||
         EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                           reinterpret_cast<const unsigned char*>(data.constData()),
                           int(data.size())) == 1);
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        refuse(QStringLiteral("Could not decrypt the private key - wrong passphrase, or corrupt "
                              "key."));
    return out;
}

} // namespace

QByteArray SshPrivateKey::sign(const QByteArray& data) const {
    if (ed25519KeyPair)
        return ed25519KeyPair->sign(data);
    if (rsaKey)
        return rsaKey->signSha256(data);
    refuse(QStringLiteral("Unusable private key."));
}

QByteArray decryptOpenSshPrivateKey(const QString& cipherName, const QString& kdfName,
                                    const QByteArray& kdfOptions, const QByteArray& encrypted,
                                    const std::optional<QString>& passphrase) {
    if (kdfName != u"bcrypt")
        refuse(QStringLiteral("Unsupported key KDF \"") + kdfName +
               QStringLiteral("\". Re-encrypt with: ssh-keygen -p -f <key>."));
    if (!passphrase || passphrase->isEmpty())
        refuse(QStringLiteral("This private key is encrypted; a passphrase is required."));
    int keyLength = 0;
    if (cipherName == u"aes256-ctr")
        keyLength = 32;
    else if (cipherName == u"aes192-ctr")
        keyLength = 24;
    else if (cipherName == u"aes128-ctr")
        keyLength = 16;
    else
        refuse(QStringLiteral("Unsupported key cipher \"") + cipherName +
               QStringLiteral("\". Re-encrypt with the default: ssh-keygen -p -Z aes256-ctr -f "
                              "<key>."));
    SshReader options(kdfOptions);
    const QByteArray salt = options.readString();
    const quint32 rounds = options.readUint32();
    if (rounds < 1 || rounds > kMaxBcryptRounds)
        refuse(QStringLiteral("Unsupported key: bcrypt rounds must be between 1 and ") +
               QString::number(kMaxBcryptRounds) + QStringLiteral(", the file has ") +
               QString::number(rounds) + u'.');
    QByteArray secret = passphrase->toUtf8();
    QByteArray derived = bcryptPbkdf(secret, salt, keyLength + 16, int(rounds));
    wipe(secret);
    QByteArray key = derived.left(keyLength);
    const QByteArray iv = derived.mid(keyLength, 16);
    wipe(derived);
    QByteArray plain = aesCtr(key, iv, encrypted);
    wipe(key);
    return plain;
}

SshPrivateKey parseOpenSshPrivateKey(const QString& rawText,
                                     const std::optional<QString>& passphrase) {
    const QString text = rawText.trimmed();
    static const QRegularExpression pem(QStringLiteral(
        "-----BEGIN (RSA PRIVATE KEY|EC PRIVATE KEY|PRIVATE KEY|ENCRYPTED PRIVATE KEY)-----"));
    if (pem.match(text).hasMatch())
        refuse(QStringLiteral("Classic PEM keys are not supported. Convert to the OpenSSH "
                              "ed25519 format with: ssh-keygen -p -m RFC4716 (or generate -t "
                              "ed25519)."));
    if (!text.contains(QLatin1String(kBeginOpenSsh)))
        refuse(QStringLiteral("Unrecognised private-key format."));
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|\r|\n"));
    QByteArray base64;
    for (const QString& line : text.split(lineBreaks)) {
        if (line.startsWith(QLatin1String("-----")))
            continue;
        base64 += line.trimmed().toLatin1();
    }
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        refuse(QStringLiteral("Private key is not valid base64."));
    SshReader reader(*decoded);
    if (reader.readBytes(15) != QByteArray("openssh-key-v1\0", 15))
        refuse(QStringLiteral("Not an OpenSSH private key."));
    const QString cipherName = reader.readText();
    const QString kdfName = reader.readText();
    const QByteArray kdfOptions = reader.readString();
    if (reader.readUint32() != 1)
        refuse(QStringLiteral("Multi-key files are not supported."));
    reader.readString(); // the public key, repeated inside the private section
    QByteArray privateSection = reader.readString();
    if (cipherName != u"none" || kdfName != u"none")
        privateSection =
            decryptOpenSshPrivateKey(cipherName, kdfName, kdfOptions, privateSection, passphrase);

    SshReader section(privateSection);
    const quint32 check1 = section.readUint32();
    const quint32 check2 = section.readUint32();
    if (check1 != check2) {
        wipe(privateSection);
        refuse(QStringLiteral("Could not decrypt the private key - wrong passphrase, or corrupt "
                              "key."));
    }
    const QString type = section.readText();
    SshPrivateKey key;
    if (type == u"ssh-ed25519") {
        const QByteArray publicKey = section.readString();
        QByteArray privateKey = section.readString();
        if (privateKey.size() != 64)
            refuse(QStringLiteral("Malformed ed25519 private key."));
        QByteArray seed = privateKey.left(32);
        key.algorithm = QStringLiteral("ssh-ed25519");
        SshWriter blob;
        blob.writeText(QStringLiteral("ssh-ed25519")).writeString(publicKey);
        key.publicKeyBlob = blob.toBytes();
        key.ed25519KeyPair.emplace(seed);
        wipe(seed);
        wipe(privateKey);
    } else if (type == u"ssh-rsa") {
        const QByteArray n = section.readMpint();
        const QByteArray e = section.readMpint();
        QByteArray d = section.readMpint();
        QByteArray iqmp = section.readMpint();
        QByteArray p = section.readMpint();
        QByteArray q = section.readMpint();
        key.algorithm = QStringLiteral("rsa-sha2-256");
        SshWriter blob;
        blob.writeText(QStringLiteral("ssh-rsa")).writeMpint(e).writeMpint(n);
        key.publicKeyBlob = blob.toBytes();
        key.rsaKey.emplace(n, e, d, p, q, iqmp);
        wipe(d);
        wipe(iqmp);
        wipe(p);
        wipe(q);
    } else {
        wipe(privateSection);
        refuse(QStringLiteral("Unsupported key type \"") + type +
               QStringLiteral("\". Only ed25519 and RSA keys are supported (or use password "
                              "authentication)."));
    }
    wipe(privateSection);
    return key;
}

} // namespace kestrany
