/*
 * Wraps OpenSSL's EVP calls for hashing, key agreement, signing and verifying behind byte arrays.
 * Keys are built once, in constructors or per verification, and smart pointers free the OpenSSL
 * objects on every exit path. Verification answers a malformed key or signature with false, while
 * key generation, agreement and signing throw. The private-key classes hold their key in a shared
 * pointer, so copies of them share one OpenSSL key.
 */
#include "remote/ssh/ssh_crypto.h"

#include "remote/core/known_hosts.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace kestrany {

namespace {

// Borrows the array's storage: the pointer holds only while the array lives unchanged.
const unsigned char* bytesOf(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

[[noreturn]] void failure(const char* what) {
    throw SshException(SshErrorKind::protocol, QString::fromLatin1(what));
}

QByteArray digest(const EVP_MD* md, const QByteArray& data) {
    // The size comes from the algorithm, 32 bytes for SHA-256 and 64 for SHA-512, and EVP_Digest
    // fills it completely.
    QByteArray out(EVP_MD_get_size(md), Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()),
                   reinterpret_cast<unsigned char*>(out.data()), &length, md, nullptr) != 1)
        failure("digest failed");
    return out;
}

// Clears the number before freeing it, since the same type carries private exponents and primes.
struct BnDeleter {
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;

// Reads a big-endian magnitude: the bytes 01 00 01 give 65537, and an empty array gives zero. The
// result is never null, because a failed allocation throws.
BnPtr bignum(const QByteArray& magnitude) {
    BnPtr n(BN_bin2bn(bytesOf(magnitude), int(magnitude.size()), nullptr));
    if (!n)
        failure("big number failed");
    return n;
}

// These small deleters let the functions below return or throw at any step without freeing by
// hand.
struct ParamBuildDeleter {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Turns collected RSA numbers into a key, or returns null on any failure. The caller owns the
// result. The builder refers to the pushed numbers until OSSL_PARAM_BLD_to_param copies them, so
// they must still be alive when this is called.
EVP_PKEY* rsaFromParams(OSSL_PARAM_BLD* build, int selection) {
    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(build));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, selection, params.get()) != 1)
        return nullptr;
    return key;
}

} // namespace

void PkeyDeleter::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

QByteArray sha256(const QByteArray& data) {
    return digest(EVP_sha256(), data);
}

QByteArray sha512(const QByteArray& data) {
    return digest(EVP_sha512(), data);
}

// Throws if OpenSSL cannot make a key, so a constructed pair has one.
X25519KeyPair::X25519KeyPair() {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &key) != 1)
        failure("X25519 key generation failed");
    key_.reset(key);
}

// The raw form is what the peer expects; a length other than 32 is treated as a failure.
QByteArray X25519KeyPair::publicKey() const {
    QByteArray out(32, Qt::Uninitialized);
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(out.data()),
                                    &length) != 1 ||
        length != 32)
        failure("X25519 public key failed");
    return out;
}

// Combines the own private key with the peer's public key; the peer gets the same 32 bytes from
// its private key and publicKey().
QByteArray X25519KeyPair::sharedSecret(const QByteArray& peerPublic) const {
    // Checked first because the call below is told to read 32 bytes whatever the array holds.
    if (peerPublic.size() != 32)
        throw SshException(SshErrorKind::protocol, QStringLiteral("bad X25519 public key length"));
    PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytesOf(peerPublic), 32));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> context(EVP_PKEY_CTX_new(key_.get(), nullptr));
    QByteArray secret(32, Qt::Uninitialized);
    size_t length = 32;
    // OpenSSL itself refuses a result of all zeros (a small-order peer key);
    // the check below makes that independent of its version.
    if (!peer || !context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) !=
            1 ||
        length != 32)
        throw SshException(SshErrorKind::protocol,
                           QStringLiteral("X25519 key agreement failed (a degenerate server key)"));
    // All bytes are OR-ed together without leaving early, so the result is zero only if each of
    // them is zero.
    unsigned any = 0;
    for (char c : secret)
        any |= quint8(c);
    if (any == 0)
        throw SshException(SshErrorKind::protocol,
                           QStringLiteral("X25519 key agreement failed (a degenerate server key)"));
    return secret;
}

bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message,
                   const QByteArray& signature) {
    // The calls below pass 32 and 64 as fixed lengths, so other sizes must be turned away before
    // them.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKey), 32));
    // No digest is named for Ed25519, because the scheme does its own hashing; naming one makes
    // the setup fail.
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Comparing with 1 matters: a wrong signature gives 0 and other errors may give a negative
    // value, which would count as true on its own.
    return EVP_DigestVerify(context.get(), bytesOf(signature), 64, bytesOf(message),
                            size_t(message.size())) == 1;
}

// Failures here are auth errors rather than protocol errors, since they concern the user's key and
// not the server's messages.
Ed25519PrivateKey::Ed25519PrivateKey(const QByteArray& seed) {
    if (seed.size() != 32)
        throw SshException(SshErrorKind::auth, QStringLiteral("Malformed ed25519 private key."));
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(seed), 32);
    if (!key)
        throw SshException(SshErrorKind::auth, QStringLiteral("Malformed ed25519 private key."));
    // The deleter is stored with the pointer, so the header needs only the forward declaration of
    // the key type.
    key_.reset(key, EVP_PKEY_free);
}

// Signs the whole message in one call, as Ed25519 requires; there is no way to feed it in pieces.
QByteArray Ed25519PrivateKey::sign(const QByteArray& message) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
    QByteArray out(64, Qt::Uninitialized);
    size_t length = 64;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                       bytesOf(message), size_t(message.size())) != 1 ||
        length != 64)
        failure("ed25519 signing failed");
    return out;
}

QByteArray Ed25519PrivateKey::publicKey() const {
    QByteArray out(32, Qt::Uninitialized);
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(out.data()),
                                    &length) != 1)
        failure("ed25519 public key failed");
    return out;
}

// Unknown hash names, empty numbers and keys that OpenSSL rejects give false, but bignum() can
// still throw when it cannot allocate.
bool rsaVerifyPkcs1(const QByteArray& modulus, const QByteArray& exponent, const QString& hashName,
                    const QByteArray& data, const QByteArray& signature) {
    const EVP_MD* md = hashName == u"sha256"   ? EVP_sha256()
                       : hashName == u"sha512" ? EVP_sha512()
                                               : nullptr;
    if (!md || modulus.isEmpty() || exponent.isEmpty())
        return false;
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildDeleter> build(OSSL_PARAM_BLD_new());
    BnPtr n = bignum(modulus);
    BnPtr e = bignum(exponent);
    // Keys below 1024 bits are refused, as OpenSSH does.
    if (BN_num_bits(n.get()) < 1024)
        return false;
    if (!build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return false;
    PkeyPtr key(rsaFromParams(build.get(), EVP_PKEY_PUBLIC_KEY));
    if (!key)
        return false;
    // A signature must be exactly as long as the modulus (RFC 8332 allows a
    // shorter one zero-padded on the left; OpenSSL wants the full length).
    const int k = (BN_num_bits(n.get()) + 7) / 8;
    if (signature.size() > k)
        return false;
    // For a 2048-bit modulus k is 256, so a signature of 255 bytes gets one zero byte in front.
    // The test above keeps the count from going negative.
    const QByteArray full = QByteArray(k - signature.size(), '\0') + signature;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
    // Filled in by the init call and owned by the digest context, so it must not be freed here.
    EVP_PKEY_CTX* pkeyContext = nullptr;
    if (!context ||
        EVP_DigestVerifyInit(context.get(), &pkeyContext, md, nullptr, key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pkeyContext, RSA_PKCS1_PADDING) != 1)
        return false;
    return EVP_DigestVerify(context.get(), bytesOf(full), size_t(full.size()), bytesOf(data),
                            size_t(data.size())) == 1;
}

// Builds the key from its stored numbers and derives the two exponents that they leave out: d mod
// (p-1) and d mod (q-1). With p=5, q=11 and d=27 these are 27 mod 4 = 3 and 27 mod 10 = 7.
RsaPrivateKeyHandle::RsaPrivateKeyHandle(const QByteArray& n, const QByteArray& e,
                                         const QByteArray& d, const QByteArray& p,
                                         const QByteArray& q, const QByteArray& iqmp) {
    const auto unusable = [] {
        return SshException(SshErrorKind::auth, QStringLiteral("Malformed RSA private key."));
    };
    BnPtr bn = bignum(n), be = bignum(e), bd = bignum(d), bp = bignum(p), bq = bignum(q),
          bi = bignum(iqmp);
    BnPtr dp(BN_new()), dq(BN_new()), p1(BN_new()), q1(BN_new());
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    // A zero prime is refused before subtracting. A prime of 1 makes its divisor zero, so BN_mod
    // fails and ends in the same error.
    if (!dp || !dq || !p1 || !q1 || !ctx || BN_is_zero(bp.get()) || BN_is_zero(bq.get()) ||
        !BN_sub(p1.get(), bp.get(), BN_value_one()) ||
        !BN_sub(q1.get(), bq.get(), BN_value_one()) ||
        !BN_mod(dp.get(), bd.get(), p1.get(), ctx.get()) ||
        !BN_mod(dq.get(), bd.get(), q1.get(), ctx.get()))
        throw unusable();
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildDeleter> build(OSSL_PARAM_BLD_new());
    if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, be.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_D, bd.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, bp.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, bq.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, bi.get()))
        throw unusable();
    // The key-pair selection is needed for the private numbers to be taken in; the public
    // selection used for verifying covers only n and e.
    EVP_PKEY* key = rsaFromParams(build.get(), EVP_PKEY_KEYPAIR);
    if (!key)
        throw unusable();
    key_.reset(key, EVP_PKEY_free);
}

int RsaPrivateKeyHandle::modulusBits() const {
    return EVP_PKEY_get_bits(key_.get());
}

// Asks OpenSSL twice: a call without a buffer reports the largest possible length, and the second
// call signs. A 2048-bit key gives 256 bytes.
QByteArray RsaPrivateKeyHandle::signSha256(const QByteArray& data) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pkeyContext = nullptr;
    size_t length = 0;
    if (!context ||
        EVP_DigestSignInit(context.get(), &pkeyContext, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pkeyContext, RSA_PKCS1_PADDING) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, bytesOf(data), size_t(data.size())) != 1)
        failure("RSA signing failed");
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                       bytesOf(data), size_t(data.size())) != 1)
        failure("RSA signing failed");
    // The second call stores the length really written, which may be below the reported maximum.
    out.resize(qsizetype(length));
    return out;
}

} // namespace kestrany
