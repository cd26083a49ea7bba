/*
 * Decides whether a cut download is tried again and how long to wait first. The loop hands how
 * each resumable failure ended to the policy, which adds it to its running totals and answers with
 * a wait or with nothing, which ends the loop. Those totals are never cleared as a whole, so one
 * policy serves one download. Clock, random draws and pausing are passed in, so the schedule can
 * run without real waiting.
 */
#include "net/download_tries.h"

#include <algorithm>
#include <random>
#include <string>

#include "base/run_events.h"

namespace quorl {

// The pauses and the limit of five fruitless tries keep their defaults, so a download that gets
// nowhere still ends.
TryLimits TryLimits::unbounded_without_jitter() {
    TryLimits limits;
    limits.jitter = false;
    limits.progress_step = 1;
    limits.start_over_resets_progress = true;
    limits.byte_allowance.reset();
    limits.connection_limit.reset();
    return limits;
}

TryPolicy::TryPolicy(TryLimits limits, RandomSource random, SteadyClock now)
    : limits_(std::move(limits)), random_(std::move(random)), now_(std::move(now)) {}

bool TryPolicy::last_fruitless_try_next() const {
    return fruitless_in_a_row_ + 1 >= limits_.fruitless_limit;
}

bool TryPolicy::made_progress(const TryEnd& end) const {
    // Must come before the subtraction below, which is unsigned and would wrap to a huge step.
    if (end.reached <= furthest_)
        return false;
    // With 5,000,000 as the furthest byte and the default step, reaching 5,400,000 is no progress
    // unless the file ends there; 6,000,000 is.
    return end.reached - furthest_ >= limits_.progress_step ||
           (end.length && end.reached == *end.length);
}

std::optional<std::uint64_t> TryPolicy::bytes_left(std::optional<std::uint64_t> length) const {
    if (!limits_.byte_allowance || !length)
        return std::nullopt;
    // A 10 MiB file with the default allowance may take 84 MiB over all its tries.
    const std::uint64_t bound = 2 * *length + *limits_.byte_allowance;
    return bound > received_ ? bound - received_ : 0;
}

std::optional<std::chrono::milliseconds> TryPolicy::after_failed_try(const TryEnd& end) {
    received_ += end.received;
    connections_ += end.connections;
    // Has to precede the progress check, which measures from `furthest_`.
    if (end.started_over && limits_.start_over_resets_progress)
        furthest_ = 0;
    const bool progress = made_progress(end);
    // Moves after fruitless tries too, so small gains don't add up: 600,000 and then 1,200,000 are
    // two fruitless tries.
    furthest_ = std::max(furthest_, end.reached);
    // An unbounded download gives an empty optional here, which is not equal to zero.
    if (bytes_left(end.length) == 0u ||
        (limits_.connection_limit && connections_ >= *limits_.connection_limit))
        return std::nullopt;
    std::chrono::milliseconds wait(0);
    if (progress) {
        fruitless_in_a_row_ = 0;
    } else {
        if (++fruitless_in_a_row_ >= limits_.fruitless_limit)
            return std::nullopt;
        // The first fruitless try takes the first pause, and counts past the list repeat the last
        // one. `pauses` must not be empty.
        wait =
            limits_.pauses[std::min<std::size_t>(fruitless_in_a_row_, limits_.pauses.size()) - 1];
        // At least a millisecond: a draw that rounds to nothing would send the next try at once,
        // as after a try that made progress.
        if (limits_.jitter)
            wait = std::chrono::milliseconds(std::max<std::int64_t>(
                1, static_cast<std::int64_t>(random_() * static_cast<double>(wait.count()))));
    }
    if (limits_.deadline && now_() + wait >= *limits_.deadline)
        return std::nullopt;
    return wait;
}

RandomSource system_random_source() {
    // The engine lives in the returned function, so a copy of it would repeat the same draws.
    return [engine = std::mt19937_64(std::random_device{}())]() mutable {
        return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
    };
}

Result<void> try_until_whole(const std::function<TryEnd()>& one_try, const Pause& pause,
                             TryPolicy& policy) {
    for (bool first = true;; first = false) {
        TryEnd end = one_try();
        if (end.outcome || !end.can_resume || (first && !end.brought_bytes && !end.server_busy))
            return std::move(end.outcome);
        const std::optional<std::chrono::milliseconds> wait = policy.after_failed_try(end);
        // `error()` may be read because a successful outcome has returned above.
        report_event("net", "try ended at byte " + std::to_string(end.reached) + " (" +
                                failure_text(end.outcome.error()) + "), " +
                                (wait ? "trying again in " + std::to_string(wait->count()) +
                                            " ms"
                                      : std::string("giving up")));
        if (!wait)
            return std::move(end.outcome);
        if (*wait > std::chrono::milliseconds(0))
            pause(*wait);
    }
}

} // namespace quorl
