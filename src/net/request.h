#pragma once

#include <optional>
#include <string>

#include "net/url.h"

namespace quorl {

// The GET request head: the request line, `Host` with its port, and `User-Agent` only
// when one is given (even an empty one); nothing else.
[[nodiscard]] std::string request_head(const Target& target,
                                       const std::optional<std::string>& user_agent);

} // namespace quorl
