#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "net/url.h"

namespace quorl {

// Asks for a file's rest from byte `from`, but only while it is still the file that
// `validator` names; another file comes whole.
struct ResumeFrom {
    std::uint64_t from = 0;
    std::string validator;
};

// A plain request sent to a proxy, which is given the whole address, and the proxy's
// credentials (a Proxy-Authorization value) when there are any.
struct ProxyForm {
    std::optional<std::string> authorization;
};

// The GET request head: the request line, `Host` with its port, `User-Agent` only when one is
// given (even an empty one), and `Range` with `If-Range` only for a resumed download; nothing
// else. Sent to a proxy, the request line names the whole URL, and `Proxy-Authorization`
// follows when the proxy has credentials. Fails when a part holds a CR, LF or NUL, which would end a line early or add lines of
// the server's choosing.
[[nodiscard]] Result<std::string> request_head(const Target& target,
                                               const std::optional<std::string>& user_agent,
                                               const std::optional<ResumeFrom>& resume = {},
                                               const std::optional<ProxyForm>& proxy = {});

} // namespace quorl
