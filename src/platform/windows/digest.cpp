/*
 * Computes SHA-1 and SHA-256 digests through BCrypt. A hasher is created with its algorithm opened
 * and a hash started, takes data in any number of updates, and gives the digest at the end. These
 * steps share one state object that owns both handles, so a failure halfway through the setup
 * still releases what was opened.
 */
#include "platform/digest.h"

#include <algorithm>
#include <string>

#include "platform/windows/bcrypt.h"

namespace quorl {

namespace {

// Each size but 20 selects SHA-256, so the choice holds only for the sizes instantiated at the end
// of the file.
template <std::size_t DigestSize>
constexpr const wchar_t* algorithm_id =
    DigestSize == 20 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;

template <std::size_t DigestSize>
Error hash_error(const char* what, NTSTATUS status) {
    return bcrypt_error(std::string(Hasher<DigestSize>::name) + " " + what, status);
}

} // namespace

template <std::size_t DigestSize>
struct Hasher<DigestSize>::State {
    BcryptFunctions bcrypt;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    explicit State(const BcryptFunctions& functions) : bcrypt(functions) {}
    // A copy would destroy the same handles twice.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // The hash goes first, since it must be destroyed before its algorithm is closed. Handles
    // still null after a setup that failed midway are skipped.
    ~State() {
        if (hash)
            bcrypt.destroy_hash(hash);
        if (algorithm)
            bcrypt.close_algorithm(algorithm, 0);
    }
};

template <std::size_t DigestSize>
void Hasher<DigestSize>::StateDeleter::operator()(State* state) const {
    delete state;
}

template <std::size_t DigestSize>
Result<Hasher<DigestSize>> Hasher<DigestSize>::create() {
    const BcryptFunctions functions = TRY(load_bcrypt_functions());
    std::unique_ptr<State, StateDeleter> state(new State(functions));
    NTSTATUS status = state->bcrypt.open_algorithm(&state->algorithm,
                                                   algorithm_id<DigestSize>, nullptr, 0);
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
    // A span of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB; an empty one makes no call and
    // succeeds.
    while (!data.empty()) {
        const std::span<const std::byte> piece = data.first(std::min(data.size(), max_piece));
        // BCryptHashData takes a non-const pointer but only reads the data.
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(piece.data()));
        const NTSTATUS status =
            state_->bcrypt.hash_data(state_->hash, bytes, static_cast<ULONG>(piece.size()), 0);
        if (!bcrypt_succeeded(status))
            return std::unexpected(hash_error<DigestSize>("computation failed", status));
        data = data.subspan(piece.size());
    }
    return {};
}

// BCrypt's hash object takes no more data after this, so it is called once, after the last update.
template <std::size_t DigestSize>
Result<typename Hasher<DigestSize>::Digest> Hasher<DigestSize>::finish() {
    Digest digest;
    const NTSTATUS status = state_->bcrypt.finish_hash(state_->hash, digest.data(),
                                                       static_cast<ULONG>(digest.size()), 0);
    if (!bcrypt_succeeded(status))
        return std::unexpected(hash_error<DigestSize>("computation failed", status));
    return digest;
}

// The template bodies are in this file, so other sizes would not link.
template class Hasher<20>;
template class Hasher<32>;

} // namespace quorl
