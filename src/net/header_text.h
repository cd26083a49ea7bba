#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorl {

// The text without the blanks and tabs around it.
[[nodiscard]] std::string_view trim_blanks(std::string_view text);

// Whether `text` equals `lower` with ASCII case ignored; `lower` is in lower case.
[[nodiscard]] bool equals_ignoring_case(std::string_view text, std::string_view lower);

// Whether the text holds a byte below 0x20 or DEL: what may not go into a header line or a
// record line.
[[nodiscard]] bool has_control_character(std::string_view text);

// Whether the text holds a CR, LF or NUL, which would end a request's line early or add lines.
[[nodiscard]] bool breaks_a_line(std::string_view text);

// Decimal digits only (no sign, no blanks) that fit in 64 bits.
[[nodiscard]] std::optional<std::uint64_t> plain_decimal(std::string_view digits);

} // namespace quorl
