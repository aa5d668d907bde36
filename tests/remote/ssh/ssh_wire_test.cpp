/*
 * Checks the SSH wire encoding, the packet ciphers and the bcrypt key derivation against fixed
 * bytes, known vectors and round trips. A sealed packet starts with its four-byte length field,
 * which the tests hand to open apart from the remaining bytes, as a receiver would read them. The
 * AES-GCM objects carry a nonce from packet to packet, so sender and receiver must handle the same
 * packets in the same order. The ChaCha20-Poly1305 pair depends on the sequence number passed with
 * each call instead.
 */
#include "remote/ssh/bcrypt_pbkdf.h"
#include "remote/ssh/packet_cipher.h"
#include "remote/ssh/ssh_wire.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kestrany;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped vector gives other
// bytes rather than an error.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Turns a format error into its message so that one comparison covers both the throw and its
// cause. Exceptions of other types pass through and fail the test.
QString formatError(const std::function<void()>& action) {
    try {
        action();
    } catch (const SshFormatError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

TEST(SshWireTest, MpintsBothWays) {
    // The first four bytes are the length, here 2. The zero before 80 keeps the number positive,
    // since the top bit of an mpint is its sign, and the reader drops it again.
    EXPECT_EQ(SshReader(hex("000000020080")).readMpint(), hex("80"));
    EXPECT_EQ(SshReader(hex("00000000")).readMpint(), QByteArray());
    EXPECT_EQ(SshReader(hex("000000027f01")).readMpint(), hex("7f01"));
    const struct {
        const char* magnitude;
        const char* wire;
    } cases[] = {
        {"80", "000000020080"}, {"000080", "000000020080"}, {"0000", "00000000"},
        {"", "00000000"},       {"7f", "000000017f"},       {"00ff01", "0000000300ff01"},
    };
    // The writer strips leading zeros first and then adds one back if the top bit is set: 00ff01
    // shrinks to ff01 and goes out as the three bytes 00ff01. Zero, however long, becomes an empty
    // string.
    for (const auto& c : cases) {
        SshWriter w;
        w.writeMpint(hex(c.magnitude));
        EXPECT_EQ(w.toBytes().toHex(), QByteArray(c.wire)) << c.magnitude;
    }
}

TEST(SshWireTest, NameListsAndTexts) {
    SshWriter w;
    w.writeNameList({}).writeNameList({QStringLiteral("a"), QStringLiteral("b")});
    w.writeText(QStringLiteral("\u00e9")).writeUint64(0x0102030405060708ull).writeBool(true);
    SshReader r(w.toBytes());
    EXPECT_TRUE(r.readNameList().isEmpty()); // not one empty name
    EXPECT_EQ(r.readNameList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(r.readText(), QStringLiteral("\u00e9"));
    EXPECT_EQ(r.readUint64(), 0x0102030405060708ull);
    EXPECT_TRUE(r.readBool());
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(formatError([&] { r.readByte(); }), QStringLiteral("SSH packet truncated"));
    // The length promises five bytes but only the three of "abc" follow.
    EXPECT_EQ(formatError([] { SshReader(hex("00000005616263")).readString(); }),
              QStringLiteral("SSH packet truncated"));
    // As a signed 32-bit number this length would be -1, so a bounds check done in that type would
    // let it through.
    EXPECT_EQ(formatError([] { SshReader(hex("ffffffff")).readString(); }),
              QStringLiteral("SSH packet truncated"));
    // The bytes c0 80 are an overlong form of NUL, which is not valid UTF-8. Any format error will
    // do here, whatever its message.
    EXPECT_NE(formatError([] { SshReader(hex("00000002c080")).readText(); }),
              QStringLiteral("(no error)"));
}

TEST(PacketCipherTest, PlainLayoutAndPadding) {
    PlainPacketCipher plain;
    const struct {
        int payload;
        int padding;
    } cases[] = {{0, 11}, {3, 8}, {4, 7}, {6, 5}, {7, 4}, {8, 11}};
    // Length field, padding length byte, payload and padding must together fill a multiple of 8,
    // with at least 4 bytes of padding. A payload of 7 gives 4 + 1 + 7 + 4 = 16; with 8, three
    // bytes would reach 16 but are too few, so padding grows to 11 and the total to 24.
    for (const auto& c : cases) {
        const QByteArray packet = plain.seal(QByteArray(c.payload, 'x'), 0);
        EXPECT_EQ(quint8(packet.at(4)), c.padding) << c.payload;
        // The length field counts everything after itself, including the padding length byte.
        EXPECT_EQ(getUint32(packet.constData()), quint32(1 + c.payload + c.padding));
        EXPECT_EQ(packet.size() % 8, 0);
        EXPECT_EQ(plain.open(packet.constData(), packet.mid(4), 0), QByteArray(c.payload, 'x'));
    }
    // padding_length equal to packet_length leaves no payload byte at all.
    EXPECT_EQ(formatError([&] { plain.open("\0\0\0\x05", hex("0541414141"), 0); }),
              QStringLiteral("bad SSH padding"));
    // A zero length has no room even for the padding length byte, so it gets an error of its own.
    EXPECT_EQ(formatError([&] { plain.open("\0\0\0\0", QByteArray(), 0); }),
              QStringLiteral("empty SSH packet"));
    // A padding below 4 on receipt is accepted.
    EXPECT_EQ(plain.open("\0\0\0\x04", hex("01aabb00"), 0), hex("aabb"));
}

TEST(PacketCipherTest, AesGcmRoundTripsAndCountsNonces) {
    const QByteArray key(32, '\x11');
    // The counter field's low byte is near its wrap, so the carry is exercised.
    const QByteArray iv = hex("00010203fffffffffffffff0");
    AesGcmPacketCipher sender(key, iv);
    AesGcmPacketCipher receiver(key, iv);
    const QByteArray p12 = sender.seal(QByteArray(12, 'a'), 0);
    // The length field is left out of the alignment here: 1 + 12 + 19 = 32 is a multiple of 16.
    // Padding of 3 would also align but is below the minimum of 4.
    EXPECT_EQ(p12.size(), 4 + 1 + 12 + 19 + 16); // padding 19 for 12 bytes, then the tag
    EXPECT_EQ(receiver.open(p12.constData(), p12.mid(4), 0), QByteArray(12, 'a'));
    const QByteArray p11 = sender.seal(QByteArray(11, 'b'), 1);
    EXPECT_EQ(p11.size(), 4 + 1 + 11 + 4 + 16);
    EXPECT_EQ(receiver.open(p11.constData(), p11.mid(4), 1), QByteArray(11, 'b'));
    // Two packets have gone already, so this loop brings the total to 256. Payload lengths run
    // from 0 to 49, which covers each alignment, including empty payloads.
    for (int i = 2; i < 256; ++i) {
        const QByteArray payload(i % 50, char(i));
        const QByteArray packet = sender.seal(payload, quint32(i));
        ASSERT_EQ(receiver.open(packet.constData(), packet.mid(4), quint32(i)), payload) << i;
    }
    // 256 packets later the counter is its start plus 256, carried as 64 bits.
    EXPECT_EQ(sender.currentNonce().toHex(), QByteArray("00010203"
                                                        "00000000000000f0"));
    // Adding 256 to fffffffffffffff0 wraps to f0, and the carry must not reach the four fixed
    // bytes in front.
    EXPECT_EQ(receiver.currentNonce(), sender.currentNonce());

    QByteArray tampered = sender.seal(QByteArray("payload"), 0);
    // Index 10 lies in the encrypted body, past the length field, so one flipped bit there must
    // break the tag.
    tampered[10] = char(tampered.at(10) ^ 1);
    EXPECT_EQ(formatError([&] { receiver.open(tampered.constData(), tampered.mid(4), 0); }),
              QStringLiteral("GCM authentication failed"));
    // Sixteen bytes are no more than the tag itself, leaving no ciphertext.
    EXPECT_EQ(formatError([&] { receiver.open("\0\0\0\x10", QByteArray(16, 'x'), 0); }),
              QStringLiteral("short GCM packet"));
    EXPECT_THROW(AesGcmPacketCipher(key, QByteArray(11, 'x')), std::invalid_argument);
}

TEST(PacketCipherTest, ChaChaKeystreamMatchesPublishedVectors) {
    // The original cipher's first vector: zero key, zero nonce, block 0.
    EXPECT_EQ(chachaKeystream(QByteArray(32, '\0'), QByteArray(8, '\0'), 0, 32).toHex(),
              QByteArray("76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"));
    // RFC 8439 section 2.3.2: its 32-bit counter 1 and 96-bit nonce are words
    // 12..15 of the same state, so they map onto the 64-bit counter and nonce.
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    // The nonce's first word, bytes 00 00 00 09, reads as 0x09000000 in little-endian order and
    // becomes the counter's upper half. The other eight bytes are passed as the nonce.
    const quint64 counter = 1 | (quint64(0x09000000) << 32);
    EXPECT_EQ(chachaKeystream(key, hex("0000004a00000000"), counter, 64).toHex(),
              QByteArray("10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
                         "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"));
    // The keystream of a later block is the tail of a longer one.
    EXPECT_EQ(chachaKeystream(key, hex("0102030405060708"), 5, 64),
              chachaKeystream(key, hex("0102030405060708"), 4, 128).mid(64));
}

TEST(PacketCipherTest, Poly1305MatchesRfc8439) {
    // The message is 34 bytes long, so the last block is a partial one of 2 bytes.
    EXPECT_EQ(poly1305(hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"),
                       "Cryptographic Forum Research Group")
                  .toHex(),
              QByteArray("a8061dc1305136c6c22b8baf0c0127a9"));
}

TEST(PacketCipherTest, ChaChaPolyRoundTripsAndChecksTheTagFirst) {
    QByteArray key;
    for (int i = 0; i < 64; ++i)
        key.append(char(i * 7));
    ChaChaPolyPacketCipher sender(key);
    ChaChaPolyPacketCipher receiver(key);
    // The last value is the largest sequence number, for which sequence + 1 below wraps to 0.
    for (quint32 sequence : {0u, 1u, 3u, 0xFFFFFFFFu}) {
        const QByteArray payload(int(sequence % 40) + 1, 'p');
        const QByteArray packet = sender.seal(payload, sequence);
        // The length must be readable before the body arrives. It leaves out its own 4 bytes and
        // the 16-byte tag.
        EXPECT_EQ(receiver.decryptLength(packet.constData(), sequence),
                  quint32(packet.size() - 4 - 16));
        EXPECT_NE(getUint32(packet.constData()), quint32(packet.size() - 20)); // length encrypted
        EXPECT_EQ(receiver.open(packet.constData(), packet.mid(4), sequence), payload);
        // Opened under another sequence number, the tag does not match.
        EXPECT_EQ(
            formatError([&] { receiver.open(packet.constData(), packet.mid(4), sequence + 1); }),
            QStringLiteral("chacha20-poly1305 authentication failed"));
    }
    QByteArray packet = sender.seal(QByteArray("abc"), 7);
    // Only the encrypted length is altered. The error must come from the tag, which covers that
    // field too, and not from a length that decrypts to nonsense.
    packet[0] = char(packet.at(0) ^ 0x80);
    EXPECT_EQ(formatError([&] { receiver.open(packet.constData(), packet.mid(4), 7); }),
              QStringLiteral("chacha20-poly1305 authentication failed"));
    EXPECT_EQ(formatError([&] { receiver.open(packet.constData(), QByteArray(16, 'x'), 7); }),
              QStringLiteral("short chacha packet"));
    // The cipher needs 64 key bytes, so half of that is refused at construction.
    EXPECT_THROW(ChaChaPolyPacketCipher(QByteArray(32, 'k')), std::invalid_argument);
}

TEST(BcryptPbkdfTest, PublishedVectors) {
    // Passwords and salts are QByteArrays with explicit sizes where they hold a NUL, because a
    // plain C string would end there.
    const struct {
        QByteArray password;
        QByteArray salt;
        int rounds;
        const char* out;
    } cases[] = {
        {"password", "salt", 4, "5bbc74b59ca91f2ec64fa1bf91352b2dd3eaf925994e28acf772f46e658aa8c1"},
        {"password", QByteArray(1, '\0'), 4, "c17159386d1658d139fb21d3b876506d"},
        {QByteArray(1, '\0'), "salt", 4, "6051be18c2f4f82cbf0efee5471b4bb9"},
        {QByteArray("password\0", 9), QByteArray("salt\0", 5), 4,
         "7410e44cf4fa07bfaac8a928b1727fac001375e7bf7384370f48efd121743050"},
    };
    for (const auto& c : cases) {
        // The expected text also sets how many bytes to derive, 16 or 32.
        const QByteArray expected = hex(c.out);
        EXPECT_EQ(bcryptPbkdf(c.password, c.salt, int(expected.size()), c.rounds).toHex(),
                  QByteArray(c.out))
            << c.password.toHex().constData();
    }
    EXPECT_THROW(bcryptPbkdf("pw", "salt", 32, 0), std::invalid_argument);
    EXPECT_THROW(bcryptPbkdf("pw", "salt", 0, 4), std::invalid_argument);
}

TEST(BcryptPbkdfTest, BlowfishMatchesPublishedVectors) {
    // Plain Blowfish = the initial state with the plain key schedule.
    const struct {
        const char* key;
        std::uint32_t l, r;
        std::uint32_t outL, outR;
    } cases[] = {
        {"0000000000000000", 0, 0, 0x4EF99745, 0x6198DD78},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
        {"3000000000000000", 0x10000000, 0x00000001, 0x7D856F9A, 0x613063F2},
    };
    for (const auto& c : cases) {
        // The key schedule alters the state, so each key needs a fresh one.
        BlowfishState state;
        const QByteArray key = hex(c.key);
        state.expand0(reinterpret_cast<const unsigned char*>(key.constData()), 8);
        // encrypt replaces both halves in place, hence the copies of the constant inputs.
        std::uint32_t l = c.l, r = c.r;
        state.encrypt(l, r);
        EXPECT_EQ(l, c.outL) << c.key;
        EXPECT_EQ(r, c.outR) << c.key;
    }
}

} // namespace
