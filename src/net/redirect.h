#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/url.h"

namespace quorl {

// One exchange follows at most this many redirects.
inline constexpr std::size_t redirect_limit = 100;

// 301, 302, 303 and 307 are followed; every other status (308 included) is final.
[[nodiscard]] bool is_followed_redirect(int status);

// Records `current` as left and gives the target that `location` names: an absolute URL
// when it begins with a scheme and "://", a host on the same scheme when it begins with "//",
// or else a reference resolved against the current resource as RFC 3986 resolves it. A fragment of
// the current resource carries over when the new one has none. Fails on a step from
// https down to plain http, beyond the redirect limit, and on a return to a target
// already visited in this exchange.
[[nodiscard]] Result<Target> follow_redirect(const Target& current, std::string_view location,
                                             std::vector<Target>& visited);

} // namespace quorl
