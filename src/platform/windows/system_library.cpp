#include "platform/windows/system_library.h"

namespace quorl {

Result<HMODULE> load_system_library(const wchar_t* file_name) {
    const HMODULE library = LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
        const std::string name = to_utf8(file_name).value_or("a system library");
        return std::unexpected(error_from_windows("Can't load " + name));
    }
    return library;
}

} // namespace quorl
