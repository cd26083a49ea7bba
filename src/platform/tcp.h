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

// Resolves `host` through the system and tries its addresses in turn until one accepts.
// With a deadline only the first address is tried, and connecting, every read and every
// write of the stream fail once the deadline has passed.
[[nodiscard]] Result<std::unique_ptr<Stream>> connect_tcp(std::string_view host, std::uint16_t port,
                                                          std::optional<Deadline> deadline);

} // namespace quorl
