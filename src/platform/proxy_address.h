#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_proxy.h"

namespace quorl {

// The proxy a setting's address names, or else why it names none usable. The reason never
// holds what the address was written with: only fixed words and a scheme's own letters.
struct ParsedProxy {
    std::optional<ProxyServer> server;
    std::string problem;
};

// Reads `[scheme://][user[:password]@]host[:port][/...]`, the credentials percent-decoded and
// the port `default_port` when none is given. The credentials end at the last "@", so that a
// password written with a "/" or an "@" in it stays a password, never a host. Only an HTTP
// proxy serves (no scheme, or `http`); a host that holds control characters, an empty host or
// a port that is not a number names none.
[[nodiscard]] ParsedProxy parse_proxy_address(std::string_view text, std::uint16_t default_port);

// What the log may show of a setting's address (an automatic configuration script's): its
// scheme, host, port and path, without the user information and the query, either of which
// may carry a secret, or the fragment. The user information ends at the last "@", as in
// parse_proxy_address; control characters show as "?".
[[nodiscard]] std::string address_for_log(std::string_view url);

} // namespace quorl
