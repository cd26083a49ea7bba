#pragma once

namespace quorl {

// Whether this process runs under Wine rather than Windows, for the few places where
// Wine's system libraries behave differently; found out once.
[[nodiscard]] bool running_under_wine();

} // namespace quorl
