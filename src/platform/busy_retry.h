#pragma once

#include <array>
#include <chrono>

namespace quorl {

// Pauses between the tries of a file operation that another program blocks for a moment
// (antivirus, search indexers and backup tools open fresh files, often without delete
// sharing): growing, about four and a half seconds in all.
inline constexpr std::array<std::chrono::milliseconds, 9> busy_file_pauses{
    std::chrono::milliseconds(20),  std::chrono::milliseconds(50),
    std::chrono::milliseconds(100), std::chrono::milliseconds(200),
    std::chrono::milliseconds(300), std::chrono::milliseconds(500),
    std::chrono::milliseconds(800), std::chrono::milliseconds(1000),
    std::chrono::milliseconds(1500)};

// Runs `attempt` again after each pause while its result counts as busy, and gives the
// last result: the one that was not busy, or the busy one when the pauses ran out.
template <class Attempt, class IsBusy, class Pause>
auto retry_while_busy(Attempt attempt, IsBusy is_busy, Pause pause) {
    auto result = attempt();
    for (std::chrono::milliseconds wait : busy_file_pauses) {
        if (!is_busy(result))
            break;
        pause(wait);
        result = attempt();
    }
    return result;
}

} // namespace quorl
