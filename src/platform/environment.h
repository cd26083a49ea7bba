#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl {

// The value of an environment variable as UTF-8, or nothing when unset.
[[nodiscard]] std::optional<std::string> environment_variable(std::string_view name);

} // namespace quorl
