#pragma once

#include <string_view>

#include "base/error.h"
#include "base/progress.h"
#include "jre/entry_paths.h"
#include "platform/path.h"

namespace quorl {

// Writes every entry of the runtime archive into the runtime folder, without the
// archive's top folder, lists there the files it wrote (the runtime's manifest) and records
// that it holds `jre_version`, then deletes the archive. Fails with "Can't extract jre"; what was written stays, and so does the
// archive. Each entry done is reported to `progress`.
[[nodiscard]] Result<void> extract_jre(const Path& archive, const Path& runtime_folder,
                                       std::string_view jre_version,
                                       ProgressSink& progress = no_progress());

// Compares each file that the archive describes with the runtime folder by CRC-32. A difference
// removes the runtime folder (moved whole into `set_aside_folder` first, remove_runtime_folder), so
// that the next attempt extracts the archive again. A complete folder gets what the extraction's
// end would have written: the manifest of the archive's files, and the record of `jre_version` when
// its own `release` file names that version (the archive may be one an earlier build left, and a
// folder without a record is judged by its `release` file); then the archive is deleted. Fails with
// "Can't delete file". Each entry compared is reported to `progress`.
[[nodiscard]] Result<void> check_extracted_jre(const Path& archive, const Path& runtime_folder,
                                               const Path& set_aside_folder,
                                               std::string_view jre_version,
                                               ProgressSink& progress = no_progress());

// The same for a new runtime made beside the one in use, which is complete only with its
// record of `jre_version`, the extraction's last write: without it the folder is removed
// unchecked, and the next attempt checks the archive's digest and extracts it again.
[[nodiscard]] Result<void> check_extracted_new_jre(const Path& archive, const Path& runtime_folder,
                                                   const Path& set_aside_folder,
                                                   std::string_view jre_version,
                                                   ProgressSink& progress = no_progress());

} // namespace quorl
