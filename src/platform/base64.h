#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

// Decodes base64 in its one canonical spelling (standard alphabet, `=` padding to a multiple
// of four, unused bits zero, no white space); anything else gives nothing.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The standard alphabet with `=` padding, as HTTP's Basic authentication writes credentials.
[[nodiscard]] std::string encode_base64(std::string_view bytes);

} // namespace quorl
