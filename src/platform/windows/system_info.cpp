#include "platform/system_info.h"

#include <windows.h>

namespace quorl {

SystemInfo native_system_info() {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        return {OsFamily::windows, Architecture::x86};
    case PROCESSOR_ARCHITECTURE_AMD64:
        return {OsFamily::windows, Architecture::x86_64};
    case PROCESSOR_ARCHITECTURE_ARM64:
        return {OsFamily::windows, Architecture::arm64};
    default:
        return {OsFamily::windows, Architecture::other};
    }
}

} // namespace quorl
