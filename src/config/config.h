#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/p256_signature.h"

namespace quorl {

struct Config {
    std::string project_name;
    std::string jre_version;
    std::string launcher_url;
    bool check_jre = false;
    std::optional<std::string> user_agent;
    // Given together or not at all: the publisher's key that signs the launcher jar, and
    // where the jar's signature lies.
    std::optional<P256PublicKey> launcher_signing_key;
    std::optional<std::string> launcher_signature_url;
    // The SHA-256 of the runtime archive for `jre_version` on this build's platform, as 64
    // lower-case hexadecimal digits: when given, the archive must have it as well as the
    // release API's SHA-1.
    std::optional<std::string> jre_sha256 = std::nullopt;
    // Whether exchanges go through the proxy the system's settings name for each address.
    bool use_system_proxy = false;

    bool operator==(const Config&) const = default;
};

// Reads a configuration text: an object with the fields (unknown keys skipped,
// duplicates refused), or an array of the first five values in order. The
// failure's text is the reader's diagnostic.
[[nodiscard]] Result<Config> load_config(std::string_view text);

} // namespace quorl
