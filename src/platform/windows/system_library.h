#pragma once

#include <windows.h>

#include <string>

#include "base/error.h"
#include "platform/windows/os_error.h"

namespace quorl {

// The program imports at load time only from libraries that Windows always takes from its
// own folder (its "known DLLs"). Any other library is loaded here, from the system folder
// alone, when the code that needs it runs, so that a library of the same name beside the
// program is never loaded. Loading an already loaded library only counts it once more; it
// stays loaded for the life of the process.
[[nodiscard]] Result<HMODULE> load_system_library(const wchar_t* file_name);

// Sets `function` to the library's export `name`, typed as the declaration it stands for
// (for example `decltype(&CertGetCertificateChain)`).
template <typename Function>
[[nodiscard]] Result<void> find_function(HMODULE library, const char* name, Function& function) {
    const FARPROC found = GetProcAddress(library, name);
    if (!found)
        return std::unexpected(error_from_windows("Can't find " + std::string(name)));
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(found));
    return {};
}

} // namespace quorl
