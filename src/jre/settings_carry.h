#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "jre/runtime_manifest.h"
#include "platform/path.h"

namespace quorl {

// The settings files (checked_for_presence_only) of `archive_copy` that lie in the runtime
// folder with other content than the archive's copy: another size, or the same size and
// another CRC-32. A missing one is not among them: there is nothing of the player's to keep.
[[nodiscard]] Result<std::vector<std::string>> changed_settings(
    const Path& runtime_folder, std::span<const ManifestFile> archive_copy);

// Copies each file (relative, "/"-joined) of one runtime folder over its copy in the other,
// each on disk, name and all, before this returns.
[[nodiscard]] Result<void> carry_settings(const Path& from_runtime, const Path& to_runtime,
                                          std::span<const std::string> files);

// Before a complete new runtime takes the place of the own one: the player's changed settings
// go along when the new one is of the own one's version (a repair); one of another version
// starts from its own, and the log names the settings left behind. The own runtime's manifest
// tells what changed; one made before the manifest is compared with the new runtime's, which
// is the same archive's in a repair. Fails, the swap with it, when a setting can't be carried.
[[nodiscard]] Result<void> carry_changed_settings(const Path& own_runtime, const Path& new_runtime,
                                                  std::string_view jre_version);

} // namespace quorl
