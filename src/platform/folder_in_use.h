#pragma once

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

// Fails when another program holds a file below the folder so that the folder must not be
// moved or deleted now: on Windows, a file opened without delete sharing (a running program,
// a tool reading it). Windows refuses to rename such a folder, but Wine allows it, and would
// then delete everything else of it. POSIX deletes files that programs hold as any other.
[[nodiscard]] Result<void> check_folder_not_in_use(const Path& folder);

} // namespace quorl
