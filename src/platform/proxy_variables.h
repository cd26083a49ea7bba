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
// reached directly: `*` for all when it is the whole list, a name for itself and every name
// below it (a leading dot alike); an address written as an IP address is matched by an entry
// that is that address or a range holding it (`10.0.0.0/8`, `fe80::/10`). Unlike curl, an
// entry with `:port` covers that port only. A proxy is read by parse_proxy_address (port 1080
// when none is given); another scheme (https, socks) is not supported and the address is
// reached directly, with the reason said.
[[nodiscard]] ProxyChoice proxy_from_variables(const VariableLookup& lookup,
                                               const ProxiedAddress& address);

} // namespace quorl
