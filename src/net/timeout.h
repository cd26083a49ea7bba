#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quorl {

// Names the client's own time-out setting, in whole seconds.
inline constexpr std::string_view http_timeout_variable = "QUORL_HTTP_TIMEOUT";

// A whole number of seconds (digits only) gives a time-out; anything else, or no
// setting at all, gives none.
[[nodiscard]] std::optional<std::chrono::seconds>
parse_http_timeout(std::optional<std::string_view> setting);

// The time-out from the environment.
[[nodiscard]] std::optional<std::chrono::seconds> http_timeout_from_environment();

} // namespace quorl
