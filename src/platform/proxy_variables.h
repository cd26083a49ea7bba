#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_proxy.h"

namespace quorl {

// Gives an environment variable's value, or nothing when it is unset.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy that curl's variables name for `address`, with curl's meaning: `https_proxy` or
// `HTTPS_PROXY` for a secure address, `http_proxy` (lower case only) for a plain one, else
// `all_proxy` or `ALL_PROXY`, the lower-case name first; a variable that is set but empty
// names none. `no_proxy` (else `NO_PROXY`) lists, separated by commas or blanks, the hosts
// reached directly: `*` for all, a name for itself and every name below it (a leading dot
// alike), an IP address for itself, and any entry with `:port` for that port only. A proxy is
// written `[http://][user[:password]@]host[:port]`, the credentials percent-decoded, the port
// 1080 when none is given; another scheme (https, socks) is not supported and the address is
// reached directly, with the reason said.
[[nodiscard]] ProxyChoice proxy_from_variables(const VariableLookup& lookup,
                                               const ProxiedAddress& address);

} // namespace quorl
