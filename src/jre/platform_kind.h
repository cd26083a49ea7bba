#pragma once

#include <optional>

#include "platform/system_info.h"

namespace quorl {

// Which runtime build the release API is asked for.
enum class PlatformKind { linux_64, macos_64, windows_64, windows_32 };

// The kind for a machine, or nothing when no runtime build fits its processor.
[[nodiscard]] std::optional<PlatformKind> platform_kind_of(const SystemInfo& system);

// The kind of the machine this program runs on.
[[nodiscard]] std::optional<PlatformKind> determine_platform_kind();

} // namespace quorl
