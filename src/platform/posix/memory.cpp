#include "platform/memory.h"

#include <sys/resource.h>

namespace quorl {

std::uint64_t peak_resident_bytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux counts ru_maxrss in kibibytes.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

} // namespace quorl
