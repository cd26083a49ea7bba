#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "net/url.h"

namespace quorl {

// The GET request head: the request line, `Host` with its port, and `User-Agent` only
// when one is given (even an empty one); nothing else. Fails when a part holds a CR, LF or
// NUL, which would end a line early or add lines of the server's choosing.
[[nodiscard]] Result<std::string> request_head(const Target& target,
                                               const std::optional<std::string>& user_agent);

} // namespace quorl
