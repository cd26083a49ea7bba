#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/progress.h"
#include "platform/path.h"

namespace quorl {

// One GET with redirects followed; the body, strictly UTF-8, whatever the
// status code. No User-Agent header is sent.
[[nodiscard]] Result<std::string> fetch_text(std::string_view url);

// One GET with redirects followed; the body lands at `path` only once it has
// arrived whole. With a user agent (even an empty one) the request carries a
// User-Agent header. The body's bytes are reported to `progress` as they arrive.
[[nodiscard]] Result<void> download_file(std::string_view url,
                                         const std::optional<std::string>& user_agent,
                                         const Path& path,
                                         ProgressSink& progress = no_progress());

} // namespace quorl
