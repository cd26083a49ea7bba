/*
 * Reports the largest working set, in bytes, that Windows has recorded for this process so far.
 */
#include <windows.h>
#include <psapi.h>

#include "platform/memory.h"

namespace quorl {

std::uint64_t peak_resident_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

} // namespace quorl
