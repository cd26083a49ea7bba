#pragma once

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

// Whether the own runtime folder lost or resized a file that its extraction's manifest lists,
// judged from the file system's metadata of each listed file, without reading any file's
// content. A folder without a manifest (made by an earlier build), or one whose manifest or
// folder can't be read, is taken as it is: only what is surely lost is fetched again. The
// damage found goes to the run log.
[[nodiscard]] bool runtime_folder_damaged(const Path& runtime_folder);

// Removes a damaged runtime folder, so that the next attempt fetches it again.
// Fails with "Can't delete file".
[[nodiscard]] Result<void> remove_damaged_runtime(const Path& runtime_folder);

} // namespace quorl
