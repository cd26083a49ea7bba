/*
 * Gives the moment a wait must end, the earliest of the limits that are set, or nothing when none
 * is. Idle and connect limits run from the call, so each wait needs a fresh one.
 */
#include "platform/tcp.h"

#include <algorithm>

namespace quorl {

std::optional<Deadline> ConnectionLimits::end_of_wait() const {
    if (!idle_limit)
        return deadline;
    Deadline idle_end = std::chrono::steady_clock::now() + *idle_limit;
    return deadline ? std::min(*deadline, idle_end) : idle_end;
}

std::optional<Deadline> ConnectionLimits::end_of_connecting() const {
    const std::optional<Deadline> end = end_of_wait();
    if (!connect_limit)
        return end;
    const Deadline connect_end = std::chrono::steady_clock::now() + *connect_limit;
    return end ? std::min(*end, connect_end) : connect_end;
}

} // namespace quorl
