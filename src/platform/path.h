#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorl {

// Native paths: UTF-16 on Windows, bytes on POSIX. `operator/` joins with the
// native separator ("\" on Windows).
using Path = std::filesystem::path;

// Texts from the configuration and the network are UTF-8.
[[nodiscard]] Path path_from_utf8(std::string_view text);

// Fails with "Can't convert path to string" when the path is not valid
// Unicode (an unpaired surrogate on Windows, invalid UTF-8 on POSIX).
[[nodiscard]] Result<std::string> path_to_utf8(const Path& path);

} // namespace quorl
