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

    [[nodiscard]] static Result<Hasher> create();

    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;
    ~Hasher();

    [[nodiscard]] Result<void> update(std::span<const std::byte> data);
    // Ends the computation; the hasher takes no more data afterwards.
    [[nodiscard]] Result<Digest> finish();

private:
    struct State;
    explicit Hasher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

using Sha1Hasher = Hasher<20>;
using Sha1Digest = Sha1Hasher::Digest;
using Sha256Hasher = Hasher<32>;
using Sha256Digest = Sha256Hasher::Digest;

} // namespace quorl
