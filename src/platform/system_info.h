#pragma once

#include <string>

namespace quorl {

enum class OsFamily { linux_os, macos, windows };
enum class Architecture { x86, x86_64, arm64, other };

struct SystemInfo {
    OsFamily os;
    // The machine's own processor, not the one this build targets.
    Architecture native_architecture;
};

[[nodiscard]] SystemInfo native_system_info();

// The system's name, version and processor as the system reports them, for the run log:
// on Windows the real version, which no compatibility setting of the program changes.
[[nodiscard]] std::string os_description();

} // namespace quorl
