#include "platform/path.h"

#include "platform/utf8.h"

namespace quorl {

Path path_from_utf8(std::string_view text) { return Path(std::string(text)); }

Result<std::string> path_to_utf8(const Path& path) {
    // POSIX paths are bytes; we only pass on those that are valid UTF-8.
    const std::string& bytes = path.native();
    if (!is_valid_utf8(bytes))
        return fail_with("Can't convert path to string");
    return bytes;
}

} // namespace quorl
