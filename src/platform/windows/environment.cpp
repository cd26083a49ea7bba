/*
 * Reads an environment variable as UTF-8, giving nothing when it is unset or can't be converted.
 */
#include "platform/environment.h"

#include <windows.h>

#include "platform/windows/os_error.h"

namespace quorl {

std::optional<std::string> environment_variable(std::string_view name) {
    std::wstring wide_name = to_wide(name);
    DWORD length = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring value(length, L'\0');
    length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
    // The first length counts the terminating null, the second doesn't: "abc" gives 4, then 3.
    value.resize(length);
    auto utf8 = to_utf8(value);
    if (!utf8)
        return std::nullopt;
    return *utf8;
}

} // namespace quorl
