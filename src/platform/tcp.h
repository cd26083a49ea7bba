#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/stream.h"

namespace quorl {

// The moment by which a connection must have connected and delivered every read.
using Deadline = std::chrono::steady_clock::time_point;

// How long a connection may wait. A deadline bounds connecting and every read and write
// together; an idle limit bounds each such wait alone, so a peer that stalls fails the
// connection while one that keeps delivering never does.
struct ConnectionLimits {
    std::optional<Deadline> deadline;
    std::optional<std::chrono::milliseconds> idle_limit;
    // How long the name lookup and connecting may take together, besides the limits above.
    std::optional<std::chrono::milliseconds> connect_limit = {};

    // When a wait that begins now must be over; nothing when it may last for ever.
    [[nodiscard]] std::optional<Deadline> end_of_wait() const;
    // When connecting, name lookup included, must be over if it begins now.
    [[nodiscard]] std::optional<Deadline> end_of_connecting() const;
};

// Resolves `host` through the system and tries its addresses in turn until one accepts, or
// the limits have passed; the name lookup counts against them as well. A wait beyond the
// limits fails with "Connection timed out".
[[nodiscard]] Result<std::unique_ptr<Stream>> connect_tcp(std::string_view host, std::uint16_t port,
                                                          const ConnectionLimits& limits);

} // namespace quorl
