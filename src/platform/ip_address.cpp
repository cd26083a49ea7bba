/*
 * Turns address text into bytes in network order and compares addresses by prefix. A colon
 * anywhere sends the text to the IPv6 parser, otherwise it is read as IPv4. The IPv6 parser cuts
 * the text at "::", reads the groups on each side into a list, then lays one list at the front of
 * the 16 bytes and the other at the back. An IPv4 ending of an IPv6 address goes through the same
 * IPv4 parser as a plain address.
 */
#include "platform/ip_address.h"

#include <vector>

#include "base/hex_digit.h"

namespace quorl {
namespace {

std::optional<IpAddress> parse_ipv4(std::string_view text) {
    IpAddress address;
    address.size = 4;
    for (std::size_t part = 0; part < 4; ++part) {
        // The fourth part takes all that is left, so a fifth number as in "1.2.3.4.5" leaves "4.5"
        // here and fails at its dot.
        const std::size_t end = part < 3 ? text.find('.') : text.size();
        const std::string_view number = text.substr(0, end);
        if (end == std::string_view::npos || number.empty() || number.size() > 3 ||
            (number.size() > 1 && number.front() == '0'))
            return std::nullopt;
        unsigned value = 0;
        for (char c : number) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255)
            return std::nullopt;
        address.bytes[part] = static_cast<std::uint8_t>(value);
        text = part < 3 ? text.substr(end + 1) : std::string_view();
    }
    return address;
}

// The 16-bit groups of a run of IPv6 text without "::"; the last may be an IPv4 part when
// `may_end_in_ipv4`.
std::optional<std::vector<std::uint16_t>> ipv6_groups(std::string_view text, bool may_end_in_ipv4) {
    std::vector<std::uint16_t> groups;
    // Empty text is valid here because either side of "::" may be empty; an empty group further on
    // is not, which also refuses a second "::" or a lone colon at an end.
    if (text.empty())
        return groups;
    for (;;) {
        const std::size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && may_end_in_ipv4 &&
            group.find('.') != std::string_view::npos) {
            const std::optional<IpAddress> ipv4 = parse_ipv4(group);
            if (!ipv4)
                return std::nullopt;
            groups.push_back(static_cast<std::uint16_t>(ipv4->bytes[0] << 8 | ipv4->bytes[1]));
            groups.push_back(static_cast<std::uint16_t>(ipv4->bytes[2] << 8 | ipv4->bytes[3]));
            return groups;
        }
        if (group.empty() || group.size() > 4)
            return std::nullopt;
        unsigned value = 0;
        for (char c : group) {
            const std::optional<unsigned> digit = hex_digit_value(c);
            if (!digit)
                return std::nullopt;
            value = value * 16 + *digit;
        }
        groups.push_back(static_cast<std::uint16_t>(value));
        if (colon == std::string_view::npos)
            return groups;
        text = text.substr(colon + 1);
    }
}

std::optional<IpAddress> parse_ipv6(std::string_view text) {
    const std::size_t gap = text.find("::");
    std::optional<std::vector<std::uint16_t>> head;
    std::optional<std::vector<std::uint16_t>> tail;
    if (gap == std::string_view::npos) {
        head = ipv6_groups(text, true);
        tail.emplace();
    } else {
        // An IPv4 part may only end the whole address, so it is refused in front of "::".
        head = ipv6_groups(text.substr(0, gap), false);
        tail = ipv6_groups(text.substr(gap + 2), true);
    }
    if (!head || !tail)
        return std::nullopt;
    const std::size_t count = head->size() + tail->size();
    // Without "::" all 8 groups must be written; with it at most 7, so that the gap stands for at
    // least one. This also keeps the index arithmetic below within the 16 bytes.
    if (gap == std::string_view::npos ? count != 8 : count > 7)
        return std::nullopt;
    IpAddress address;
    address.size = 16;
    for (std::size_t i = 0; i < head->size(); ++i) {
        address.bytes[2 * i] = static_cast<std::uint8_t>((*head)[i] >> 8);
        address.bytes[2 * i + 1] = static_cast<std::uint8_t>((*head)[i]);
    }
    // For "2001:db8::1" the head fills bytes 0 to 3 and the tail starts at group 7, bytes 14 and
    // 15; the bytes between keep their initial zeros.
    const std::size_t tail_start = 8 - tail->size();
    for (std::size_t i = 0; i < tail->size(); ++i) {
        address.bytes[2 * (tail_start + i)] = static_cast<std::uint8_t>((*tail)[i] >> 8);
        address.bytes[2 * (tail_start + i) + 1] = static_cast<std::uint8_t>((*tail)[i]);
    }
    return address;
}

} // namespace

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    if (text.find(':') != std::string_view::npos)
        return parse_ipv6(text);
    return parse_ipv4(text);
}

bool in_network(const IpAddress& address, const IpAddress& network, unsigned prefix_bits) {
    if (address.size != network.size || prefix_bits > address.size * 8)
        return false;
    // Compares whole bytes until the last, partial one: a prefix of 20 takes 8, 8 and 4 bits, the
    // last with mask 0xf0. A prefix of 0 compares nothing and matches every address of the family.
    for (std::size_t i = 0; i < address.size && prefix_bits > 0; ++i) {
        const unsigned bits = prefix_bits < 8 ? prefix_bits : 8;
        const auto mask = static_cast<std::uint8_t>(0xff << (8 - bits));
        if ((address.bytes[i] & mask) != (network.bytes[i] & mask))
            return false;
        prefix_bits -= bits;
    }
    return true;
}

} // namespace quorl
