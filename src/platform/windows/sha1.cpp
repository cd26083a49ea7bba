#include "platform/sha1.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace quorl {

namespace {

Error bcrypt_error(const char* operation, NTSTATUS status) {
    char digits[8];
    const auto end =
        std::to_chars(std::begin(digits), std::end(digits), static_cast<unsigned long>(status), 16)
            .ptr;
    return wrap_error(std::string(operation) + ": status 0x" + std::string(digits, end));
}

bool succeeded(NTSTATUS status) { return status >= 0; }

} // namespace

struct Sha1Hasher::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (hash)
            BCryptDestroyHash(hash);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha1Hasher::Sha1Hasher(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sha1Hasher::Sha1Hasher(Sha1Hasher&&) noexcept = default;
Sha1Hasher& Sha1Hasher::operator=(Sha1Hasher&&) noexcept = default;
Sha1Hasher::~Sha1Hasher() = default;

Result<Sha1Hasher> Sha1Hasher::create() {
    auto state = std::make_unique<State>();
    NTSTATUS status =
        BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
    if (!succeeded(status))
        return std::unexpected(bcrypt_error("SHA-1 setup failed", status));
    // The hash object's memory is left to BCrypt (supported since Windows 7).
    status = BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0);
    if (!succeeded(status))
        return std::unexpected(bcrypt_error("SHA-1 setup failed", status));
    return Sha1Hasher(std::move(state));
}

Result<void> Sha1Hasher::update(std::span<const std::byte> data) {
    // BCryptHashData takes at most a ULONG's worth of bytes per call.
    constexpr std::size_t max_piece = 1u << 30;
    while (!data.empty()) {
        const std::span<const std::byte> piece = data.first(std::min(data.size(), max_piece));
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(piece.data()));
        const NTSTATUS status =
            BCryptHashData(state_->hash, bytes, static_cast<ULONG>(piece.size()), 0);
        if (!succeeded(status))
            return std::unexpected(bcrypt_error("SHA-1 computation failed", status));
        data = data.subspan(piece.size());
    }
    return {};
}

Result<Sha1Digest> Sha1Hasher::finish() {
    Sha1Digest digest;
    const NTSTATUS status =
        BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!succeeded(status))
        return std::unexpected(bcrypt_error("SHA-1 computation failed", status));
    return digest;
}

} // namespace quorl
