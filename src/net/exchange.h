#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/body.h"

namespace quorl {

// One HTTP/1.1 GET of `url` with its redirects followed, each on a new connection; the
// final response's body goes to `body`, whatever its status. With a time-out, each
// connection must connect and deliver every read within it from its opening.
[[nodiscard]] Result<void> run_exchange(std::string_view url,
                                        const std::optional<std::string>& user_agent,
                                        std::optional<std::chrono::seconds> timeout,
                                        BodySink& body);

} // namespace quorl
