#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "platform/stream.h"

namespace quorl {

// Runs a TLS client handshake (TLS 1.2 or newer) over `transport` and gives the session
// as a stream. `server_name` is sent as the server name; the server's certificate chain
// must lead to a root the system trusts and be valid for that name. No client
// certificate is presented. The session's stream ends only with the server's close alert
// (close_notify); a transport that ends without one fails the read, as the data may be cut.
[[nodiscard]] Result<std::unique_ptr<Stream>> start_tls(std::unique_ptr<Stream> transport,
                                                        std::string_view server_name);

} // namespace quorl
