/*
 * Gives the current local time as text with its UTC offset, or "unknown time" if conversion or
 * formatting fails.
 */
#include "platform/local_time.h"

#include <time.h>

namespace quorl {

std::string local_time_now() {
    const time_t now = ::time(nullptr);
    tm local{};
    char text[64] = "";
    if (::localtime_r(&now, &local) == nullptr ||
        ::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) == 0)
        return "unknown time";
    return text;
}

} // namespace quorl
