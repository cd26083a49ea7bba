#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorl {

// A failure value from errno (or another errno-style code), naming what failed.
[[nodiscard]] inline Error error_from_errno(std::string_view what, int code = errno) {
    return wrap_os_error(std::string(what) + ": " + std::strerror(code), code);
}

} // namespace quorl
