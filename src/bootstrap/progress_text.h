#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorl {

// Sizes in decimal units, as downloads are shown elsewhere: "512 B", "41.3 MB".
[[nodiscard]] std::string size_text(std::uint64_t bytes);

// "6.1 MB/s".
[[nodiscard]] std::string rate_text(std::uint64_t bytes_per_second);

// Rounded up, so that the last second still shows: "9 s", "1 min 05 s", "2 h 03 min".
[[nodiscard]] std::string duration_text(std::uint64_t seconds);

// Whole percent, rounded down so that 100 % means done; an empty whole is done.
[[nodiscard]] unsigned percent_of(std::uint64_t done, std::uint64_t total);

// The status of a transfer: bytes so far and, with a known length, the total and the
// percentage; then the rate and, with a known length, the time left, once there is a rate.
[[nodiscard]] std::string bytes_status(std::uint64_t done, std::optional<std::uint64_t> total,
                                       std::optional<std::uint64_t> bytes_per_second);

// "  Resuming at 61.2 MB of 100.0 MB": a download goes on from bytes kept earlier.
[[nodiscard]] std::string resume_status(std::uint64_t from, std::uint64_t total);

// "  312 of 1024 entries  30%".
[[nodiscard]] std::string items_status(std::uint64_t done, std::uint64_t total);

// Columns the text takes on a console: its UTF-8 code points.
[[nodiscard]] std::size_t display_width(std::string_view text);

} // namespace quorl
