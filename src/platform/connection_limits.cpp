#include "platform/tcp.h"

#include <algorithm>

namespace quorl {

std::optional<Deadline> ConnectionLimits::end_of_wait() const {
    if (!idle_limit)
        return deadline;
    Deadline idle_end = std::chrono::steady_clock::now() + *idle_limit;
    return deadline ? std::min(*deadline, idle_end) : idle_end;
}

} // namespace quorl
