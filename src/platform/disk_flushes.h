#pragma once

namespace quorl {

// False only in the bench's comparison build (QUORL_BENCH_NO_FLUSH), which measures what the
// flushes cost; a program that players or tests run always flushes.
#ifdef QUORL_BENCH_NO_FLUSH
inline constexpr bool flushes_to_disk = false;
#else
inline constexpr bool flushes_to_disk = true;
#endif

} // namespace quorl
