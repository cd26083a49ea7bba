#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorl {

// Seconds since 1970-01-01 00:00:00 UTC of an HTTP date in its preferred form,
// "Sun, 06 Nov 1994 08:49:37 GMT", blanks around it allowed. Nothing for anything else,
// the obsolete forms included: a date that can't be read vouches for nothing.
[[nodiscard]] std::optional<std::int64_t> parse_http_date(std::string_view text);

} // namespace quorl
