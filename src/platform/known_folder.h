#pragma once

#include <optional>

#include "platform/path.h"

namespace quorl {

// The folder that roams with the user and holds per-application data:
// Windows' RoamingAppData; on POSIX $XDG_DATA_HOME, else $HOME/.local/share.
[[nodiscard]] std::optional<Path> roaming_app_data_folder();

} // namespace quorl
