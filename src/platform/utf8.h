#pragma once

#include <string>
#include <string_view>

namespace quorl {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Decodes leniently: each invalid sequence becomes U+FFFD.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);

} // namespace quorl
