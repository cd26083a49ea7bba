/*
 * Checks an ECDSA signature on the P-256 curve against a SHA-256 digest, calling OpenSSL through
 * the table that load_openssl returns. The key and the signature's two numbers are first turned
 * into OpenSSL's own forms, then verified in one call. A mismatch is the value false; a failed
 * Result means that the check could not be carried out, so callers must tell the two apart.
 */
#include "platform/p256_signature.h"

#include <openssl/core_names.h>

#include <algorithm>
#include <memory>

#include "platform/posix/openssl_error.h"

namespace quorl {
namespace {

using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&::EVP_PKEY_CTX_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&::EVP_PKEY_free)>;
using Signature = std::unique_ptr<ECDSA_SIG, decltype(&::ECDSA_SIG_free)>;

// Frees what OpenSSL allocated, as OPENSSL_free does.
struct OpensslFree {
    // Held per object because the function's address is known only once the library is loaded.
    decltype(&::CRYPTO_free) crypto_free;
    void operator()(unsigned char* allocated) const {
        crypto_free(allocated, OPENSSL_FILE, OPENSSL_LINE);
    }
};
using Der = std::unique_ptr<unsigned char, OpensslFree>;

Result<Key> openssl_key(const OpenSsl& openssl, const P256PublicKey& key) {
    // An uncompressed point: the byte 0x04, then x at 1 to 32 and y at 33 to 64, 65 bytes in all.
    std::array<unsigned char, 65> point{0x04};
    std::ranges::copy(key.x, point.begin() + 1);
    std::ranges::copy(key.y, point.begin() + 33);
    char curve[] = "prime256v1";
    // The parameters only point at `curve` and `point`, which must stay alive until
    // EVP_PKEY_fromdata has read them. Size 0 lets OpenSSL measure the string.
    const OSSL_PARAM params[] = {
        openssl.OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, curve, 0),
        openssl.OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                                  point.size()),
        openssl.OSSL_PARAM_construct_end()};
    const KeyContext context(openssl.EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                             openssl.EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    // Reading the point checks that it lies on the curve.
    if (!context || openssl.EVP_PKEY_fromdata_init(context.get()) != 1 ||
        openssl.EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY,
                                  const_cast<OSSL_PARAM*>(params)) != 1)
        return std::unexpected(
            openssl_error(openssl, "The signing key is no point of the P-256 curve"));
    return Key(made, openssl.EVP_PKEY_free);
}

// OpenSSL takes the signature in DER; ours is read already, so it is written out anew.
Result<Der> openssl_signature(const OpenSsl& openssl, const P256Signature& signature,
                              int& length) {
    Signature numbers(openssl.ECDSA_SIG_new(), openssl.ECDSA_SIG_free);
    BIGNUM* r = openssl.BN_bin2bn(signature.r.data(), signature.r.size(), nullptr);
    BIGNUM* s = openssl.BN_bin2bn(signature.s.data(), signature.s.size(), nullptr);
    // On success ECDSA_SIG_set0 takes over r and s, so they are freed here only when it didn't;
    // BN_free accepts null.
    if (!numbers || !r || !s || openssl.ECDSA_SIG_set0(numbers.get(), r, s) != 1) {
        openssl.BN_free(r);
        openssl.BN_free(s);
        return std::unexpected(openssl_error(openssl, "Can't hold the signature"));
    }
    // Null makes i2d_ECDSA_SIG allocate the buffer itself, which Der then frees.
    unsigned char* der = nullptr;
    length = openssl.i2d_ECDSA_SIG(numbers.get(), &der);
    if (length <= 0)
        return std::unexpected(openssl_error(openssl, "Can't hold the signature"));
    return Der(der, OpensslFree{openssl.CRYPTO_free});
}

} // namespace

Result<bool> p256_signature_matches(const P256PublicKey& key, const Sha256Digest& digest,
                                    const P256Signature& signature) {
    const OpenSsl& openssl = *TRY(load_openssl());
    const Key public_key = TRY(openssl_key(openssl, key));
    int der_length = 0;
    const Der der = TRY(openssl_signature(openssl, signature, der_length));
    const KeyContext context(openssl.EVP_PKEY_CTX_new(public_key.get(), nullptr),
                             openssl.EVP_PKEY_CTX_free);
    if (!context || openssl.EVP_PKEY_verify_init(context.get()) != 1)
        return std::unexpected(openssl_error(openssl, "Signature check setup failed"));
    const int verdict =
        openssl.EVP_PKEY_verify(context.get(), der.get(), static_cast<std::size_t>(der_length),
                                digest.data(), digest.size());
    // 1 is a match, 0 a mismatch and a negative value an error of the check itself.
    if (verdict < 0)
        return std::unexpected(openssl_error(openssl, "Signature check failed"));
    openssl.ERR_clear_error(); // a mismatch leaves its reason behind
    return verdict == 1;
}

} // namespace quorl
