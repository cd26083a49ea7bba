/*
 * Converts paths from and to UTF-8; only the way to UTF-8 can fail.
 */
#include "platform/path.h"

#include "platform/windows/os_error.h"

namespace quorl {

Path path_from_utf8(std::string_view text) { return Path(to_wide(text)); }

Result<std::string> path_to_utf8(const Path& path) { return to_utf8(path.native()); }

} // namespace quorl
