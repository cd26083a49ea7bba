#include "platform/local_time.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace quorl {
namespace {

long long minutes_of(const SYSTEMTIME& time) {
    FILETIME file_time{};
    SystemTimeToFileTime(&time, &file_time);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
    return static_cast<long long>(ticks / 600'000'000ULL); // 100 ns ticks per minute
}

} // namespace

std::string local_time_now() {
    // Both clocks read from one moment, so their difference is the offset in force now,
    // daylight saving time included.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&now, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return "unknown time";
    const long long offset = minutes_of(local) - minutes_of(utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u %c%02lld%02lld", local.wYear,
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  offset < 0 ? '-' : '+', std::llabs(offset) / 60, std::llabs(offset) % 60);
    return text;
}

} // namespace quorl
