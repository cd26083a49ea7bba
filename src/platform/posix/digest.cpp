#include "platform/digest.h"

#include <openssl/evp.h>

#include "platform/posix/openssl_error.h"

namespace quorl {

namespace {

template <std::size_t DigestSize>
const EVP_MD* digest_algorithm() {
    return DigestSize == 20 ? EVP_sha1() : EVP_sha256();
}

template <std::size_t DigestSize>
Error hash_error(const char* what) {
    return openssl_error(std::string(Hasher<DigestSize>::name) + " " + what);
}

} // namespace

template <std::size_t DigestSize>
struct Hasher<DigestSize>::State {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free};
};

template <std::size_t DigestSize>
void Hasher<DigestSize>::StateDeleter::operator()(State* state) const {
    delete state;
}

template <std::size_t DigestSize>
Result<Hasher<DigestSize>> Hasher<DigestSize>::create() {
    std::unique_ptr<State, StateDeleter> state(new State());
    if (!state->context ||
        EVP_DigestInit_ex(state->context.get(), digest_algorithm<DigestSize>(), nullptr) != 1)
        return std::unexpected(hash_error<DigestSize>("setup failed"));
    return Hasher(std::move(state));
}

template <std::size_t DigestSize>
Result<void> Hasher<DigestSize>::update(std::span<const std::byte> data) {
    if (EVP_DigestUpdate(state_->context.get(), data.data(), data.size()) != 1)
        return std::unexpected(hash_error<DigestSize>("computation failed"));
    return {};
}

template <std::size_t DigestSize>
Result<typename Hasher<DigestSize>::Digest> Hasher<DigestSize>::finish() {
    Digest digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 ||
        length != digest.size())
        return std::unexpected(hash_error<DigestSize>("computation failed"));
    return digest;
}

template class Hasher<20>;
template class Hasher<32>;

} // namespace quorl
