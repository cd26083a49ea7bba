/*
 * Computes a SHA-1 digest piece by piece through Windows' BCrypt, loaded from the system folder at
 * run time. Creating a hasher finds the functions, opens the algorithm and starts a hash; updates
 * then feed it data in order, and finishing yields the digest. All handles live in one
 * heap-allocated state that moves with the hasher, so a moved-from hasher has none and must not be
 * updated or finished.
 */
#include "platform/sha1.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/windows/system_library.h"

namespace quorl {

namespace {

// The pointer types are taken from the declarations in bcrypt.h, so a call with wrong arguments
// fails to compile although the functions are found by name.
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

Error bcrypt_error(const char* operation, NTSTATUS status) {
    // Eight digits hold any 32-bit status. The cast to unsigned keeps a minus sign out: 0xC000000D
    // is written as c000000d. No terminating null is written, so the end pointer marks the length.
    char digits[8];
    const auto end =
        std::to_chars(std::begin(digits), std::end(digits), static_cast<unsigned long>(status), 16)
            .ptr;
    return wrap_error(std::string(operation) + ": status 0x" + std::string(digits, end));
}

// Error and warning statuses have the top bit set, which makes them negative; informational ones
// count as success.
bool succeeded(NTSTATUS status) { return status >= 0; }

} // namespace

// Both handles start as null, so a setup that stops halfway releases only what it opened. The hash
// is destroyed before its algorithm is closed.
struct Sha1Hasher::State {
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

Sha1Hasher::Sha1Hasher(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha1Hasher::Sha1Hasher(Sha1Hasher&&) noexcept = default;
Sha1Hasher& Sha1Hasher::operator=(Sha1Hasher&&) noexcept = default;
// The destructor and the moves are defined here, where State is complete, because unique_ptr needs
// the full type to delete it.
Sha1Hasher::~Sha1Hasher() = default;

Result<Sha1Hasher> Sha1Hasher::create() {
    auto state = std::make_unique<State>(TRY(load_hash_functions()));
    NTSTATUS status =
        state->bcrypt.open_algorithm(&state->algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
    if (!succeeded(status))
        return std::unexpected(bcrypt_error("SHA-1 setup failed", status));
    // The hash object's memory is left to BCrypt (supported since Windows 7).
    status = state->bcrypt.create_hash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0);
    if (!succeeded(status))
        return std::unexpected(bcrypt_error("SHA-1 setup failed", status));
    return Sha1Hasher(std::move(state));
}

Result<void> Sha1Hasher::update(std::span<const std::byte> data) {
    // BCryptHashData takes at most a ULONG's worth of bytes per call.
    constexpr std::size_t max_piece = 1u << 30;
    while (!data.empty()) {
        const std::span<const std::byte> piece = data.first(std::min(data.size(), max_piece));
        // BCryptHashData only reads its input, though its parameter isn't const.
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(piece.data()));
        const NTSTATUS status =
            state_->bcrypt.hash_data(state_->hash, bytes, static_cast<ULONG>(piece.size()), 0);
        if (!succeeded(status))
            return std::unexpected(bcrypt_error("SHA-1 computation failed", status));
        data = data.subspan(piece.size());
    }
    return {};
}

// Ends the hash: it was created without the reusable flag, so it takes neither more data nor a
// second finish afterwards.
Result<Sha1Digest> Sha1Hasher::finish() {
    Sha1Digest digest;
    const NTSTATUS status =
        state_->bcrypt.finish_hash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!succeeded(status))
        return std::unexpected(bcrypt_error("SHA-1 computation failed", status));
    return digest;
}

} // namespace quorl
