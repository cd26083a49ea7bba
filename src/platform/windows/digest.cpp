#include "platform/digest.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <string>

#include "platform/windows/bcrypt_status.h"
#include "platform/windows/system_library.h"

namespace quorl {

namespace {

struct HashFunctions {
    decltype(&BCryptOpenAlgorithmProvider) open_algorithm;
    decltype(&BCryptCloseAlgorithmProvider) close_algorithm;
    decltype(&BCryptCreateHash) create_hash;
    decltype(&BCryptHashData) hash_data;
    decltype(&BCryptFinishHash) finish_hash;
    decltype(&BCryptDestroyHash) destroy_hash;
};

Result<HashFunctions> load_hash_functions() {
    const HMODULE library = TRY(load_system_library(L"bcrypt.dll"));
    HashFunctions functions;
    TRY(find_function(library, "BCryptOpenAlgorithmProvider", functions.open_algorithm));
    TRY(find_function(library, "BCryptCloseAlgorithmProvider", functions.close_algorithm));
    TRY(find_function(library, "BCryptCreateHash", functions.create_hash));
    TRY(find_function(library, "BCryptHashData", functions.hash_data));
    TRY(find_function(library, "BCryptFinishHash", functions.finish_hash));
    TRY(find_function(library, "BCryptDestroyHash", functions.destroy_hash));
    return functions;
}

template <std::size_t DigestSize>
struct Algorithm;
template <>
struct Algorithm<20> {
    static constexpr const wchar_t* id = BCRYPT_SHA1_ALGORITHM;
    static constexpr const char* name = "SHA-1";
};
template <>
struct Algorithm<32> {
    static constexpr const wchar_t* id = BCRYPT_SHA256_ALGORITHM;
    static constexpr const char* name = "SHA-256";
};

template <std::size_t DigestSize>
Error hash_error(const char* what, NTSTATUS status) {
    return bcrypt_error(std::string(Algorithm<DigestSize>::name) + " " + what, status);
}

} // namespace

template <std::size_t DigestSize>
struct Hasher<DigestSize>::State {
    HashFunctions bcrypt;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    explicit State(const HashFunctions& functions) : bcrypt(functions) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (hash)
            bcrypt.destroy_hash(hash);
        if (algorithm)
            bcrypt.close_algorithm(algorithm, 0);
    }
};

template <std::size_t DigestSize>
Hasher<DigestSize>::Hasher(std::unique_ptr<State> state) : state_(std::move(state)) {}
template <std::size_t DigestSize>
Hasher<DigestSize>::Hasher(Hasher&&) noexcept = default;
template <std::size_t DigestSize>
Hasher<DigestSize>& Hasher<DigestSize>::operator=(Hasher&&) noexcept = default;
template <std::size_t DigestSize>
Hasher<DigestSize>::~Hasher() = default;

template <std::size_t DigestSize>
Result<Hasher<DigestSize>> Hasher<DigestSize>::create() {
    auto state = std::make_unique<State>(TRY(load_hash_functions()));
    NTSTATUS status = state->bcrypt.open_algorithm(&state->algorithm,
                                                   Algorithm<DigestSize>::id, nullptr, 0);
    if (!bcrypt_succeeded(status))
        return std::unexpected(hash_error<DigestSize>("setup failed", status));
    // The hash object's memory is left to BCrypt (supported since Windows 7).
    status = state->bcrypt.create_hash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0);
    if (!bcrypt_succeeded(status))
        return std::unexpected(hash_error<DigestSize>("setup failed", status));
    return Hasher(std::move(state));
}

template <std::size_t DigestSize>
Result<void> Hasher<DigestSize>::update(std::span<const std::byte> data) {
    // BCryptHashData takes at most a ULONG's worth of bytes per call.
    constexpr std::size_t max_piece = 1u << 30;
    while (!data.empty()) {
        const std::span<const std::byte> piece = data.first(std::min(data.size(), max_piece));
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(piece.data()));
        const NTSTATUS status =
            state_->bcrypt.hash_data(state_->hash, bytes, static_cast<ULONG>(piece.size()), 0);
        if (!bcrypt_succeeded(status))
            return std::unexpected(hash_error<DigestSize>("computation failed", status));
        data = data.subspan(piece.size());
    }
    return {};
}

template <std::size_t DigestSize>
Result<typename Hasher<DigestSize>::Digest> Hasher<DigestSize>::finish() {
    Digest digest;
    const NTSTATUS status = state_->bcrypt.finish_hash(state_->hash, digest.data(),
                                                       static_cast<ULONG>(digest.size()), 0);
    if (!bcrypt_succeeded(status))
        return std::unexpected(hash_error<DigestSize>("computation failed", status));
    return digest;
}

template class Hasher<20>;
template class Hasher<32>;

} // namespace quorl
