#pragma once

// OpenBSD's bcrypt_pbkdf, the key derivation of encrypted OpenSSH private key
// files, over a Blowfish of its own (OpenSSL's default provider has none).

#include <QByteArray>
#include <array>
#include <cstdint>

namespace kestrany {

// Blowfish with the state bcrypt's expensive key schedule works on.
class BlowfishState {
  public:
    BlowfishState(); // the initial P-array and S-boxes (the digits of pi)
    void encrypt(std::uint32_t& left, std::uint32_t& right) const;
    // The plain key schedule: P ^= key words, then P and S from successive
    // encryptions of a running block that starts at zero.
    void expand0(const unsigned char* key, std::size_t keyLength);
    // The salted schedule: as expand0, but each block is first XORed with the
    // next two data words.
    void expand(const unsigned char* data, std::size_t dataLength, const unsigned char* key,
                std::size_t keyLength);

  private:
    std::uint32_t f(std::uint32_t x) const;
    std::array<std::uint32_t, 18> p_;
    std::array<std::array<std::uint32_t, 256>, 4> s_;
};

// 32 bytes from the SHA-512 of the password and a 64-byte salt digest.
QByteArray bcryptHash(const QByteArray& sha2pass, const QByteArray& sha2salt);

// keyLength bytes. Throws std::invalid_argument("invalid bcrypt-pbkdf
// parameters") when rounds or keyLength is below 1.
QByteArray bcryptPbkdf(const QByteArray& password, const QByteArray& salt, int keyLength,
                       int rounds);

} // namespace kestrany
