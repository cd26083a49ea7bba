#pragma once

#include <string>

namespace quorl {

// The local date and time now with its offset from UTC, "2026-12-16 10:02:03 +0100".
[[nodiscard]] std::string local_time_now();

} // namespace quorl
