#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorl {

// A failure value from a Windows error code, naming what failed.
[[nodiscard]] Error error_from_windows(std::string_view what, DWORD code = GetLastError());

// UTF-16 <-> UTF-8 at the Win32 boundary. `to_utf8` fails on unpaired
// surrogates instead of guessing.
[[nodiscard]] std::wstring to_wide(std::string_view utf8);
[[nodiscard]] Result<std::string> to_utf8(std::wstring_view wide);

} // namespace quorl
