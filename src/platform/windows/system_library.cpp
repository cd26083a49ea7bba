/*
 * Loads a DLL from the system folder, either by a search flag or by a full path built here. The
 * choice is made once per process by probing kernel32 for an export that arrived together with the
 * flag, and callers may override it by passing a search themselves.
 */
#include "platform/windows/system_library.h"

namespace quorl {
namespace {

Result<std::wstring> path_in_system_folder(const wchar_t* file_name) {
    const UINT size = GetSystemDirectoryW(nullptr, 0);
    std::wstring path(size, L'\0');
    // The sizing call counts the terminator, this one does not: for C:\Windows\System32 size is 20
    // and length 19. A length not below size means the path did not fit.
    const UINT length = size ? GetSystemDirectoryW(path.data(), size) : 0;
    if (length == 0 || length >= size)
        return std::unexpected(error_from_windows("Can't find the system folder"));
    // Without this the terminator would stay inside the string and cut off the file name appended
    // after it.
    path.resize(length);
    return path + L'\\' + file_name;
}

} // namespace

decltype(&SetDefaultDllDirectories) find_set_default_dll_directories() {
    // kernel32 is in every process, so asking it loads nothing.
    decltype(&SetDefaultDllDirectories) function = nullptr;
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 && find_function(kernel32, "SetDefaultDllDirectories", function))
        return function;
    return nullptr;
}

SystemLibrarySearch system_library_search() {
    static const SystemLibrarySearch search = find_set_default_dll_directories()
                                                  ? SystemLibrarySearch::system_folder_only
                                                  : SystemLibrarySearch::full_path;
    return search;
}

Result<HMODULE> load_system_library(const wchar_t* file_name, SystemLibrarySearch search) {
    HMODULE library = nullptr;
    if (search == SystemLibrarySearch::system_folder_only) {
        // Systems without the flag reject it, so this branch depends on the probe.
        library = LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    } else {
        // The altered search looks for the library's own imports in its folder first,
        // rather than in the program's.
        const std::wstring path = TRY(path_in_system_folder(file_name));
        // The altered search is defined only for an absolute path.
        library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    if (!library) {
        const std::string name = to_utf8(file_name).value_or("a system library");
        return std::unexpected(error_from_windows("Can't load " + name));
    }
    return library;
}

} // namespace quorl
