/*
 * Computes SHA-1 and SHA-256 digests through OpenSSL functions reached by a loaded table. create()
 * loads the table and sets up a context, update() feeds it data in as many pieces as the caller
 * likes, and finish() yields the digest. Each step turns an OpenSSL failure into an error that
 * carries the digest's name.
 */
#include "platform/digest.h"

#include "platform/posix/openssl_error.h"

namespace quorl {

namespace {

template <std::size_t DigestSize>
const EVP_MD* digest_algorithm(const OpenSsl& openssl) {
    return DigestSize == 20 ? openssl.EVP_sha1() : openssl.EVP_sha256();
}

template <std::size_t DigestSize>
Error hash_error(const OpenSsl& openssl, const char* what) {
    return openssl_error(openssl, std::string(Hasher<DigestSize>::name) + " " + what);
}

} // namespace

template <std::size_t DigestSize>
struct Hasher<DigestSize>::State {
    explicit State(const OpenSsl& functions) : openssl(functions) {}

    // Must stay declared before `context`, whose initializer and deleter are taken from it. It is
    // a reference, so the table has to outlive each hasher.
    const OpenSsl& openssl;
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> context{openssl.EVP_MD_CTX_new(),
                                                                      openssl.EVP_MD_CTX_free};
};

// Defined here because deleting a State needs its full definition, which only this file has.
template <std::size_t DigestSize>
void Hasher<DigestSize>::StateDeleter::operator()(State* state) const {
    delete state;
}

template <std::size_t DigestSize>
Result<Hasher<DigestSize>> Hasher<DigestSize>::create() {
    const OpenSsl& openssl = *TRY(load_openssl());
    std::unique_ptr<State, StateDeleter> state(new State(openssl));
    // The context is tested first, so a failed allocation never reaches the setup call.
    if (!state->context || openssl.EVP_DigestInit_ex(state->context.get(),
                                                     digest_algorithm<DigestSize>(openssl),
                                                     nullptr) != 1)
        return std::unexpected(hash_error<DigestSize>(openssl, "setup failed"));
    return Hasher(std::move(state));
}

template <std::size_t DigestSize>
Result<void> Hasher<DigestSize>::update(std::span<const std::byte> data) {
    const OpenSsl& openssl = state_->openssl;
    if (openssl.EVP_DigestUpdate(state_->context.get(), data.data(), data.size()) != 1)
        return std::unexpected(hash_error<DigestSize>(openssl, "computation failed"));
    return {};
}

// Ends the computation: the context takes no more data afterwards, as nothing here sets it up
// again.
template <std::size_t DigestSize>
Result<typename Hasher<DigestSize>::Digest> Hasher<DigestSize>::finish() {
    const OpenSsl& openssl = state_->openssl;
    Digest digest;
    unsigned int length = 0;
    if (openssl.EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 ||
        length != digest.size())
        return std::unexpected(hash_error<DigestSize>(openssl, "computation failed"));
    return digest;
}

// The member templates are defined in this file alone, so other files can link only to the sizes
// instantiated here.
template class Hasher<20>;
template class Hasher<32>;

} // namespace quorl
