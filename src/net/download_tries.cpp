#include "net/download_tries.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/run_events.h"

namespace quorl {
namespace {

constexpr unsigned fruitless_tries_limit = 5;
constexpr std::array<std::chrono::seconds, 4> pauses{
    std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4),
    std::chrono::seconds(8)};

} // namespace

std::optional<std::chrono::seconds> TrySchedule::after_failed_try(std::uint64_t reached,
                                                                  bool started_over) {
    if (started_over)
        furthest_ = 0;
    if (reached > furthest_) {
        furthest_ = reached;
        fruitless_in_a_row_ = 0;
        return std::chrono::seconds(0);
    }
    if (++fruitless_in_a_row_ >= fruitless_tries_limit)
        return std::nullopt;
    return pauses[std::min<std::size_t>(fruitless_in_a_row_, pauses.size()) - 1];
}

Result<void> try_until_whole(const std::function<TryEnd()>& one_try, const Pause& pause) {
    TrySchedule schedule;
    for (bool first = true;; first = false) {
        TryEnd end = one_try();
        if (end.outcome || !end.can_resume || (first && !end.brought_bytes))
            return std::move(end.outcome);
        const std::optional<std::chrono::seconds> wait =
            schedule.after_failed_try(end.reached, end.started_over);
        report_event("net", "try ended at byte " + std::to_string(end.reached) + " (" +
                                failure_text(end.outcome.error()) + "), " +
                                (wait ? "trying again in " + std::to_string(wait->count()) + " s"
                                      : std::string("giving up")));
        if (!wait)
            return std::move(end.outcome);
        if (*wait > std::chrono::seconds(0))
            pause(*wait);
    }
}

} // namespace quorl
