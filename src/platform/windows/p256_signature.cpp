/*
 * Checks an ECDSA P-256 signature over a SHA-256 digest with Windows' BCrypt, whose functions are
 * looked up at run time. The key is packed into the layout BCrypt imports, and r and s are joined
 * into one buffer for the check. A signature that does not match is an ordinary false; an error
 * means that the check could not be carried out.
 */
#include "platform/p256_signature.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/windows/bcrypt.h"

namespace quorl {
namespace {

// What BCryptVerifySignature answers for a signature that does not match.
constexpr NTSTATUS invalid_signature = static_cast<NTSTATUS>(0xC000A000L);

// Owns both handles from before they are opened, so each early return releases just what exists by
// then. The key goes before the algorithm it was imported under. Copying is barred because two
// owners would release the same handles twice.
struct VerifyingKey {
    BcryptFunctions bcrypt;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;

    explicit VerifyingKey(const BcryptFunctions& functions) : bcrypt(functions) {}
    VerifyingKey(const VerifyingKey&) = delete;
    VerifyingKey& operator=(const VerifyingKey&) = delete;
    ~VerifyingKey() {
        if (key)
            bcrypt.destroy_key(key);
        if (algorithm)
            bcrypt.close_algorithm(algorithm, 0);
    }
};

// The key as BCrypt imports a public P-256 key: a BCRYPT_ECCKEY_BLOB head, then X and Y.
std::vector<UCHAR> public_key_blob(const P256PublicKey& key) {
    // With coordinates of 32 bytes, the head takes bytes 0 to 7, X starts at 8 and Y at 40, 72
    // bytes in all.
    BCRYPT_ECCKEY_BLOB head{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(key.x.size())};
    std::vector<UCHAR> blob(sizeof head + key.x.size() + key.y.size());
    std::memcpy(blob.data(), &head, sizeof head);
    std::ranges::copy(key.x, blob.begin() + sizeof head);
    std::ranges::copy(key.y, blob.begin() + sizeof head + key.x.size());
    return blob;
}

} // namespace

Result<bool> p256_signature_matches(const P256PublicKey& key, const Sha256Digest& digest,
                                    const P256Signature& signature) {
    VerifyingKey verifying(TRY(load_bcrypt_functions()));
    NTSTATUS status = verifying.bcrypt.open_algorithm(&verifying.algorithm,
                                                      BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    if (!bcrypt_succeeded(status))
        return std::unexpected(bcrypt_error("Signature check setup failed", status));
    std::vector<UCHAR> blob = public_key_blob(key);
    // Importing the point checks that it lies on the curve.
    status = verifying.bcrypt.import_key_pair(verifying.algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                              &verifying.key, blob.data(),
                                              static_cast<ULONG>(blob.size()), 0);
    if (!bcrypt_succeeded(status))
        return std::unexpected(
            bcrypt_error("The signing key is no point of the P-256 curve", status));
    // BCrypt takes the two numbers side by side, r then s.
    std::array<UCHAR, 64> numbers;
    std::ranges::copy(signature.r, numbers.begin());
    std::ranges::copy(signature.s, numbers.begin() + signature.r.size());
    // BCrypt's parameter is a pointer to non-const bytes, so it gets a copy of the caller's
    // digest.
    Sha256Digest hashed = digest;
    status = verifying.bcrypt.verify_signature(verifying.key, nullptr, hashed.data(),
                                               static_cast<ULONG>(hashed.size()), numbers.data(),
                                               static_cast<ULONG>(numbers.size()), 0);
    // This must come before the general test: the status is negative as an NTSTATUS, so a mere
    // mismatch would be reported there as an error.
    if (status == invalid_signature)
        return false;
    if (!bcrypt_succeeded(status))
        return std::unexpected(bcrypt_error("Signature check failed", status));
    return true;
}

} // namespace quorl
