#pragma once

#include <cstdint>

namespace quorl {

// The most physical memory this process has held at once so far, in bytes.
[[nodiscard]] std::uint64_t peak_resident_bytes();

} // namespace quorl
