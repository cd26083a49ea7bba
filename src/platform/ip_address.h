#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorl {

// An IPv4 address (4 bytes) or an IPv6 address (16 bytes), in network order.
struct IpAddress {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t size = 0;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An address written as inet_pton reads it: IPv4 as four decimal numbers up to 255 without
// leading zeros; IPv6 as up to eight groups of one to four hexadecimal digits, one "::" for
// a run of zero groups, and a last IPv4 part in place of the last two groups. Nothing for
// anything else (names, brackets, zone indexes, ports).
[[nodiscard]] std::optional<IpAddress> parse_ip_address(std::string_view text);

// Whether the first `prefix_bits` bits of `address` are those of `network`, of the same
// family; more bits than the family has match nothing.
[[nodiscard]] bool in_network(const IpAddress& address, const IpAddress& network,
                              unsigned prefix_bits);

} // namespace quorl
