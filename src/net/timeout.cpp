/*
 * Turns the time-out setting and the caller's patience into the limits of an exchange, and keeps
 * the end of a time budget that several requests share.
 */
#include "net/timeout.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/environment.h"

namespace quorl {

std::optional<std::chrono::seconds> parse_http_timeout(std::optional<std::string_view> setting) {
    if (!setting || setting->empty() || setting->front() < '0' || setting->front() > '9')
        return std::nullopt;
    // 32 bits of seconds keep every deadline within the clock's range.
    std::uint32_t seconds = 0;
    auto [end, error] =
        std::from_chars(setting->data(), setting->data() + setting->size(), seconds);
    // The whole text must be digits: "30s" stops early at the "s", and 4294967296 is out of range.
    // "0" passes as zero seconds.
    if (error != std::errc() || end != setting->data() + setting->size())
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

HttpTimeouts http_timeouts_of(std::optional<std::string_view> setting, Patience patience) {
    std::optional<std::chrono::seconds> per_connection = parse_http_timeout(setting);
    if (patience == Patience::brief)
        return HttpTimeouts{per_connection, brief_idle_limit};
    // With full patience the setting replaces the idle limit: "300" gives 300 seconds per
    // connection and no idle limit, where brief patience gives 300 and 15.
    if (per_connection)
        return HttpTimeouts{per_connection, std::nullopt};
    return HttpTimeouts{std::nullopt, default_idle_limit};
}

HttpTimeouts http_timeouts_from_environment(Patience patience) {
    std::optional<std::string> setting = environment_variable(http_timeout_variable);
    return http_timeouts_of(setting ? std::optional<std::string_view>(*setting) : std::nullopt,
                            patience);
}

HttpTimeouts ending_by(HttpTimeouts timeouts, std::chrono::steady_clock::time_point end) {
    timeouts.end = timeouts.end ? std::min(*timeouts.end, end) : end;
    return timeouts;
}

std::chrono::steady_clock::time_point TimeBudget::end() {
    // Later calls return the same moment, so requests share what is left.
    if (!end_)
        end_ = std::chrono::steady_clock::now() + length_;
    return *end_;
}

// A budget that end() has not begun yet is not spent.
bool TimeBudget::spent() const { return end_ && std::chrono::steady_clock::now() >= *end_; }

} // namespace quorl
