#pragma once

#include <optional>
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
// only a failed deletion is a failure ("Can't delete file"). `archive_sha1`, when given,
// is the archive's digest as `download_jre` gave it, which spares reading the archive; only
// a caller that knows nobody has touched the archive since may give it.
[[nodiscard]] Result<void> check_download_archive(const Path& archive,
                                                  const ReleaseQueryInputs& release,
                                                  const Path& runtime_folder,
                                                  ProgressSink& progress = no_progress(),
                                                  std::optional<std::string> archive_sha1 = {});

// Downloads the archive from the address the release API gives, and gives its SHA-1 (as
// `sha1_hex_of_file` would) computed from its bytes as they were written, or nothing when
// that computation failed. Fails with "Can't download jre".
[[nodiscard]] Result<std::optional<std::string>> download_jre(
    const Path& archive, const ReleaseQueryInputs& release, ProgressSink& progress = no_progress());

} // namespace quorl
