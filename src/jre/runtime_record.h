#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "jre/runtime_manifest.h"
#include "platform/path.h"

namespace quorl {

// The record of the configured version inside a runtime folder. The extraction check
// compares only what the archive describes, so the record sits there unnoticed and moves
// with the folder whenever it is renamed.
[[nodiscard]] Path runtime_record_path(const Path& runtime_folder);

// Writes the record under a temporary name, puts it on disk and renames it into place.
[[nodiscard]] Result<void> write_runtime_record(const Path& runtime_folder,
                                                std::string_view jre_version);

// The manifest of the files an extraction wrote into a runtime folder, beside the record.
[[nodiscard]] Path runtime_manifest_path(const Path& runtime_folder);

// Writes the manifest as write_runtime_record() writes the record.
[[nodiscard]] Result<void> write_runtime_manifest(const Path& runtime_folder,
                                                  std::span<const ManifestFile> files);

// The runtime folder's manifest; nothing when there is none (an earlier build's extraction)
// or it can't be read or trusted.
[[nodiscard]] std::optional<std::vector<ManifestFile>> read_runtime_manifest(
    const Path& runtime_folder);

// Whether the runtime folder holds the configured version (see runtime_holds_version);
// a file that can't be read counts as missing.
[[nodiscard]] bool runtime_folder_holds(const Path& runtime_folder, std::string_view jre_version);

// Whether the folder's record names `jre_version`. The record is an extraction's last write,
// after everything else of it is on disk, so a new runtime without one was left unfinished,
// however whole it looks; its `release` file, one of the first files out, vouches for nothing.
[[nodiscard]] bool runtime_folder_recorded_as(const Path& runtime_folder,
                                              std::string_view jre_version);

// Deletes the temporaries of the version record and the manifest that a write stopped
// part-way left in the folder, so that none stays in a runtime for good.
void remove_record_leftover(const Path& runtime_folder);

} // namespace quorl
