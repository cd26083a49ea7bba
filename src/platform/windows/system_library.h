#pragma once

#include <windows.h>

#include <string>

#include "base/error.h"
#include "platform/windows/os_error.h"

namespace quorl {

// How a system library is looked for. Windows 8 and later, and Windows 7 with its update
// KB2533623, can be told to search the system folder alone; an unpatched Windows 7 can't,
// so there the library is named by its full path in the system folder.
enum class SystemLibrarySearch { system_folder_only, full_path };

// kernel32's SetDefaultDllDirectories, which comes with that search; null where the system
// lacks it. Looked up when running, since a program that imports it does not start there.
[[nodiscard]] decltype(&SetDefaultDllDirectories) find_set_default_dll_directories();

// The search this system offers.
[[nodiscard]] SystemLibrarySearch system_library_search();

// The program imports at load time only from libraries that Windows always takes from its
// own folder (its "known DLLs"). Any other library is loaded here, from the system folder
// alone, when the code that needs it runs, so that a library of the same name beside the
// program is never loaded. Loading an already loaded library only counts it once more; it
// stays loaded for the life of the process.
[[nodiscard]] Result<HMODULE>
load_system_library(const wchar_t* file_name, SystemLibrarySearch search = system_library_search());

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
