/*
 * Frames SSH packets and protects them in the clear, under AES-GCM, or under ChaCha20 with
 * Poly1305. Sending starts in layout(), which puts length, payload and padding together before a
 * cipher encrypts and tags them. Receiving takes two steps: decryptLength() on the first four
 * bytes tells how much to read, then open() gets those same bytes, unchanged, with the rest. The
 * AES-GCM object keeps a packet counter that both seal() and open() advance, so one object must
 * serve one direction and see its packets in order. The ChaCha object holds only keys and relies
 * on the caller's sequence number.
 */
#include "remote/ssh/packet_cipher.h"

#include "remote/ssh/ssh_wire.h"

#include <cstring>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdexcept>

namespace kestrany {

namespace {

// For input from the peer that does not parse or authenticate; a failing OpenSSL call goes to
// cryptoFailure() instead, and wrong key or IV sizes mostly end in std::invalid_argument.
[[noreturn]] void formatError(const char* message) {
    throw SshFormatError(QString::fromLatin1(message));
}

[[noreturn]] void cryptoFailure() {
    throw SshException(SshErrorKind::protocol, QStringLiteral("cipher operation failed"));
}

// The non-const data() detaches a shared QByteArray, so writing through this pointer leaves other
// copies untouched.
unsigned char* bytesOf(QByteArray& b) {
    return reinterpret_cast<unsigned char*>(b.data());
}
const unsigned char* bytesOf(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// uint32 packet_length, byte padding_length, payload, random padding. The
// length field is covered by the block size only for the plain cipher.
QByteArray layout(const QByteArray& payload, int blockSize, bool lengthCovered, int extraRoom) {
    // A 10-byte payload with the length covered and blocks of 8 gives covered = 15, padding 9 and
    // packetLength 20, so 24 bytes in all. Without the length, covered is 11 and the padding 5.
    const qsizetype covered = 1 + payload.size() + (lengthCovered ? 4 : 0);
    const int padding = paddingLength(covered, blockSize);
    const auto packetLength = quint32(1 + payload.size() + padding);
    QByteArray out;
    out.reserve(4 + qsizetype(packetLength) + extraRoom);
    out.resize(5);
    putUint32(out.data(), packetLength);
    out[4] = char(padding);
    out.append(payload);
    out.append(randomBytes(padding));
    return out;
}

// The payload of a decrypted padding_length ‖ payload ‖ padding.
QByteArray unpad(const QByteArray& plain, const char* message) {
    if (plain.isEmpty())
        formatError(message);
    // n counts the padding-length byte and the payload: 16 bytes with a padding of 5 give n = 11
    // and a 10-byte payload. n = 1 is an empty payload; below 1 the padding claims more than the
    // packet holds.
    const qsizetype n = plain.size() - quint8(plain.at(0));
    if (n < 1)
        formatError(message);
    return plain.mid(1, n - 1);
}

// Goes through all n bytes without an early exit, so the time taken does not tell where a forged
// tag first differs.
bool constantTimeEqual(const char* a, const char* b, int n) {
    unsigned diff = 0;
    for (int i = 0; i < n; ++i)
        diff |= unsigned(quint8(a[i]) ^ quint8(b[i]));
    return diff == 0;
}

// Fetched once and shared by later calls. A failed fetch stays null, which poly1305() turns into
// an exception.
EVP_MAC* poly1305Mac() {
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
    return mac;
}

} // namespace

int paddingLength(qsizetype covered, int blockSize) {
    // The result lies between 4 and blockSize + 3. With blocks of 8, covered = 16 gives a full 8,
    // while covered = 15 gives 1, too few, and so becomes 9.
    int padding = blockSize - int(covered % blockSize);
    if (padding < 4)
        padding += blockSize;
    return padding;
}

// ---- none ----

QByteArray PlainPacketCipher::seal(const QByteArray& payload, quint32) {
    return layout(payload, 8, true, 0);
}

quint32 PlainPacketCipher::decryptLength(const char* first4, quint32) {
    return getUint32(first4);
}

QByteArray PlainPacketCipher::open(const char*, const QByteArray& rest, quint32) {
    if (rest.isEmpty())
        formatError("empty SSH packet");
    return unpad(rest, "bad SSH padding");
}

// ---- AES-GCM ----

AesGcmPacketCipher::AesGcmPacketCipher(const QByteArray& key, const QByteArray& iv) {
    if (iv.size() != 12)
        throw std::invalid_argument("aes-gcm IV must be 12 bytes, got " +
                                    std::to_string(iv.size()));
    fixed_ = iv.left(4);
    SshReader counter(iv.mid(4));
    invocation_ = counter.readUint64();
    context_ = EVP_CIPHER_CTX_new();
    // A key that is not 16 bytes long selects AES-256, and the length check below then refuses it
    // unless it has 32. The key is loaded only here; seal() and open() pass a null cipher and key
    // to keep it and set just the nonce.
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
    if (!context_ || key.size() != EVP_CIPHER_get_key_length(cipher) ||
        EVP_CipherInit_ex(context_, cipher, nullptr, bytesOf(key), nullptr, -1) != 1)
        throw std::invalid_argument("aes-gcm key must be 16 or 32 bytes");
}

AesGcmPacketCipher::~AesGcmPacketCipher() {
    EVP_CIPHER_CTX_free(context_);
}

QByteArray AesGcmPacketCipher::currentNonce() const {
    SshWriter nonce;
    nonce.writeRaw(fixed_).writeUint64(invocation_);
    return nonce.toBytes();
}

// The counter moves on before the cipher runs, so a packet that fails afterwards has still used up
// its nonce. Repeating a nonce under the same key would break GCM.
QByteArray AesGcmPacketCipher::takeNonce() {
    QByteArray nonce = currentNonce();
    ++invocation_; // one 64-bit big-endian counter, wrapping at 2^64
    return nonce;
}

QByteArray AesGcmPacketCipher::seal(const QByteArray& payload, quint32) {
    QByteArray packet = layout(payload, 16, false, 16);
    const QByteArray nonce = takeNonce();
    const int plainLength = int(packet.size() - 4);
    int written = 0;
    int extra = 0;
    auto* data = bytesOf(packet);
    // The order is fixed: nonce, then the four length bytes as authenticated data (null output, so
    // they stay readable), then encryption in place of what follows them. The tag exists only
    // after the final call.
    if (EVP_EncryptInit_ex(context_, nullptr, nullptr, nullptr, bytesOf(nonce)) != 1 ||
        EVP_EncryptUpdate(context_, nullptr, &written, data, 4) != 1 ||
        EVP_EncryptUpdate(context_, data + 4, &written, data + 4, plainLength) != 1 ||
        EVP_EncryptFinal_ex(context_, data + 4 + written, &extra) != 1)
        cryptoFailure();
    packet.resize(packet.size() + 16);
    if (EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_GET_TAG, 16, packet.data() + 4 + plainLength) !=
        1)
        cryptoFailure();
    return packet;
}

// The length travels in the clear and is not authenticated until open() has checked the tag, so
// until then it is only the peer's claim.
quint32 AesGcmPacketCipher::decryptLength(const char* first4, quint32) {
    return getUint32(first4);
}

QByteArray AesGcmPacketCipher::open(const char* first4, const QByteArray& rest, quint32) {
    // 17 is the 16-byte tag plus at least the padding-length byte. This refusal comes before
    // takeNonce(), so it leaves the counter alone.
    if (rest.size() < 17)
        formatError("short GCM packet");
    const QByteArray nonce = takeNonce();
    const int cipherLength = int(rest.size() - 16);
    QByteArray plain(cipherLength, Qt::Uninitialized);
    QByteArray tag = rest.right(16);
    int written = 0;
    int extra = 0;
    if (EVP_DecryptInit_ex(context_, nullptr, nullptr, nullptr, bytesOf(nonce)) != 1 ||
        EVP_DecryptUpdate(context_, nullptr, &written,
                          reinterpret_cast<const unsigned char*>(first4), 4) != 1 ||
        EVP_DecryptUpdate(context_, bytesOf(plain), &written, bytesOf(rest), cipherLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1)
        cryptoFailure();
    // The final call compares the tag set above. Until it succeeds, plain holds unverified bytes
    // and must not be used.
    if (EVP_DecryptFinal_ex(context_, bytesOf(plain) + written, &extra) != 1)
        formatError("GCM authentication failed");
    return unpad(plain, "bad GCM padding");
}

// ---- chacha20-poly1305@openssh.com ----

QByteArray sequenceNonce(quint32 sequence) {
    // Sequence 3 becomes seven zero bytes and then 3. A sequence number must not come back under
    // the same key, as the keystream would repeat.
    SshWriter nonce;
    nonce.writeUint64(sequence);
    return nonce.toBytes();
}

// XOR with the keystream is its own inverse, so seal() and open() both use this function. Empty
// data gives an empty result.
QByteArray chachaXor(const QByteArray& key, const QByteArray& nonce, quint64 counter,
                     const QByteArray& data) {
    if (key.size() != 32 || nonce.size() != 8)
        throw std::invalid_argument("chacha20 needs a 32-byte key and an 8-byte nonce");
    // OpenSSL's ChaCha20 takes 16 bytes: words 12..15 of the state, little-endian.
    // Its 32-bit counter carries into word 13, so the low 8 bytes hold the
    // original cipher's 64-bit block counter and the high 8 its nonce.
    unsigned char iv[16];
    for (int i = 0; i < 8; ++i)
        iv[i] = static_cast<unsigned char>(counter >> (8 * i));
    std::memcpy(iv + 8, nonce.constData(), 8);
    QByteArray out(data.size(), Qt::Uninitialized);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    const bool ok =
        context && EVP_EncryptInit_ex(context, EVP_chacha20(), nullptr, bytesOf(key), iv) == 1 &&
        (data.isEmpty() ||
         EVP_EncryptUpdate(context, bytesOf(out), &written, bytesOf(data), int(data.size())) == 1);
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        cryptoFailure();
    return out;
}

QByteArray chachaKeystream(const QByteArray& key, const QByteArray& nonce, quint64 counter,
                           qsizetype n) {
    // XOR with zeros leaves the bare keystream.
    return chachaXor(key, nonce, counter, QByteArray(n, '\0'));
}

QByteArray poly1305(const QByteArray& key, const QByteArray& data) {
    EVP_MAC* mac = poly1305Mac();
    EVP_MAC_CTX* context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    QByteArray tag(16, Qt::Uninitialized);
    size_t length = 0;
    // The key size is tested before OpenSSL reads 32 bytes from the key. A wrong size is reported
    // through cryptoFailure(), unlike in chachaXor().
    const bool ok = context && key.size() == 32 &&
                    EVP_MAC_init(context, bytesOf(key), 32, nullptr) == 1 &&
                    EVP_MAC_update(context, bytesOf(data), size_t(data.size())) == 1 &&
                    EVP_MAC_final(context, bytesOf(tag), &length, 16) == 1 && length == 16;
    EVP_MAC_CTX_free(context);
    if (!ok)
        cryptoFailure();
    return tag;
}

ChaChaPolyPacketCipher::ChaChaPolyPacketCipher(const QByteArray& key) {
    if (key.size() != 64)
        throw std::invalid_argument("chacha20-poly1305 needs a 64-byte key");
    mainKey_ = key.left(32);
    headerKey_ = key.mid(32);
}

ChaChaPolyPacketCipher::~ChaChaPolyPacketCipher() {
    wipe(mainKey_);
    wipe(headerKey_);
}

QByteArray ChaChaPolyPacketCipher::seal(const QByteArray& payload, quint32 sequence) {
    const QByteArray packet = layout(payload, 8, false, 0);
    const QByteArray nonce = sequenceNonce(sequence);
    // The length has a key of its own, so the receiver can decrypt it before the rest of the
    // packet has arrived.
    QByteArray out = chachaXor(headerKey_, nonce, 0, packet.left(4));
    out.reserve(packet.size() + 16);
    // The body starts at block 1 because block 0 of the main key's stream supplies the Poly1305
    // key; starting at 0 would expose that key through known plaintext.
    out.append(chachaXor(mainKey_, nonce, 1, packet.mid(4)));
    QByteArray polyKey = chachaKeystream(mainKey_, nonce, 0, 32);
    // The tag covers the encrypted length and body, as out holds both by now. A 10-byte payload
    // gives 4 + 16 + 16 = 36 bytes.
    out.append(poly1305(polyKey, out));
    wipe(polyKey);
    return out;
}

quint32 ChaChaPolyPacketCipher::decryptLength(const char* first4, quint32 sequence) {
    // Changes no state and leaves first4 encrypted, which open() needs because the tag was
    // computed over the encrypted length.
    const QByteArray plain =
        chachaXor(headerKey_, sequenceNonce(sequence), 0, QByteArray(first4, 4));
    return getUint32(plain.constData());
}

QByteArray ChaChaPolyPacketCipher::open(const char* first4, const QByteArray& rest,
                                        quint32 sequence) {
    if (rest.size() < 17)
        formatError("short chacha packet");
    const QByteArray nonce = sequenceNonce(sequence);
    const QByteArray body = rest.left(rest.size() - 16);
    QByteArray polyKey = chachaKeystream(mainKey_, nonce, 0, 32);
    const QByteArray expected = poly1305(polyKey, QByteArray(first4, 4) + body);
    // Wiped before the comparison, so the one-time key is also cleared when the tag is refused.
    wipe(polyKey);
    // The tag is checked before anything is decrypted.
    if (!constantTimeEqual(expected.constData(), rest.constData() + body.size(), 16))
        formatError("chacha20-poly1305 authentication failed");
    return unpad(chachaXor(mainKey_, nonce, 1, body), "bad chacha padding");
}

} // namespace kestrany
