#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/error.h"

namespace quorl {

// How one try of a download ended.
struct TryEnd {
    Result<void> outcome;        // success: the file is whole and in place
    std::uint64_t reached = 0;   // bytes of the file on disk and counted after the try
    bool brought_bytes = false;  // whether any body byte arrived in this try
    bool can_resume = false;     // whether what is on disk may be resumed by another try
    bool started_over = false;   // whether the try dropped what earlier ones had kept
};

// When to try a cut download again: at once after a try that got further than any before,
// after growing pauses (1, 2, 4, 8 s, then 8 s) after tries that did not, and not at all
// after five of those in a row. A try that started the file over from its first byte
// measures from there: the bytes dropped were of another file.
class TrySchedule {
public:
    // The pause before the next try, after a failed one that left `reached` bytes on disk;
    // nothing when it is time to give up.
    [[nodiscard]] std::optional<std::chrono::seconds> after_failed_try(std::uint64_t reached,
                                                                       bool started_over);

private:
    std::uint64_t furthest_ = 0;
    unsigned fruitless_in_a_row_ = 0;
};

using Pause = std::function<void(std::chrono::seconds)>;

// Runs `one_try` until the download is whole or it is time to give up, and gives the last
// try's outcome. A first try that brought no body byte is the end at once, as is any try
// after which nothing can be resumed.
[[nodiscard]] Result<void> try_until_whole(const std::function<TryEnd()>& one_try,
                                           const Pause& pause);

} // namespace quorl
