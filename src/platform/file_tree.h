#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

// A file below a listed folder, as one listing of its folder gives it.
struct TreeFile {
    // Relative to the listed folder, UTF-8, components joined with "/".
    std::string path;
    // Only a regular file has a size; a link to one counts as one. Anything else (a device, a
    // link to a folder, a link that leads nowhere) is `regular == false`.
    bool regular;
    std::uint64_t size;
};

// Every file below `folder` with its size, without opening any file: one listing per folder
// (a walk that reads each folder's entries with their metadata). Links and junctions to folders
// are listed as files that are not regular, never followed. POSIX names are taken as their
// bytes; Windows names that are not valid Unicode are left out. Fails when the folder or one
// below it can't be listed.
[[nodiscard]] Result<std::vector<TreeFile>> list_file_tree(const Path& folder);

} // namespace quorl
