#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/error.h"

namespace quorl {

// How one try of a download ended.
struct TryEnd {
    Result<void> outcome;         // success: the file is whole and in place
    std::uint64_t reached = 0;    // bytes of the file on disk and counted after the try
    bool brought_bytes = false;   // whether any body byte arrived in this try
    bool can_resume = false;      // whether what is on disk may be resumed by another try
    bool started_over = false;    // whether the try dropped what earlier ones had kept
    std::uint64_t received = 0;   // body bytes that arrived in this try
    unsigned connections = 0;     // requests this try sent, each on a connection of its own
    std::optional<std::uint64_t> length; // the whole file's length, when known
    bool server_busy = false;     // whether the server answered that it is busy or failing
};

// The bounds and pauses of a download's tries. The defaults are the program's; other values
// describe schedules to compare with it (see scripts/retry-simulation).
struct TryLimits {
    std::vector<std::chrono::milliseconds> pauses{std::chrono::seconds(1),
                                                  std::chrono::seconds(2),
                                                  std::chrono::seconds(4),
                                                  std::chrono::seconds(8)};
    // Each pause is a random wait up to the step's pause, so that clients cut off together
    // don't come back together.
    bool jitter = true;
    // Tries in a row that bring no progress before the download gives up.
    unsigned fruitless_limit = 5;
    // How far past the furthest byte reached a try must get to count as progress; reaching
    // the file's end always counts.
    std::uint64_t progress_step = 1'000'000;
    // Whether a try that started the file over measures from its own first byte, as if the
    // bytes it dropped had never come. Then a server that ignores ranges behind a link that
    // cuts every answer keeps a download going for ever.
    bool start_over_resets_progress = false;
    // The most body bytes one download receives: twice the file plus this, when set.
    std::optional<std::uint64_t> byte_allowance = 64ull << 20;
    // The most requests one download sends, when set.
    std::optional<unsigned> connection_limit = 60;
    // The moment by which the download must be over, when it has one: no try begins, and no
    // pause ends, after it.
    std::optional<std::chrono::steady_clock::time_point> deadline;

    // The schedule before the bounds above existed: 1, 2, 4, 8 s without jitter, any byte
    // past the furthest as progress, a start-over measuring from its own bytes, no bounds.
    [[nodiscard]] static TryLimits unbounded_without_jitter();
};

// A number in [0, 1), drawn anew at each call.
using RandomSource = std::function<double()>;

// The time now, as the policy compares it with a deadline.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// When to try a cut download again: at once after a try that made progress, after growing
// pauses after tries that did not, and not at all after `fruitless_limit` of those in a row,
// or once the download has received or asked for more than its bounds allow, or its deadline
// would pass before the next try.
class TryPolicy {
public:
    TryPolicy(TryLimits limits, RandomSource random,
              SteadyClock now = [] { return std::chrono::steady_clock::now(); });

    // The pause before the next try after a failed one; nothing when it is time to give up.
    [[nodiscard]] std::optional<std::chrono::milliseconds> after_failed_try(const TryEnd& end);

    // Body bytes the download may still receive before its bound; nothing while unbounded.
    [[nodiscard]] std::optional<std::uint64_t> bytes_left(
        std::optional<std::uint64_t> length) const;

    // Whether the next try is the last, should it bring no progress either.
    [[nodiscard]] bool last_fruitless_try_next() const;

private:
    [[nodiscard]] bool made_progress(const TryEnd& end) const;

    TryLimits limits_;
    RandomSource random_;
    SteadyClock now_;
    std::uint64_t furthest_ = 0;
    unsigned fruitless_in_a_row_ = 0;
    std::uint64_t received_ = 0;
    unsigned connections_ = 0;
};

// A random source seeded from the system, for real downloads.
[[nodiscard]] RandomSource system_random_source();

using Pause = std::function<void(std::chrono::milliseconds)>;

// Runs `one_try` until the download is whole or `policy` gives up, and gives the last try's
// outcome. A first try that brought no body byte is the end at once (unless the server said it
// is busy, which is waited for like any fruitless try), as is any try after which nothing can
// be resumed.
[[nodiscard]] Result<void> try_until_whole(const std::function<TryEnd()>& one_try,
                                           const Pause& pause, TryPolicy& policy);

} // namespace quorl
