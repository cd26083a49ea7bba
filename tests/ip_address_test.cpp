/*
 * Checks parse_ip_address against a table that pairs each text with the address it must give, or
 * with nullopt where it must be refused. v4 and v6 build the expected values from numbers, so the
 * check does not lean on the parser itself.
 */
#include <gtest/gtest.h>

#include "platform/ip_address.h"

namespace quorl {
namespace {

IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return {{a, b, c, d}, 4};
}

// Writes each group high byte first, so 0xfe80 is stored as 0xfe, 0x80. The count is not checked:
// callers spell out all eight groups, zeros included.
IpAddress v6(std::initializer_list<std::uint16_t> groups) {
    IpAddress address;
    address.size = 16;
    std::size_t i = 0;
    for (const std::uint16_t group : groups) {
        address.bytes[i++] = static_cast<std::uint8_t>(group >> 8);
        address.bytes[i++] = static_cast<std::uint8_t>(group);
    }
    return address;
}

struct AddressCase {
    const char* text;
    std::optional<IpAddress> expected;
};

TEST(IpAddressTest, ReadsAddressesAsInetPtonDoes) {
    const AddressCase cases[] = {
        {"127.0.0.1", v4(127, 0, 0, 1)},
        {"255.255.255.255", v4(255, 255, 255, 255)},
        {"256.0.0.1", std::nullopt},
        {"010.0.0.1", std::nullopt},
        {"10.0.0", std::nullopt},
        {"10.0.0.1.", std::nullopt},
        {"10.0.0.x", std::nullopt},
        {"", std::nullopt},
        {"localhost", std::nullopt},
        {"::", v6({0, 0, 0, 0, 0, 0, 0, 0})},
        {"::1", v6({0, 0, 0, 0, 0, 0, 0, 1})},
        {"fe80::1:2", v6({0xfe80, 0, 0, 0, 0, 0, 1, 2})},
        {"1:2:3:4:5:6:7:8", v6({1, 2, 3, 4, 5, 6, 7, 8})},
        {"1:2:3:4:5:6:7", std::nullopt},
        {"1:2:3:4:5:6:7:8:9", std::nullopt},
        {"1::2::3", std::nullopt},
        {":::1", std::nullopt},
        {"1:", std::nullopt},
        {"12345::", std::nullopt},
        {"::ffff:10.1.2.3", v6({0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0203})},
        {"::ffff:10.1.2", std::nullopt},
        {"[::1]", std::nullopt},
        {"fe80::1%eth0", std::nullopt},
    };
    // One expectation serves every row, so the text is added to tell which row failed.
    for (const AddressCase& address_case : cases)
        EXPECT_EQ(parse_ip_address(address_case.text), address_case.expected) << address_case.text;
}

} // namespace
} // namespace quorl
