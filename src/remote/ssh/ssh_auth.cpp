/*
 * Performs the client side of SSH user authentication over a transport that already has a session
 * id. Both methods first request the user-authentication service, then send a single request and
 * wait for the verdict, so returning normally means logged in and every refusal is an exception.
 * loadPrivateKey prepares the key that the public-key method signs with.
 */
#include "remote/ssh/ssh_auth.h"

#include "remote/ssh/ssh_wire.h"

#include <QFile>

namespace kestrany {

namespace {

// No key file is anywhere near this; a larger file is not read.
constexpr qint64 kMaxKeyFileBytes = 1 << 20;

void requestService(SshTransport& transport) {
    SshWriter request;
    request.writeByte(ssh_msg::serviceRequest).writeText(QStringLiteral("ssh-userauth"));
    transport.sendPacket(request.toBytes());
    for (;;) {
        const QByteArray reply = transport.readPacket();
        // The first byte is the message number; the cast keeps values above 127 from turning
        // negative.
        const int type = quint8(reply.at(0));
        if (type == ssh_msg::serviceAccept)
            return;
        if (type == ssh_msg::userauthBanner)
            continue;
        throw SshException(SshErrorKind::protocol, QStringLiteral("expected SERVICE_ACCEPT"));
    }
}

// Banners are skipped and never shown.
void awaitAuthReply(SshTransport& transport, const QString& method) {
    for (;;) {
        const QByteArray reply = transport.readPacket();
        const int type = quint8(reply.at(0));
        if (type == ssh_msg::userauthBanner)
            continue;
        if (type == ssh_msg::userauthSuccess)
            return;
        if (type == ssh_msg::userauthFailure)
            throw SshException(SshErrorKind::auth,
                               method + QStringLiteral(" authentication failed"));
        throw SshException(SshErrorKind::protocol,
                           QStringLiteral("unexpected reply ") + QString::number(type) +
                               QStringLiteral(" during ") + method + QStringLiteral(" auth"));
    }
}

} // namespace

void sshPasswordAuth(SshTransport& transport, const QString& user, QString password) {
    requestService(transport);
    SshWriter request;
    request.writeByte(ssh_msg::userauthRequest).writeText(user);
    request.writeText(QStringLiteral("ssh-connection")).writeText(QStringLiteral("password"));
    // False marks a plain login; true would announce a password change, with a new password
    // following.
    request.writeBool(false);
    QByteArray secret = password.toUtf8();
    // The secret moves from password to secret to payload, and each holder is wiped as soon as the
    // next step no longer needs it.
    wipe(password);
    request.writeString(secret);
    wipe(secret);
    QByteArray payload = request.take();
    transport.sendPacket(payload);
    wipe(payload);
    awaitAuthReply(transport, QStringLiteral("password"));
}

void sshPublicKeyAuth(SshTransport& transport, const QString& user, const SshPrivateKey& key) {
    requestService(transport);
    SshWriter body;
    body.writeByte(ssh_msg::userauthRequest).writeText(user);
    body.writeText(QStringLiteral("ssh-connection")).writeText(QStringLiteral("publickey"));
    // True says that a signature follows, so the key is not offered first with a separate query.
    body.writeBool(true).writeText(key.algorithm).writeString(key.publicKeyBlob);
    SshWriter signedData;
    // The signature covers the session id followed by the request exactly as built so far. This
    // must happen before the signature is appended to body, and the session id ties the result to
    // this connection so it cannot serve on another.
    signedData.writeString(transport.sessionId()).writeRaw(body.toBytes());
    SshWriter signature;
    // The signature field is itself a packed pair, algorithm name and raw signature, and goes into
    // the request as one string.
    signature.writeText(key.algorithm).writeString(key.sign(signedData.toBytes()));
    body.writeString(signature.toBytes());
    transport.sendPacket(body.toBytes());
    awaitAuthReply(transport, QStringLiteral("public-key"));
}

SshPrivateKey loadPrivateKey(const SshKeyCredential& credential) {
    QFile file(credential.keyPath);
    if (!file.open(QIODevice::ReadOnly))
        throw SshException(SshErrorKind::auth, QStringLiteral("cannot read the private key file ") +
                                                   credential.keyPath + QStringLiteral(": ") +
                                                   file.errorString());
    // Exactly 1048576 bytes still pass. The read below has its own limit, so a file that grows
    // after this test cannot fill memory.
    if (file.size() > kMaxKeyFileBytes)
        throw SshException(SshErrorKind::auth, QStringLiteral("Unrecognised private-key format."));
    QByteArray content = file.read(kMaxKeyFileBytes + 1);
    // Latin-1 maps each byte to one character, so no byte is lost or merged before parsing.
    QString text = QString::fromLatin1(content);
    wipe(content);
    SshPrivateKey key = parseOpenSshPrivateKey(text, credential.passphrase);
    wipe(text);
    return key;
}

} // namespace kestrany
