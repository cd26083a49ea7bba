#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/body.h"
#include "net/request.h"
#include "net/timeout.h"

namespace quorl {

// One HTTP/1.1 GET of `url` with its redirects followed, each on a new connection; the
// final response's body goes to `body`, whatever its status. Each connection is bounded by
// `timeouts`. With `resume`, every request asks for the rest of the file only.
[[nodiscard]] Result<void> run_exchange(std::string_view url,
                                        const std::optional<std::string>& user_agent,
                                        const HttpTimeouts& timeouts, BodySink& body,
                                        const std::optional<ResumeFrom>& resume = {});

} // namespace quorl
