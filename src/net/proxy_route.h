#pragma once

#include <optional>

#include "net/url.h"
#include "platform/system_proxy.h"

namespace quorl {

// Turns the system's proxies on or off for the exchanges that follow, and forgets the proxies
// passed over so far. Off (the default), every connection goes direct, and no proxy setting is
// read or logged.
void use_system_proxy(bool on);

// Which way a connection to `target` goes: through the proxy the system's settings name for
// it, or direct, with the reason; nothing while the system's proxies are off. A proxy passed
// over earlier in the run is not named again.
[[nodiscard]] std::optional<ProxyChoice> route_for(const Target& target, const Endpoint& endpoint);

// A proxy that can't be reached is passed over for a direct connection for the rest of the run.
void pass_over_proxy(const ProxyServer& proxy);

} // namespace quorl
