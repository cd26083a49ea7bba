#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/proxy_address.h"
#include "platform/system_proxy.h"

namespace quorl {

// The proxy that a proxy list as Internet Options and WinHTTP write it names for a secure or a
// plain address: entries separated by ";" or blanks, each `[scheme=]address`, the address read
// by parse_proxy_address (port 80 when none is given). The `https=` entry serves a secure
// address and the `http=` entry a plain one; an entry without a scheme serves both. A `socks=`
// entry, or an address of a scheme other than `http://` (`https://`, `socks5://`), can't
// serve: the problem says so. Neither a server nor a problem when no entry is for the address.
[[nodiscard]] ParsedProxy proxy_from_list(std::string_view list, bool secure);

// The entry of an Internet Options bypass list that sends `host:port` direct, if any: entries
// separated by ";", "," or blanks, compared with case ignored, `*` standing for any run of
// characters, a `scheme://` before an entry dropped, `:port` matching that port only, and
// `<local>` matching a name without a dot.
[[nodiscard]] std::optional<std::string> bypass_list_entry(std::string_view list,
                                                           std::string_view host,
                                                           std::uint16_t port);

} // namespace quorl
