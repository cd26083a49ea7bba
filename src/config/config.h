#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorl {

struct Config {
    std::string project_name;
    std::string jre_version;
    std::string launcher_url;
    bool check_jre = false;
    std::optional<std::string> user_agent;

    bool operator==(const Config&) const = default;
};

// Reads a configuration text: an object with the five fields (unknown keys
// skipped, duplicates refused), or an array of the five values in order. The
// failure's text is the reader's diagnostic.
[[nodiscard]] Result<Config> load_config(std::string_view text);

} // namespace quorl
