#pragma once

#include <string>

#include "base/error.h"
#include "base/progress.h"
#include "jre/release_query.h"
#include "platform/path.h"

namespace quorl {

// The file's SHA-1 as 40 lower-case hexadecimal digits, read in pieces; the bytes read
// are reported to `progress`.
[[nodiscard]] Result<std::string> sha1_hex_of_file(const Path& path,
                                                   ProgressSink& progress = no_progress());

// Compares the archive's SHA-1 with the one the release API publishes. A match goes on
// to extract the archive into the runtime folder ("Can't extract jre" on failure); any
// other outcome deletes the archive so that the next attempt downloads it again, and
// only a failed deletion is a failure ("Can't delete file").
[[nodiscard]] Result<void> check_download_archive(const Path& archive,
                                                  const ReleaseQueryInputs& release,
                                                  const Path& runtime_folder,
                                                  ProgressSink& progress = no_progress());

// Downloads the archive from the address the release API gives. Fails with
// "Can't download jre".
[[nodiscard]] Result<void> download_jre(const Path& archive, const ReleaseQueryInputs& release,
                                        ProgressSink& progress = no_progress());

} // namespace quorl
