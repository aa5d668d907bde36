/*
 * Runs the client side of an SSH connection up to encrypted packets and then carries them.
 * handshake() swaps identification lines, negotiates algorithms, derives keys from an X25519
 * exchange and installs a cipher per direction; sendPacket() and readPacket() use whichever
 * ciphers are installed, plain ones at first. Incoming bytes pass through one shared buffer, which
 * fill() grows and readLine(), take() and readPacketRaw() consume by moving an offset. Each
 * direction keeps its own sequence number, which the ciphers receive with every packet, so packets
 * must be sealed and opened strictly in order.
 */
#include "remote/ssh/ssh_transport.h"

#include "remote/ssh/ssh_crypto.h"
#include "remote/ssh/ssh_wire.h"

#include <cstring>

namespace kestrany {

namespace {

// Markers, not algorithms: the client's is appended to the offered key-exchange list and the
// server's is looked up in its list. Neither is in kexAlgorithms(), so firstCommon() can never
// pick one.
const QString kStrictClient = QStringLiteral("kex-strict-c-v00@openssh.com");
const QString kStrictServer = QStringLiteral("kex-strict-s-v00@openssh.com");

[[noreturn]] void protocolError(const QString& message) {
    throw SshException(SshErrorKind::protocol, message);
}

// RFC 4253 section 7.2 with SHA-256.
QByteArray deriveKey(const QByteArray& mpintK, const QByteArray& h, char letter,
                     const QByteArray& sessionId, int length) {
    // One hash gives 32 bytes. Longer keys append the hash of K, H and everything produced so far:
    // 64 bytes take one extra round, while a 12-byte IV is the first block cut short.
    QByteArray key = sha256(mpintK + h + QByteArray(1, letter) + sessionId);
    while (key.size() < length)
        key += sha256(mpintK + h + key);
    QByteArray out = key.left(length);
    // When length equals key.size(), out can share this buffer. wipe() then only drops the
    // reference, so the returned key stays intact.
    wipe(key);
    return out;
}

std::unique_ptr<PacketCipher> makeCipher(const QString& name, const QByteArray& mpintK,
                                         const QByteArray& h, char ivLetter, char keyLetter,
                                         const QByteArray& sessionId) {
    if (name == u"chacha20-poly1305@openssh.com") {
        // This cipher takes 64 bytes of key material and no derived IV, so ivLetter goes unused
        // here.
        QByteArray key = deriveKey(mpintK, h, keyLetter, sessionId, 64);
        auto cipher = std::make_unique<ChaChaPolyPacketCipher>(key);
        wipe(key);
        return cipher;
    }
    // Any name other than aes128 gets 32 bytes, so the caller must pass a name negotiated from
    // cipherAlgorithms(). A new cipher there needs its own case here.
    const int keyLength = name == u"aes128-gcm@openssh.com" ? 16 : 32;
    QByteArray key = deriveKey(mpintK, h, keyLetter, sessionId, keyLength);
    QByteArray iv = deriveKey(mpintK, h, ivLetter, sessionId, 12);
    auto cipher = std::make_unique<AesGcmPacketCipher>(key, iv);
    wipe(key);
    wipe(iv);
    return cipher;
}

} // namespace

// Our order decides, not the server's: with ours "a,b" and theirs "b,a" the result is "a". Callers
// must treat the empty result as a failed negotiation.
QString firstCommon(const QStringList& ours, const QStringList& theirs) {
    for (const QString& name : ours)
        if (theirs.contains(name))
            return name;
    return {};
}

QStringList SshTransport::kexAlgorithms() {
    return {QStringLiteral("curve25519-sha256"), QStringLiteral("curve25519-sha256@libssh.org")};
}

QStringList SshTransport::hostKeyAlgorithms() {
    return {QStringLiteral("ssh-ed25519"), QStringLiteral("rsa-sha2-512"),
            QStringLiteral("rsa-sha2-256")};
}

// Each of these authenticates its own packets, which is why keyExchange() can ignore the server's
// MAC lists. Adding a cipher that needs a separate MAC would break that.
QStringList SshTransport::cipherAlgorithms() {
    return {QStringLiteral("aes256-gcm@openssh.com"),
            QStringLiteral("chacha20-poly1305@openssh.com"),
            QStringLiteral("aes128-gcm@openssh.com")};
}

// Plain ciphers in both directions let the key exchange use the same packet code as the encrypted
// phase.
SshTransport::SshTransport(std::unique_ptr<SshByteStream> stream)
    : stream_(std::move(stream)), sendCipher_(std::make_unique<PlainPacketCipher>()),
      receiveCipher_(std::make_unique<PlainPacketCipher>()) {}

SshTransport::~SshTransport() {
    close();
    wipe(sessionId_);
}

// After closing, sendPacket() throws, but fill() throws only when it needs more bytes than are
// buffered, so packets already received in full can still be read.
void SshTransport::close() {
    if (closed_)
        return;
    closed_ = true;
    if (stream_)
        stream_->close();
}

// Makes at least needed unread bytes available from inboxOffset_ on, without consuming them. It
// may move or reallocate the buffer, so no pointer into inbox_ may be kept across a call.
void SshTransport::fill(qsizetype needed) {
    // Consumed bytes are dropped only once they make up half the buffer, so small reads don't
    // shift the remainder every time. With 100 bytes buffered and 60 consumed, the 40 unread ones
    // move to the front.
    if (inboxOffset_ > 0 && inboxOffset_ >= inbox_.size() / 2) {
        inbox_.remove(0, inboxOffset_);
        inboxOffset_ = 0;
    }
    while (inbox_.size() - inboxOffset_ < needed) {
        if (closed_)
            throw SshException(SshErrorKind::connection,
                               QStringLiteral("connection closed by remote host"));
        const qsizetype old = inbox_.size();
        // Asks for more than 65536 only when a single request needs it: 200000 needed with 50000
        // unread gives a chunk of 150000. A read may return less, hence the loop.
        const qsizetype chunk = std::max<qsizetype>(65536, needed - (old - inboxOffset_));
        inbox_.resize(old + chunk);
        qsizetype got = 0;
        try {
            got = stream_->readSome(inbox_.data() + old, chunk);
        } catch (...) {
            // Takes back the space reserved for the failed read; otherwise its unfilled bytes
            // would count as received data.
            inbox_.resize(old);
            throw;
        }
        inbox_.resize(old + got);
    }
}

QByteArray SshTransport::take(qsizetype n) {
    fill(n);
    QByteArray out = inbox_.mid(inboxOffset_, n);
    inboxOffset_ += n;
    return out;
}

QByteArray SshTransport::readLine() {
    QByteArray line;
    for (;;) {
        // Although this asks for one byte, the stream may deliver many. What follows the line feed
        // stays in inbox_ for the next line or the first packet.
        fill(1);
        const char c = inbox_.at(inboxOffset_++);
        if (c == '\n')
            break;
        // The limit counts a carriage return too: 255 bytes before the line feed pass, and a 256th
        // throws.
        if (line.size() >= kMaxBannerLine)
            protocolError(QStringLiteral("banner line too long"));
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

void SshTransport::exchangeVersions() {
    const QByteArray hello = clientIdentification().toLatin1() + "\r\n";
    stream_->writeAll(hello.constData(), hello.size());
    // Lines before the identification (a server banner) are skipped; their
    // count is bounded so that a server cannot keep the client reading forever.
    for (int lines = 0;; ++lines) {
        // The counter starts at 0, so up to 1025 lines are read, the identification included.
        if (lines > 1024)
            protocolError(QStringLiteral("too many lines before the server identification"));
        const QByteArray line = readLine();
        if (!line.startsWith("SSH-"))
            continue;
        serverId_ = QString::fromLatin1(line);
        for (QChar& c : serverId_)
            if (c.unicode() > 127)
                c = QChar::ReplacementCharacter;
        break;
    }
    // By convention 1.99 announces a server that speaks version 2 as well as the older protocol.
    if (!serverId_.startsWith(u"SSH-2.0-") && !serverId_.startsWith(u"SSH-1.99-"))
        protocolError(QStringLiteral("unsupported server version: ") + serverId_);
}

void SshTransport::sendPacket(const QByteArray& payload) {
    if (closed_)
        throw SshException(SshErrorKind::connection, QStringLiteral("connection closed"));
    // The cipher gets the number before it is incremented; the peer counts the same way, and a
    // skipped or repeated number would put both sides out of step.
    const QByteArray packet = sendCipher_->seal(payload, sendSequence_);
    stream_->writeAll(packet.constData(), packet.size());
    ++sendSequence_;
    // A wrap during the first exchange is what a prefix-truncation attack
    // needs; strict key exchange forbids it.
    if (inInitialKex_ && sendSequence_ == 0)
        protocolError(QStringLiteral("sequence number wrapped during the key exchange"));
}

QByteArray SshTransport::readPacketRaw() {
    fill(4);
    char first4[4];
    // The copy is needed after the offset moves on: open() takes these four bytes again, and
    // take() may reallocate inbox_ in between.
    std::memcpy(first4, inbox_.constData() + inboxOffset_, 4);
    const quint32 length = receiveCipher_->decryptLength(first4, receiveSequence_);
    // Checked before the body is fetched, so a bad length can't make fill() buffer more than 1 MiB
    // plus the tag.
    if (length < 1 || length > kMaxSshPacketLength)
        protocolError(QStringLiteral("invalid packet length ") + QString::number(length));
    inboxOffset_ += 4;
    const QByteArray rest = take(qsizetype(length) + receiveCipher_->tagLength());
    QByteArray payload;
    try {
        payload = receiveCipher_->open(first4, rest, receiveSequence_);
    } catch (const SshFormatError& error) {
        protocolError(error.message());
    }
    // Kept apart from the counter, which already points at the next packet; keyExchange() uses it
    // to learn the position of the server's KEXINIT.
    lastSequence_ = receiveSequence_;
    ++receiveSequence_;
    if (inInitialKex_ && receiveSequence_ == 0)
        protocolError(QStringLiteral("sequence number wrapped during the key exchange"));
    return payload;
}

QByteArray SshTransport::readPacket() {
    for (;;) {
        QByteArray payload = readPacketRaw();
        // Dropping empty payloads guarantees callers at least one byte, so they read at(0)
        // unchecked.
        if (payload.isEmpty())
            continue;
        const int type = quint8(payload.at(0));
        // Handled ahead of the strict check, so a server that gives up during the exchange is
        // reported with its own reason rather than as an unexpected message.
        if (type == ssh_msg::disconnect) {
            try {
                SshReader reader(payload);
                reader.readByte();
                const quint32 code = reader.readUint32();
                const QString description = reader.readText();
                throw SshException(SshErrorKind::connection,
                                   QStringLiteral("server disconnected (code ") +
                                       QString::number(code) + QStringLiteral("): ") + description);
            } catch (const SshFormatError&) {
                throw SshException(SshErrorKind::connection, QStringLiteral("server disconnected"));
            }
        }
        // Under strict key exchange nothing but the exchange's own messages
        // may arrive before the first NEWKEYS.
        if (strict_ && inInitialKex_ && type != ssh_msg::kexinit && type != ssh_msg::newkeys &&
            type != ssh_msg::kexEcdhReply)
            protocolError(QStringLiteral("unexpected message ") + QString::number(type) +
                          QStringLiteral(" during strict key exchange"));
        // Must stay below the strict check: during a strict exchange IGNORE and DEBUG are errors,
        // not messages to skip.
        if (type == ssh_msg::ignore || type == ssh_msg::debug)
            continue;
        return payload;
    }
}

void SshTransport::handshake(const QString& host, int port, const HostKeyCheck& check) {
    try {
        exchangeVersions();
        keyExchange(host, port, check);
    } catch (...) {
        // Any failure, including a host key refused by the callback, leaves the transport closed
        // instead of half negotiated.
        close();
        throw;
    }
}

// Steps depend on each other: negotiate, exchange ephemeral keys, verify the signature over the
// whole exchange, swap NEWKEYS, ask the callback about the host key, and only then install the
// ciphers.
void SshTransport::keyExchange(const QString& host, int port, const HostKeyCheck& check) {
    SshWriter kexinit;
    kexinit.writeByte(ssh_msg::kexinit).writeRaw(randomBytes(16));
    kexinit.writeNameList(kexAlgorithms() + QStringList{kStrictClient});
    kexinit.writeNameList(hostKeyAlgorithms());
    kexinit.writeNameList(cipherAlgorithms()).writeNameList(cipherAlgorithms());
    // Offered to fill the MAC fields; the ciphers authenticate packets themselves, so no MAC is
    // chosen from them.
    const QStringList macs{QStringLiteral("hmac-sha2-256"), QStringLiteral("hmac-sha2-512")};
    kexinit.writeNameList(macs).writeNameList(macs);
    kexinit.writeNameList({QStringLiteral("none")}).writeNameList({QStringLiteral("none")});
    kexinit.writeNameList({}).writeNameList({});
    // False says that no guessed key-exchange packet follows ours; the zero is the reserved field.
    kexinit.writeBool(false).writeUint32(0);
    // Both KEXINIT payloads are kept byte for byte, since the exchange hash covers them.
    const QByteArray clientKexinit = kexinit.toBytes();
    sendPacket(clientKexinit);

    // The server's KEXINIT. Messages before it are skipped unless the server
    // turns out to speak strict key exchange, in which case it must have been first.
    const QByteArray serverKexinit = readPacket();
    const quint32 kexinitSequence = lastSequence_;
    if (quint8(serverKexinit.at(0)) != ssh_msg::kexinit)
        protocolError(QStringLiteral("expected KEXINIT from server"));
    SshReader reader(serverKexinit);
    reader.readByte();
    reader.readBytes(16);
    const QStringList serverKex = reader.readNameList();
    const QStringList serverHostKeys = reader.readNameList();
    const QStringList serverC2s = reader.readNameList();
    const QStringList serverS2c = reader.readNameList();
    for (int i = 0; i < 6; ++i)
        reader.readNameList(); // MACs, compression, languages: AEAD ciphers only, no compression
    const bool guessFollows = reader.readBool();

    strict_ = serverKex.contains(kStrictServer);
    // strict_ was still false while that packet was read, so an earlier IGNORE would have been
    // skipped silently. The number reveals it: KEXINIT would then carry 1 instead of 0.
    if (strict_ && kexinitSequence != 0)
        protocolError(QStringLiteral("strict key exchange: KEXINIT was not the server's first "
                                     "message"));
    algorithms_.strict = strict_;
    algorithms_.kex = firstCommon(kexAlgorithms(), serverKex);
    if (algorithms_.kex.isEmpty())
        protocolError(QStringLiteral("no common key-exchange algorithm"));
    algorithms_.hostKey = firstCommon(hostKeyAlgorithms(), serverHostKeys);
    if (algorithms_.hostKey.isEmpty())
        protocolError(QStringLiteral("no common host-key algorithm (need ed25519 or rsa-sha2)"));
    algorithms_.cipherClientToServer = firstCommon(cipherAlgorithms(), serverC2s);
    if (algorithms_.cipherClientToServer.isEmpty())
        protocolError(QStringLiteral("no common c2s cipher"));
    algorithms_.cipherServerToClient = firstCommon(cipherAlgorithms(), serverS2c);
    if (algorithms_.cipherServerToClient.isEmpty())
        protocolError(QStringLiteral("no common s2c cipher"));
    // A guessed exchange packet that guessed wrong is discarded (RFC 4253 7.1).
    bool skipGuess = guessFollows && (serverKex.value(0) != algorithms_.kex ||
                                      serverHostKeys.value(0) != algorithms_.hostKey);

    const X25519KeyPair ephemeral;
    const QByteArray qc = ephemeral.publicKey();
    SshWriter init;
    init.writeByte(ssh_msg::kexEcdhInit).writeString(qc);
    sendPacket(init.toBytes());

    QByteArray reply;
    for (;;) {
        reply = readPacket();
        // At most one packet is dropped, whatever its type.
        if (skipGuess) {
            skipGuess = false;
            continue;
        }
        break;
    }
    if (quint8(reply.at(0)) != ssh_msg::kexEcdhReply)
        protocolError(QStringLiteral("expected KEX_ECDH_REPLY"));
    SshReader replyReader(reply);
    replyReader.readByte();
    const QByteArray ks = replyReader.readString();
    const QByteArray qs = replyReader.readString();
    const QByteArray signature = replyReader.readString();
    const HostKey key = parseHostKeyBlob(ks);
    const bool keyIsEd25519 = key.ed25519.has_value();
    // The blob names its own key type, so it must be held against the negotiated one. Both RSA
    // algorithms share one kind of key; the signature check tells them apart.
    if (keyIsEd25519 != (algorithms_.hostKey == u"ssh-ed25519"))
        throw SshException(SshErrorKind::hostKey,
                           QStringLiteral("the server's host key is not of the negotiated type ") +
                               algorithms_.hostKey);

    QByteArray secret = ephemeral.sharedSecret(qs);
    SshWriter mpintK;
    // The same encoded secret feeds the exchange hash and later every derived key.
    mpintK.writeMpint(secret);
    wipe(secret);
    // Order and encoding must match what the server hashes: both identifications without line
    // endings, both KEXINITs, host key, client and server public values, then the secret. One
    // differing byte makes the signature check fail.
    SshWriter exchange;
    exchange.writeText(clientIdentification()).writeText(serverId_);
    exchange.writeString(clientKexinit).writeString(serverKexinit);
    exchange.writeString(ks).writeString(qc).writeString(qs);
    exchange.writeRaw(mpintK.toBytes());
    const QByteArray h = sha256(exchange.toBytes());
    if (!verifyHostKeySignature(key, algorithms_.hostKey, signature, h))
        throw SshException(SshErrorKind::hostKey,
                           QStringLiteral("host key signature verification failed"));

    // NEWKEYS itself still goes out under the old cipher and number. In a strict exchange our
    // KEXINIT, ECDH_INIT and NEWKEYS use 0, 1 and 2, and the next packet starts again at 0;
    // otherwise it would be 3.
    sendPacket(QByteArray(1, char(ssh_msg::newkeys)));
    if (strict_)
        sendSequence_ = 0;
    // inInitialKex_ is still true here, so the strict filter also covers the wait for the server's
    // NEWKEYS.
    const QByteArray newkeys = readPacket();
    if (quint8(newkeys.at(0)) != ssh_msg::newkeys)
        protocolError(QStringLiteral("expected NEWKEYS"));
    if (strict_)
        receiveSequence_ = 0;

    // This is the connection's only key exchange, so its hash also serves as the session
    // identifier.
    sessionId_ = h;
    hostKey_ = key;
    QByteArray kBytes = mpintK.toBytes();
    // A and C give the IV and key for client to server, B and D those for the other direction.
    // Swapping a pair would leave the two sides with different keys.
    auto send = makeCipher(algorithms_.cipherClientToServer, kBytes, h, 'A', 'C', sessionId_);
    auto receive = makeCipher(algorithms_.cipherServerToClient, kBytes, h, 'B', 'D', sessionId_);
    wipe(kBytes);
    // Nothing is sent or read under the new keys until the key is trusted.
    check(host, port, key);
    // Reached only if the callback returned without throwing. Clearing inInitialKex_ ends both the
    // strict message filter and the ban on sequence wrap.
    sendCipher_ = std::move(send);
    receiveCipher_ = std::move(receive);
    inInitialKex_ = false;
}

// Returns false for a malformed blob or an error from the crypto calls, so callers have a single
// failure path.
bool verifyHostKeySignature(const HostKey& key, const QString& algorithm,
                            const QByteArray& signatureBlob, const QByteArray& data) {
    try {
        SshReader reader(signatureBlob);
        const QString name = reader.readText();
        const QByteArray signature = reader.readString();
        // The signature names its own algorithm. Requiring the negotiated one keeps a server from
        // answering rsa-sha2-512 with a rsa-sha2-256 signature.
        if (name != algorithm)
            return false;
        if (name == u"ssh-ed25519")
            return key.ed25519 && ed25519Verify(*key.ed25519, data, signature);
        if (!key.rsaModulus || !key.rsaExponent)
            return false;
        // "ssh-rsa" (SHA-1) signatures are never accepted.
        if (name == u"rsa-sha2-256")
            return rsaVerifyPkcs1(*key.rsaModulus, *key.rsaExponent, QStringLiteral("sha256"), data,
                                  signature);
        if (name == u"rsa-sha2-512")
            return rsaVerifyPkcs1(*key.rsaModulus, *key.rsaExponent, QStringLiteral("sha512"), data,
                                  signature);
        return false;
    } catch (const SshFormatError&) {
        return false;
    } catch (const SshException&) {
        return false;
    }
}

} // namespace kestrany
