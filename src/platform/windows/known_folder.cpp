#include "platform/known_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace quorl {

std::optional<Path> roaming_app_data_folder() {
    PWSTR folder = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    std::optional<Path> path;
    if (result == S_OK)
        path = Path(std::wstring(folder, static_cast<std::size_t>(lstrlenW(folder))));
    // The shell may hand out a buffer even on failure; freeing null is harmless.
    CoTaskMemFree(folder);
    return path;
}

} // namespace quorl
