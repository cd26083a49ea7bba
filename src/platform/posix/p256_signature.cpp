#include "platform/p256_signature.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>

#include "platform/posix/openssl_error.h"

namespace quorl {
namespace {

template <typename T, void (*Free)(T*)>
struct Freeing {
    void operator()(T* pointer) const { Free(pointer); }
};
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Freeing<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freeing<EVP_PKEY, EVP_PKEY_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, Freeing<ECDSA_SIG, ECDSA_SIG_free>>;

void free_der(unsigned char* der) { OPENSSL_free(der); }
using Der = std::unique_ptr<unsigned char, Freeing<unsigned char, free_der>>;

Result<Key> openssl_key(const P256PublicKey& key) {
    std::array<unsigned char, 65> point{0x04};
    std::ranges::copy(key.x, point.begin() + 1);
    std::ranges::copy(key.y, point.begin() + 33);
    char curve[] = "prime256v1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, curve, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
        OSSL_PARAM_construct_end()};
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    // Reading the point checks that it lies on the curve.
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY,
                          const_cast<OSSL_PARAM*>(params)) != 1)
        return std::unexpected(openssl_error("The signing key is no point of the P-256 curve"));
    return Key(made);
}

// OpenSSL takes the signature in DER; ours is read already, so it is written out anew.
Result<Der> openssl_signature(const P256Signature& signature, int& length) {
    Signature numbers(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.r.data(), signature.r.size(), nullptr);
    BIGNUM* s = BN_bin2bn(signature.s.data(), signature.s.size(), nullptr);
    if (!numbers || !r || !s || ECDSA_SIG_set0(numbers.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return std::unexpected(openssl_error("Can't hold the signature"));
    }
    unsigned char* der = nullptr;
    length = i2d_ECDSA_SIG(numbers.get(), &der);
    if (length <= 0)
        return std::unexpected(openssl_error("Can't hold the signature"));
    return Der(der);
}

} // namespace

Result<bool> p256_signature_matches(const P256PublicKey& key, const Sha256Digest& digest,
                                    const P256Signature& signature) {
    const Key public_key = TRY(openssl_key(key));
    int der_length = 0;
    const Der der = TRY(openssl_signature(signature, der_length));
    const KeyContext context(EVP_PKEY_CTX_new(public_key.get(), nullptr));
    if (!context || EVP_PKEY_verify_init(context.get()) != 1)
        return std::unexpected(openssl_error("Signature check setup failed"));
    const int verdict = EVP_PKEY_verify(context.get(), der.get(), static_cast<std::size_t>(der_length),
                                        digest.data(), digest.size());
    if (verdict < 0)
        return std::unexpected(openssl_error("Signature check failed"));
    ERR_clear_error(); // a mismatch leaves its reason behind
    return verdict == 1;
}

} // namespace quorl
