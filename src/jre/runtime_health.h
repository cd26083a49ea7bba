#pragma once

#include <string>
#include <vector>

#include "platform/path.h"

namespace quorl {

// The files that the own runtime folder's extraction wrote (its manifest) and that are now
// lost, resized or replaced by something else, judged from the file system's metadata of each
// listed file, without reading any file's content; nothing when the folder is whole. A folder
// without a manifest (made by an earlier build) is judged by its java alone, which it lacks or
// not; one whose manifest or folder can't be read is taken as it is: only what is surely lost
// is fetched again. The damage found goes to the run log.
[[nodiscard]] std::vector<std::string> damaged_runtime_files(const Path& runtime_folder);

// Whether the runtime folder holds its `java`, the one file that starting the launcher needs.
[[nodiscard]] bool runtime_has_java(const Path& runtime_folder);

} // namespace quorl
