#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"

namespace quorl {

// A digest over data fed in pieces, so that a large file never has to sit in memory whole.
// The size picks the algorithm: 20 bytes SHA-1, 32 bytes SHA-256.
template <std::size_t DigestSize>
class Hasher {
public:
    using Digest = std::array<std::uint8_t, DigestSize>;
    static_assert(DigestSize == 20 || DigestSize == 32);
    static constexpr const char* name = DigestSize == 20 ? "SHA-1" : "SHA-256";

    [[nodiscard]] static Result<Hasher> create();

    [[nodiscard]] Result<void> update(std::span<const std::byte> data);
    // Ends the computation; the hasher takes no more data afterwards.
    [[nodiscard]] Result<Digest> finish();

private:
    // Each platform's own; only its half knows it whole.
    struct State;
    struct StateDeleter {
        void operator()(State* state) const;
    };
    explicit Hasher(std::unique_ptr<State, StateDeleter> state) : state_(std::move(state)) {}
    std::unique_ptr<State, StateDeleter> state_;
};

using Sha1Hasher = Hasher<20>;
using Sha1Digest = Sha1Hasher::Digest;
using Sha256Hasher = Hasher<32>;
using Sha256Digest = Sha256Hasher::Digest;

} // namespace quorl
