/*
 * Reports the machine in two forms: native_system_info gives enum values to decide by,
 * os_description a line of text to read. Both ask GetNativeSystemInfo for the processor, but they
 * map it through separate switches, so a newly supported architecture has to be added to each.
 */
#include "platform/system_info.h"

#include <windows.h>

namespace quorl {

SystemInfo native_system_info() {
    SYSTEM_INFO info{};
    // Unlike GetSystemInfo, this sees past WOW64: a 32-bit build on x64 Windows gets AMD64, not
    // INTEL.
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

namespace {

std::string architecture_name(WORD architecture) {
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        return "x86";
    case PROCESSOR_ARCHITECTURE_AMD64:
        return "x64";
    case PROCESSOR_ARCHITECTURE_ARM64:
        return "ARM64";
    default:
        return "architecture " + std::to_string(architecture);
    }
}

} // namespace

std::string os_description() {
    // GetVersionEx answers what the manifest and compatibility settings make it answer;
    // ntdll's RtlGetVersion tells the truth.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    // The size must be filled in before the call, as it tells the system which version structure
    // it was given.
    version.dwOSVersionInfoSize = sizeof version;
    std::string text = "Windows";
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    auto rtl_get_version =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(found));
    // Zero is STATUS_SUCCESS. Version 10, 0, 19045 on AMD64 ends as "Windows 10.0.19045 x64"; if
    // the lookup or the call fails, the numbers are left out: "Windows x64".
    if (rtl_get_version && rtl_get_version(&version) == 0)
        text += " " + std::to_string(version.dwMajorVersion) + "." +
                std::to_string(version.dwMinorVersion) + "." +
                std::to_string(version.dwBuildNumber);
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    return text + " " + architecture_name(info.wProcessorArchitecture);
}

} // namespace quorl
