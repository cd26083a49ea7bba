/*
 * Opens the connection for one request, by way of a proxy or directly. `open_connection` tries the
 * proxy the route names, and if its TCP connection fails, marks it as passed over and goes on to a
 * direct one. Once the proxy is reached, `through_proxy` has the last word: a plain target gets
 * the proxy's stream as it is, a secure one a tunnel with TLS inside.
 */
#include "net/connection.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "base/run_events.h"
#include "net/proxy_route.h"
#include "net/proxy_tunnel.h"
#include "net/stream_reader.h"
#include "platform/tcp.h"
#include "platform/tls.h"

namespace quorl {
namespace {

// TLS runs inside the tunnel and checks the target's own name, as on a direct connection.
Result<Connection> through_proxy(const Target& target, const Endpoint& endpoint,
                                 const ProxyServer& proxy, std::unique_ptr<Stream> stream) {
    if (!target.secure)
        return Connection{std::move(stream), proxy};
    const std::string request =
        TRY(connect_request(target.host_part, proxy_authorization(proxy)));
    // The proxy must have answered the tunnel request before TLS starts, since the handshake's
    // bytes are meant for the target behind it.
    TRY(stream->write_all(std::as_bytes(std::span(request))));
    StreamReader reader(*stream);
    TRY(read_connect_answer(reader, proxy_name(proxy)));
    // No proxy is named here: it only carries the tunnel, and the request inside goes to the
    // target as on a direct connection.
    return Connection{TRY(start_tls(std::move(stream), endpoint.host)), std::nullopt};
}

// A connection's limits, counted from now: a connection after a passed-over proxy gets them
// whole. The exchange's own end moves by the time that proxy took, so that it costs the
// exchange nothing either.
ConnectionLimits limits_from_now(const HttpTimeouts& timeouts,
                                 std::chrono::steady_clock::duration spent_on_proxy) {
    ConnectionLimits limits{timeouts.end, timeouts.idle_limit};
    if (limits.deadline)
        *limits.deadline += spent_on_proxy;
    if (timeouts.per_connection) {
        const Deadline connection_end = std::chrono::steady_clock::now() + *timeouts.per_connection;
        // The earlier end wins: with 30 seconds left for the exchange and 10 per connection, the
        // deadline is 10 seconds away. Without an end for the exchange, the connection's own
        // applies.
        limits.deadline = std::min(limits.deadline.value_or(connection_end), connection_end);
    }
    return limits;
}

} // namespace

Result<Connection> open_connection(const Target& target, const HttpTimeouts& timeouts) {
    const Endpoint endpoint = TRY(endpoint_of(target));
    std::chrono::steady_clock::duration spent_on_proxy{};
    const std::optional<ProxyChoice> route = route_for(target, endpoint);
    if (route && route->proxy) {
        const ProxyServer& proxy = *route->proxy;
        const auto proxy_start = std::chrono::steady_clock::now();
        ConnectionLimits to_proxy_limits = limits_from_now(timeouts, {});
        // Reaching the proxy has a limit of its own, so that a dead one gives way to the direct
        // connection.
        to_proxy_limits.connect_limit = proxy_connect_limit;
        auto to_proxy = connect_tcp(proxy.host, proxy.port, to_proxy_limits);
        if (to_proxy) {
            report_event("net", "through proxy " + proxy_name(proxy) + " (" + route->reason + ")");
            // From here a failure is returned as it is: only a proxy that couldn't be connected to
            // leads to the direct attempt.
            return through_proxy(target, endpoint, proxy, std::move(*to_proxy));
        }
        report_event("net", "proxy " + proxy_name(proxy) + " can't be reached (" +
                                failure_chain_text(to_proxy.error()) +
                                "): direct for the rest of the run");
        pass_over_proxy(proxy);
        // Counts the whole failed attempt, so the direct connection's deadline can be moved by as
        // much.
        spent_on_proxy = std::chrono::steady_clock::now() - proxy_start;
    } else if (route) {
        // A route without a proxy still carries a reason to log; without a route nothing is
        // logged.
        report_event("net", "direct (" + route->reason + ")");
    }
    auto connection = TRY(connect_tcp(endpoint.host, endpoint.port,
                                      limits_from_now(timeouts, spent_on_proxy)));
    if (!target.secure)
        return Connection{std::move(connection), std::nullopt};
    return Connection{TRY(start_tls(std::move(connection), endpoint.host)), std::nullopt};
}

} // namespace quorl
