/*
 * Maps a machine's operating system and native processor to the runtime build to ask for, with
 * nothing as the answer for a pairing that has no build.
 */
#include "jre/platform_kind.h"

#include <utility>

namespace quorl {

std::optional<PlatformKind> platform_kind_of(const SystemInfo& system) {
    const Architecture architecture = system.native_architecture;
    switch (system.os) {
    case OsFamily::linux_os:
        if (architecture == Architecture::x86_64)
            return PlatformKind::linux_64;
        return std::nullopt;
    case OsFamily::macos:
        if (architecture == Architecture::x86_64)
            return PlatformKind::macos_64;
        return std::nullopt;
    case OsFamily::windows:
        if (architecture == Architecture::x86)
            return PlatformKind::windows_32;
        // Windows on ARM64 runs the x64 runtime under emulation.
        if (architecture == Architecture::x86_64 || architecture == Architecture::arm64)
            return PlatformKind::windows_64;
        return std::nullopt;
    }
    // Each case above returns, so only an os value without a case gets here, and that is undefined
    // behaviour: a new family needs its own case.
    std::unreachable();
}

std::optional<PlatformKind> determine_platform_kind() {
    return platform_kind_of(native_system_info());
}

} // namespace quorl
