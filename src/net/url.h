#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorl {

// Where one request goes. A URL is split at its slashes and nothing else: no
// percent-decoding, no normalisation.
struct Target {
    bool secure = false;   // the URL begins with "https://"
    std::string host_part; // "host:port", the scheme's port added when the URL names none
    std::string resource;  // from the third "/" on, as written; "/" when there is none

    friend bool operator==(const Target&, const Target&) = default;
};

[[nodiscard]] Target split_url(std::string_view url);

// The URL a target is: scheme, host part (with its port) and resource.
[[nodiscard]] std::string url_of(const Target& target);

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

// The host and port a target's connection goes to. Fails for a host part that is empty,
// holds a character outside ASCII (no punycode) or has a port that is not a number.
[[nodiscard]] Result<Endpoint> endpoint_of(const Target& target);

} // namespace quorl
