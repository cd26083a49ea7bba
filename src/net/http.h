#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/progress.h"
#include "platform/path.h"

namespace quorl {

// The longest body `fetch_text` takes: ample for a digest or an address.
inline constexpr std::size_t text_body_limit = 64 * 1024;

// One GET with redirects followed; the body, strictly UTF-8, whatever the
// status code. No User-Agent header is sent. A body longer than `text_body_limit`
// fails, and no more of it is read.
[[nodiscard]] Result<std::string> fetch_text(std::string_view url);

// One GET with redirects followed; the body lands at `path` only once it has
// arrived whole. With a user agent (even an empty one) the request carries a
// User-Agent header. The body's bytes are reported to `progress` as they arrive.
[[nodiscard]] Result<void> download_file(std::string_view url,
                                         const std::optional<std::string>& user_agent,
                                         const Path& path,
                                         ProgressSink& progress = no_progress());

} // namespace quorl
