#pragma once

#include <string_view>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

// The per-project folder inside the user's roaming application-data folder.
// Nothing is created or tested here; the first step that writes creates it.
[[nodiscard]] Result<Path> find_data_directory(std::string_view project_name);

[[nodiscard]] Path launcher_path(const Path& data_directory);
[[nodiscard]] Path runtime_archive_path(const Path& data_directory);
[[nodiscard]] Path own_runtime_folder(const Path& data_directory);
// A runtime of a newly configured version is made ready beside the own one, from its own
// archive, and the own one steps aside to the old folder while the two swap.
[[nodiscard]] Path new_runtime_archive_path(const Path& data_directory);
[[nodiscard]] Path new_runtime_folder(const Path& data_directory);
[[nodiscard]] Path old_runtime_folder(const Path& data_directory);
// Runtime folders are moved here, whole, before they are deleted.
[[nodiscard]] Path set_aside_runtimes_folder(const Path& data_directory);
// What the last repair of the own runtime was for.
[[nodiscard]] Path runtime_repair_record_path(const Path& data_directory);
// The file whose lock lets one run at a time work in the data directory. It is none of the
// three entries that the attempts look at, and no run deletes it.
[[nodiscard]] Path lock_file_path(const Path& data_directory);

} // namespace quorl
