#pragma once

#include <cstddef>
#include <span>

#include "base/error.h"

namespace quorl {

// A connected byte stream: a TCP connection, or a TLS session running over one.
class Stream {
public:
    virtual ~Stream() = default;
    // Waits for at least one byte and reads up to buffer.size() bytes; 0 means the peer
    // has ended the stream.
    [[nodiscard]] virtual Result<std::size_t> read_some(std::span<std::byte> buffer) = 0;
    [[nodiscard]] virtual Result<void> write_all(std::span<const std::byte> data) = 0;
};

} // namespace quorl
