#include "remote/ssh/bcrypt_pbkdf.h"

#include "remote/ssh/blowfish_init.h"
#include "remote/ssh/ssh_crypto.h"
#include "remote/ssh/ssh_wire.h"

#include <stdexcept>

namespace kestrany {

namespace {

// The next 32-bit big-endian word of data, cycling over its bytes.
std::uint32_t streamWord(const unsigned char* data, std::size_t length, std::size_t& position) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        if (position >= length)
            position = 0;
        word = (word << 8) | data[position++];
    }
    return word;
}

} // namespace

BlowfishState::BlowfishState() {
    for (int i = 0; i < 18; ++i)
        p_[std::size_t(i)] = blowfish_init::kPi[i];
    for (int box = 0; box < 4; ++box)
        for (int i = 0; i < 256; ++i)
            s_[std::size_t(box)][std::size_t(i)] = blowfish_init::kPi[18 + box * 256 + i];
}

std::uint32_t BlowfishState::f(std::uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void BlowfishState::encrypt(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= p_[std::size_t(i)];
        r ^= f(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= p_[16];
    l ^= p_[17];
    left = l;
    right = r;
}

void BlowfishState::expand0(const unsigned char* key, std::size_t keyLength) {
    std::size_t position = 0;
    for (auto& word : p_)
        word ^= streamWord(key, keyLength, position);
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (std::size_t i = 0; i < 18; i += 2) {
        encrypt(l, r);
        p_[i] = l;
        p_[i + 1] = r;
    }
    for (auto& box : s_)
        for (std::size_t i = 0; i < 256; i += 2) {
            encrypt(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
}

void BlowfishState::expand(const unsigned char* data, std::size_t dataLength,
                           const unsigned char* key, std::size_t keyLength) {
    std::size_t position = 0;
    for (auto& word : p_)
        word ^= streamWord(key, keyLength, position);
    std::size_t dataPosition = 0;
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    const auto next = [&] {
        l ^= streamWord(data, dataLength, dataPosition);
        r ^= streamWord(data, dataLength, dataPosition);
        encrypt(l, r);
    };
    for (std::size_t i = 0; i < 18; i += 2) {
        next();
        p_[i] = l;
        p_[i + 1] = r;
    }
    for (auto& box : s_)
        for (std::size_t i = 0; i < 256; i += 2) {
            next();
            box[i] = l;
            box[i + 1] = r;
        }
}

QByteArray bcryptHash(const QByteArray& sha2pass, const QByteArray& sha2salt) {
    static const char kText[] = "OxychromaticBlowfishSwatDynamite";
    const auto* pass = reinterpret_cast<const unsigned char*>(sha2pass.constData());
    const auto* salt = reinterpret_cast<const unsigned char*>(sha2salt.constData());
    BlowfishState state;
    state.expand(salt, std::size_t(sha2salt.size()), pass, std::size_t(sha2pass.size()));
    for (int i = 0; i < 64; ++i) {
        state.expand0(salt, std::size_t(sha2salt.size()));
        state.expand0(pass, std::size_t(sha2pass.size()));
    }
    std::uint32_t words[8];
    std::size_t position = 0;
    for (auto& word : words)
        word = streamWord(reinterpret_cast<const unsigned char*>(kText), 32, position);
    for (int i = 0; i < 64; ++i)
        for (int block = 0; block < 4; ++block)
            state.encrypt(words[2 * block], words[2 * block + 1]);
    QByteArray out(32, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b)
            out[4 * i + b] = char(words[i] >> (8 * b)); // little-endian, as OpenBSD writes it
    return out;
}

QByteArray bcryptPbkdf(const QByteArray& password, const QByteArray& salt, int keyLength,
                       int rounds) {
    if (rounds < 1 || keyLength < 1)
        throw std::invalid_argument("invalid bcrypt-pbkdf parameters");
    QByteArray sha2pass = sha512(password);
    const int stride = (keyLength + 31) / 32;
    const int amount = (keyLength + stride - 1) / stride;
    QByteArray key(keyLength, '\0');
    int remaining = keyLength;
    for (quint32 count = 1; remaining > 0; ++count) {
        SshWriter countBytes;
        countBytes.writeUint32(count);
        QByteArray tmp = bcryptHash(sha2pass, sha512(salt + countBytes.toBytes()));
        QByteArray out = tmp;
        for (int round = 1; round < rounds; ++round) {
            tmp = bcryptHash(sha2pass, sha512(tmp));
            for (int i = 0; i < 32; ++i)
                out[i] = char(out.at(i) ^ tmp.at(i));
        }
        for (int i = 0; i < amount && remaining > 0; ++i) {
            const int position = i * stride + int(count - 1);
            if (position >= keyLength)
                break;
            key[position] = out.at(i);
            --remaining;
        }
        wipe(tmp);
        wipe(out);
    }
    wipe(sha2pass);
    return key;
}

} // namespace kestrany
