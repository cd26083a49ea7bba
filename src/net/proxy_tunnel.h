#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/response.h"
#include "net/stream_reader.h"
#include "platform/system_proxy.h"

namespace quorl {

// "host:port" of a proxy, an IPv6 address in brackets: what the log may show of it.
[[nodiscard]] std::string proxy_name(const ProxyServer& proxy);

// The Proxy-Authorization value for the proxy's credentials (Basic), if it has any.
[[nodiscard]] std::optional<std::string> proxy_authorization(const ProxyServer& proxy);

// The request that asks a proxy for a tunnel to `host_part` ("host:port"), with the proxy's
// credentials when given. Fails when a part holds a CR, LF or NUL.
[[nodiscard]] Result<std::string> connect_request(std::string_view host_part,
                                                  const std::optional<std::string>& authorization);

// The authentication schemes a proxy's answer asks for (Proxy-Authenticate), in order.
[[nodiscard]] std::vector<std::string> proxy_authentication_schemes(const ResponseHead& head);

// The failure of an answer with which the proxy `name` refused a request: its status line and,
// for 407, the schemes it asks for.
[[nodiscard]] Error proxy_refusal(std::string_view name, const ResponseHead& head);

// Reads the proxy's answer to CONNECT. The tunnel is open when its status is 2xx and nothing
// follows the answer's head before our first bytes; any other answer fails.
[[nodiscard]] Result<void> read_connect_answer(StreamReader& reader, std::string_view name);

} // namespace quorl
