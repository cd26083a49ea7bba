#pragma once

#include <string_view>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

// The record of the configured version inside a runtime folder. The extraction check
// compares only what the archive describes, so the record sits there unnoticed and moves
// with the folder whenever it is renamed.
[[nodiscard]] Path runtime_record_path(const Path& runtime_folder);

// Writes the record under a temporary name, puts it on disk and renames it into place.
[[nodiscard]] Result<void> write_runtime_record(const Path& runtime_folder,
                                                std::string_view jre_version);

// Whether the runtime folder holds the configured version (see runtime_holds_version);
// a file that can't be read counts as missing.
[[nodiscard]] bool runtime_folder_holds(const Path& runtime_folder, std::string_view jre_version);

} // namespace quorl
