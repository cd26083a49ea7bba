#include "platform/known_folder.h"

#include "platform/environment.h"

namespace quorl {

// The XDG base-directory rule: an empty or relative XDG_DATA_HOME is ignored.
std::optional<Path> roaming_app_data_folder() {
    if (auto data_home = environment_variable("XDG_DATA_HOME"); data_home && data_home->starts_with('/'))
        return Path(*data_home);
    if (auto home = environment_variable("HOME"); home && !home->empty())
        return Path(*home) / ".local" / "share";
    return std::nullopt;
}

} // namespace quorl
