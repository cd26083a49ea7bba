#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorl {

struct ProxyCredentials {
    std::string user;
    std::string password;

    friend bool operator==(const ProxyCredentials&, const ProxyCredentials&) = default;
};

// An HTTP proxy: requests for plain addresses go to it whole, secure ones through a tunnel.
struct ProxyServer {
    std::string host; // without brackets for an IPv6 address
    std::uint16_t port = 0;
    std::optional<ProxyCredentials> credentials; // never shown in the log

    friend bool operator==(const ProxyServer&, const ProxyServer&) = default;
};

// Where the system's settings send a request: through a proxy, or direct when there is none.
struct ProxyChoice {
    std::optional<ProxyServer> proxy;
    std::string reason; // for the log: which setting decided, without credentials

    friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};

// The address a request goes to, as the proxy settings judge it.
struct ProxiedAddress {
    std::string_view url; // as the request names it, scheme included
    bool secure = false;
    std::string_view host;
    std::uint16_t port = 0;
};

// How long the system's automatic proxy configuration (a script, detection) may take to
// answer for one address; past that it is given up for the run, and the fixed proxy, if any,
// serves instead.
inline constexpr std::chrono::seconds automatic_proxy_limit{10};

// Asks the system's settings which proxy serves `address`: on Windows the current user's, as
// Internet Options keeps them and WinHTTP reads them (a fixed proxy with its bypass list, an
// automatic configuration script, automatic detection); elsewhere the variables curl reads.
[[nodiscard]] ProxyChoice system_proxy_for(const ProxiedAddress& address);

} // namespace quorl
