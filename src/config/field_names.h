#pragma once

#include <array>
#include <string_view>

namespace quorl {

// Every key the configuration reads, the array form's first. This list is the only one: the
// build reads it to refuse a configuration file with a key the program would skip (a typo that
// silently drops a pin or a signature check), and the documentation check to find each key on
// the publisher's page. Keep each name a quoted string within these braces.
inline constexpr std::array<std::string_view, 9> config_field_names = {
    "project_name",
    "jre_version",
    "launcher_url",
    "check_jre",
    "user_agent",
    "launcher_signing_key",
    "launcher_signature_url",
    "jre_sha256",
    "use_system_proxy",
};

} // namespace quorl
