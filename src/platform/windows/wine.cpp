#include "platform/windows/wine.h"

#include <windows.h>

namespace quorl {

// Wine's ntdll exports its version; Windows' does not. ntdll is mapped into every process
// before its first instruction, so asking it loads nothing from anywhere.
bool running_under_wine() {
    static const bool under_wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version");
    }();
    return under_wine;
}

} // namespace quorl
