/*
 * Checks and conversions for header text that work byte by byte on ASCII, whatever the locale.
 * Nothing is copied: trimmed text is a view into the caller's, which must outlive it.
 */
#include "net/header_text.h"

#include <algorithm>
#include <charconv>

namespace quorl {

std::string_view trim_blanks(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    // For "\t ab " the first kept index is 2 and the last 3, giving length 2.
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    return std::ranges::equal(text, lower, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

bool has_control_character(std::string_view text) {
    // Where `char` is signed, bytes from 0x80 up would be negative and pass for control characters
    // without the cast.
    return std::ranges::any_of(
        text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool breaks_a_line(std::string_view text) {
    // The explicit length keeps the NUL in the set.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::optional<std::uint64_t> plain_decimal(std::string_view digits) {
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits alone can still overflow: 18446744073709551616 is refused, one less is accepted.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace quorl
