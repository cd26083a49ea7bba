#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorl {

struct HostAndPort {
    std::string_view host; // an IPv6 address without its brackets
    std::optional<std::string_view> port;
};

// Splits "host", "host:port", "[v6]" or "[v6]:port" as proxy settings write them; a bare IPv6
// address (more than one colon) has no port. Nothing for an unclosed bracket or text after it
// that is not a port.
[[nodiscard]] std::optional<HostAndPort> split_host_and_port(std::string_view text);

// A port number from 1 to 65535, in decimal digits only.
[[nodiscard]] std::optional<std::uint16_t> port_number(std::string_view text);

} // namespace quorl
