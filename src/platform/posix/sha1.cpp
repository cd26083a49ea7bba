/*
 * Computes a SHA-1 digest piece by piece through OpenSSL's EVP interface. `create` readies the
 * context, `update` can then be called repeatedly with successive pieces, and `finish` yields the
 * digest, after which the context takes no more data. A failed step returns an error with
 * OpenSSL's reason, when it gives one.
 */
#include "platform/sha1.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>

namespace quorl {

namespace {

Error openssl_error(const char* operation) {
    std::string message = operation;
    if (const unsigned long code = ERR_get_error()) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        message += ": ";
        message += reason;
    }
    // Only the oldest entry is reported; the rest are dropped so that a later failure can't pick
    // up a stale reason.
    ERR_clear_error();
    return wrap_error(std::move(message));
}

} // namespace

struct Sha1Hasher::State {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free};
};

Sha1Hasher::Sha1Hasher(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type, as destroying it requires.
Sha1Hasher::Sha1Hasher(Sha1Hasher&&) noexcept = default;
Sha1Hasher& Sha1Hasher::operator=(Sha1Hasher&&) noexcept = default;
Sha1Hasher::~Sha1Hasher() = default;

Result<Sha1Hasher> Sha1Hasher::create() {
    auto state = std::make_unique<State>();
    if (!state->context || EVP_DigestInit_ex(state->context.get(), EVP_sha1(), nullptr) != 1)
        return std::unexpected(openssl_error("SHA-1 setup failed"));
    return Sha1Hasher(std::move(state));
}

Result<void> Sha1Hasher::update(std::span<const std::byte> data) {
    if (EVP_DigestUpdate(state_->context.get(), data.data(), data.size()) != 1)
        return std::unexpected(openssl_error("SHA-1 computation failed"));
    return {};
}

Result<Sha1Digest> Sha1Hasher::finish() {
    Sha1Digest digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 ||
        length != digest.size())
        return std::unexpected(openssl_error("SHA-1 computation failed"));
    return digest;
}

} // namespace quorl
