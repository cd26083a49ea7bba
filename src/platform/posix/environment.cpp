/*
 * Looks up an environment variable; one that is set but empty gives an empty string, not nothing.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <string>

namespace quorl {

std::optional<std::string> environment_variable(std::string_view name) {
    if (const char* value = std::getenv(std::string(name).c_str()))
        return std::string(value);
    return std::nullopt;
}

} // namespace quorl
