#pragma once

namespace quorl {

enum class OsFamily { linux_os, macos, windows };
enum class Architecture { x86, x86_64, arm64, other };

struct SystemInfo {
    OsFamily os;
    // The machine's own processor, not the one this build targets.
    Architecture native_architecture;
};

[[nodiscard]] SystemInfo native_system_info();

} // namespace quorl
