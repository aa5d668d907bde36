/*
 * Plays an SSH server from memory, with no socket or thread: bytes given to writeAll are parsed on
 * the spot, and the replies pile up in toClient_ until readSome hands them out. The client's first
 * line brings the identification and KEXINIT; after that writeAll cuts packets and passes each to
 * handle, which runs the key exchange through sendKexReply, then service and password login. Each
 * direction has its own cipher and sequence number. The client's KEXINIT must come before its
 * public key, and that before NEWKEYS, because each step uses what the former stored.
 */
#include "scripted_peer.h"

#include "remote/core/known_hosts.h"
#include "remote/ssh/ssh_transport.h"
#include "remote/ssh/ssh_wire.h"

namespace kestrany::testing {

namespace {

// SSH key derivation: the first block hashes K, H, the letter and the session id, which is H
// itself in a first exchange; each further block hashes K, H and all the key so far. For length 64
// the first hash gives 32 bytes and one turn of the loop adds the other 32; for 12 the loop is
// skipped and the first 12 bytes are kept.
QByteArray derive(const QByteArray& mpintK, const QByteArray& h, char letter, int length) {
    QByteArray key = sha256(mpintK + h + QByteArray(1, letter) + h);
    while (key.size() < length)
        key += sha256(mpintK + h + key);
    return key.left(length);
}

// ChaCha20-Poly1305 takes 64 bytes of key and no derived IV, so iv goes unused there. A name that
// is neither of the two tested for gets a 32-byte AES-GCM key.
std::unique_ptr<PacketCipher> cipherFor(const QString& name, const QByteArray& mpintK,
                                        const QByteArray& h, char iv, char key) {
    if (name == u"chacha20-poly1305@openssh.com")
        return std::make_unique<ChaChaPolyPacketCipher>(derive(mpintK, h, key, 64));
    const int length = name == u"aes128-gcm@openssh.com" ? 16 : 32;
    return std::make_unique<AesGcmPacketCipher>(derive(mpintK, h, key, length),
                                                derive(mpintK, h, iv, 12));
}

} // namespace

ScriptedPeer::ScriptedPeer(PeerScript script)
    : script_(std::move(script)), hostKey_(QByteArray(32, '\x42')),
      sendCipher_(std::make_unique<PlainPacketCipher>()),
      receiveCipher_(std::make_unique<PlainPacketCipher>()) {}

QByteArray ScriptedPeer::hostKeyBlob() const {
    if (!script_.hostKeyBlob.isEmpty())
        return script_.hostKeyBlob;
    SshWriter blob;
    blob.writeText(QStringLiteral("ssh-ed25519")).writeString(hostKey_.publicKey());
    return blob.toBytes();
}

qsizetype ScriptedPeer::readSome(char* buffer, qsizetype max) {
    if (closed_)
        throw SshException(SshErrorKind::connection, QStringLiteral("closed"));
    // Nothing waits here: replies are made inside writeAll, so an empty buffer means that no more
    // will come until the client writes, and it is reported as a closed connection instead of a
    // hang.
    if (toClient_.isEmpty())
        throw SshException(SshErrorKind::connection,
                           QStringLiteral("connection closed by remote host"));
    const qsizetype n = std::min<qsizetype>({max, toClient_.size(), qsizetype(script_.readChunk)});
    std::memcpy(buffer, toClient_.constData(), size_t(n));
    toClient_.remove(0, n);
    return n;
}

void ScriptedPeer::send(const QByteArray& payload) {
    toClient_ += sendCipher_->seal(payload, sendSequence_++);
}

void ScriptedPeer::writeAll(const char* data, qsizetype size) {
    if (closed_)
        throw SshException(SshErrorKind::connection, QStringLiteral("closed"));
    fromClient_.append(data, size);
    if (!versionSeen_) {
        const qsizetype end = fromClient_.indexOf('\n');
        if (end < 0)
            return;
        clientVersion_ = fromClient_.left(end).trimmed();
        fromClient_.remove(0, end + 1);
        versionSeen_ = true;
        toClient_ += script_.banner + script_.identification + "\r\n";
        if (!script_.rawAfterIdentification.isEmpty()) {
            toClient_ += script_.rawAfterIdentification;
            return;
        }
        for (int i = 0; i < script_.ignoresBeforeKexinit; ++i)
            send(SshWriter().writeByte(2).writeString("ignored").toBytes());
        SshWriter kexinit;
        kexinit.writeByte(20).writeRaw(QByteArray(16, '\x07'));
        QStringList kex{QStringLiteral("curve25519-sha256")};
        if (script_.strict)
            kex << QStringLiteral("kex-strict-s-v00@openssh.com");
        kexinit.writeNameList(kex).writeNameList(script_.hostKeyAlgorithms);
        kexinit.writeNameList(script_.ciphers).writeNameList(script_.ciphers);
        kexinit.writeNameList({QStringLiteral("hmac-sha2-256")})
            .writeNameList({QStringLiteral("hmac-sha2-256")});
        kexinit.writeNameList({QStringLiteral("none")}).writeNameList({QStringLiteral("none")});
        kexinit.writeNameList({}).writeNameList({}).writeBool(false).writeUint32(0);
        // Kept byte for byte, since the exchange hash covers this payload exactly as sent.
        serverKexinit_ = kexinit.toBytes();
        send(serverKexinit_);
    }
    for (;;) {
        if (fromClient_.size() < 4)
            return;
        // The packet may still be incomplete, so the sequence number is advanced only when open is
        // called below; the next write then decrypts the same length again with the same number.
        const quint32 length =
            receiveCipher_->decryptLength(fromClient_.constData(), receiveSequence_);
        const qsizetype total = 4 + qsizetype(length) + receiveCipher_->tagLength();
        if (fromClient_.size() < total)
            return;
        const QByteArray payload = receiveCipher_->open(
            fromClient_.constData(), fromClient_.mid(4, total - 4), receiveSequence_++);
        fromClient_.remove(0, total);
        // Counted before handle runs, so the client's NEWKEYS itself, which sets keysIn_, is left
        // out.
        if (keysIn_)
            ++packetsAfterNewKeys_;
        received_.append(payload);
        handle(payload);
    }
}

void ScriptedPeer::sendKexReply() {
    const X25519KeyPair ephemeral;
    // With the zero key no real agreement takes place; a fixed secret lets the reply be completed
    // all the same.
    const QByteArray qs = script_.zeroPublicKey ? QByteArray(32, '\0') : ephemeral.publicKey();
    const QByteArray secret =
        script_.zeroPublicKey ? QByteArray(32, '\x01') : ephemeral.sharedSecret(qc_);
    mpintK_ = SshWriter().writeMpint(secret).toBytes();
    const QByteArray ks = hostKeyBlob();
    SshWriter exchange;
    // The SSH standard fixes this order, and the client hashes the same fields, so a swap here
    // would make the signature check fail.
    exchange.writeString(clientVersion_).writeString(script_.identification);
    exchange.writeString(clientKexinit_).writeString(serverKexinit_);
    exchange.writeString(ks).writeString(qc_).writeString(qs).writeRaw(mpintK_);
    h_ = sha256(exchange.toBytes());
    QByteArray signature = hostKey_.sign(h_);
    if (script_.corruptSignature)
        signature[5] = char(signature.at(5) ^ 1);
    const QString name =
        script_.signatureName.isEmpty() ? QStringLiteral("ssh-ed25519") : script_.signatureName;
    SshWriter blob;
    blob.writeText(name).writeString(signature);
    for (int i = 0; i < script_.ignoresBeforeReply; ++i)
        send(SshWriter().writeByte(2).writeString("ignored").toBytes());
    send(SshWriter()
             .writeByte(31)
             .writeString(ks)
             .writeString(qs)
             .writeString(blob.toBytes())
             .toBytes());
    // NEWKEYS still goes out under the old cipher; the counter reset and the new cipher follow it,
    // so the next packet is the first under the new keys, and number 0 when strict.
    send(QByteArray(1, char(21)));
    if (script_.strict)
        sendSequence_ = 0;
    sendCipher_ = cipherFor(cipherName_, mpintK_, h_, 'B', 'D');
}

void ScriptedPeer::handle(const QByteArray& payload) {
    SshReader reader(payload);
    const int type = reader.readByte();
    switch (type) {
    case 20: {
        clientKexinit_ = payload;
        reader.readBytes(16);
        reader.readNameList();
        reader.readNameList();
        cipherName_ = firstCommon(reader.readNameList(), script_.ciphers);
        break;
    }
    case 30:
        qc_ = reader.readString();
        sendKexReply();
        break;
    case 21:
        // writeAll has already advanced the number for this packet, so the reset holds and the
        // next packet is read as number 0.
        if (script_.strict)
            receiveSequence_ = 0;
        receiveCipher_ = cipherFor(cipherName_, mpintK_, h_, 'A', 'C');
        keysIn_ = true;
        break;
    case 5:
        if (script_.disconnectAfterKex >= 0) {
            send(SshWriter()
                     .writeByte(1)
                     .writeUint32(quint32(script_.disconnectAfterKex))
                     .writeText(QStringLiteral("bye"))
                     .writeText(QString())
                     .toBytes());
            break;
        }
        send(
            SshWriter().writeByte(53).writeText(QStringLiteral("welcome")).writeText({}).toBytes());
        send(SshWriter().writeByte(6).writeText(QStringLiteral("ssh-userauth")).toBytes());
        break;
    case 50: {
        reader.readText();
        reader.readText();
        const QString method = reader.readText();
        bool ok = false;
        if (method == u"password") {
            reader.readBool();
            ok = reader.readString() == script_.password;
        }
        if (ok)
            send(QByteArray(1, char(52)));
        else
            send(SshWriter()
                     .writeByte(51)
                     .writeNameList({QStringLiteral("password")})
                     .writeBool(true)
                     .toBytes());
        break;
    }
    default:
        break;
    }
}

} // namespace kestrany::testing
