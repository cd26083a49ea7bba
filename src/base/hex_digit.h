#pragma once

#include <optional>

namespace quorl {

// The value of one hexadecimal digit, either case; nothing for any other character.
[[nodiscard]] constexpr std::optional<unsigned> hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

} // namespace quorl
