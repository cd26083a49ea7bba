#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"

namespace quorl {

using Sha1Digest = std::array<std::uint8_t, 20>;

// SHA-1 over data fed in pieces, so that a large file never has to sit in memory whole.
class Sha1Hasher {
public:
    [[nodiscard]] static Result<Sha1Hasher> create();

    Sha1Hasher(Sha1Hasher&&) noexcept;
    Sha1Hasher& operator=(Sha1Hasher&&) noexcept;
    ~Sha1Hasher();

    [[nodiscard]] Result<void> update(std::span<const std::byte> data);
    // Ends the computation; the hasher takes no more data afterwards.
    [[nodiscard]] Result<Sha1Digest> finish();

private:
    struct State;
    explicit Sha1Hasher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace quorl
