#pragma once

#include <memory>
#include <optional>

#include "base/error.h"
#include "net/timeout.h"
#include "net/url.h"
#include "platform/stream.h"
#include "platform/system_proxy.h"

namespace quorl {

// A connection ready for a target's request: TLS with the target itself for a secure target
// (inside a proxy's tunnel or not), or a plain connection to the target or to a proxy.
struct Connection {
    std::unique_ptr<Stream> stream;
    // The proxy that takes a plain target's request whole, if any.
    std::optional<ProxyServer> plain_proxy;
};

// Connects for one request to `target`, bounded by `timeouts`: through the proxy the system's
// settings name for it while they are in use (see net/proxy_route.h), else directly. A proxy
// that can't be reached is passed over for a direct connection; one that refuses the tunnel
// fails the connection. The log says which way the connection went, and why.
[[nodiscard]] Result<Connection> open_connection(const Target& target,
                                                 const HttpTimeouts& timeouts);

} // namespace quorl
