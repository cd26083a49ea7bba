/*
 * Formats sizes, rates, durations and percentages, and joins them into the status texts shown
 * while work goes on. The functions keep no state: bytes_status and its siblings build on the
 * small formatters, and display_width measures a finished text so that a caller can blank it out.
 */
#include "bootstrap/progress_text.h"

#include <array>
#include <cstdio>

namespace quorl {

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    constexpr std::array<const char*, 4> units{"kB", "MB", "GB", "TB"};
    // 41,300,000 bytes start as 41300.0 kB, and one more division makes them "41.3 MB". The loop
    // stops at the last unit, so larger sizes just get more digits in TB.
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // 999.95 would print as "1000.0"; it is the next unit's 1.0 instead.
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
    return text.data();
}

std::string rate_text(std::uint64_t bytes_per_second) {
    return size_text(bytes_per_second) + "/s";
}

std::string duration_text(std::uint64_t seconds) {
    std::array<char, 32> text{};
    // Two units at most, the smaller cut down: 65 gives "1 min 05 s", and 7,439 gives "2 h 03 min"
    // with its 59 seconds dropped.
    if (seconds < 60)
        std::snprintf(text.data(), text.size(), "%u s", static_cast<unsigned>(seconds));
    else if (seconds < 3600)
        std::snprintf(text.data(), text.size(), "%u min %02u s",
                      static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60));
    else
        std::snprintf(text.data(), text.size(), "%llu h %02u min",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned>(seconds % 3600 / 60));
    return text.data();
}

unsigned percent_of(std::uint64_t done, std::uint64_t total) {
    // This also keeps the division from a zero total, and holds a count beyond the total at 100.
    if (total == 0 || done >= total)
        return 100;
    // Wide enough that done * 100 cannot overflow.
    return static_cast<unsigned>(static_cast<unsigned __int128>(done) * 100 / total);
}

std::string bytes_status(std::uint64_t done, std::optional<std::uint64_t> total,
                         std::optional<std::uint64_t> bytes_per_second) {
    std::string text = "  " + size_text(done);
    if (total)
        text += " of " + size_text(*total) + "  " + std::to_string(percent_of(done, *total)) + "%";
    // A zero rate would divide by zero in the time left below.
    if (!bytes_per_second || *bytes_per_second == 0)
        return text;
    text += "  " + rate_text(*bytes_per_second);
    if (total && *total > done) {
        const std::uint64_t left = *total - done;
        // Adding the rate less one rounds the division up: 1,001 bytes left at 1,000 per second
        // give 2,000 / 1,000 = 2 s.
        text += "  " + duration_text((left + *bytes_per_second - 1) / *bytes_per_second) + " left";
    }
    return text;
}

std::string resume_status(std::uint64_t from, std::uint64_t total) {
    return "  Resuming at " + size_text(from) + " of " + size_text(total);
}

std::string items_status(std::uint64_t done, std::uint64_t total) {
    return "  " + std::to_string(done) + " of " + std::to_string(total) + " entries  " +
           std::to_string(percent_of(done, total)) + "%";
}

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so the three bytes of
    // "…" count as one column.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++width;
    return width;
}

} // namespace quorl
