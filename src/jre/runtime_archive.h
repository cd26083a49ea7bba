#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/progress.h"
#include "jre/archive_digests.h"
#include "jre/release_query.h"
#include "platform/path.h"

namespace quorl {

// Compares the archive's SHA-1 with the one the release API publishes and, when the
// release inputs carry a pinned SHA-256, its SHA-256 with that. A match of both goes on
// to extract the archive into the runtime folder ("Can't extract jre" on failure). When the
// published SHA-1 can't be had (no answer, one that is not a success, out of time), nothing is
// judged: the archive stays for a later check and the step fails with "Can't download jre".
// Any other outcome deletes the archive so that the next attempt downloads it again, and
// only a failed deletion is a failure ("Can't delete file"). `known`, when given, is the
// archive's digests as `download_jre` gave them, which spares reading the archive; only
// a caller that knows nobody has touched the archive since may give them.
[[nodiscard]] Result<void> check_download_archive(const Path& archive,
                                                  const ReleaseQueryInputs& release,
                                                  const Path& runtime_folder,
                                                  ProgressSink& progress = no_progress(),
                                                  std::optional<ArchiveDigests> known = {});

// Downloads the archive from the address the release API gives, and gives its digests (as
// `archive_digests_of_file` would, the SHA-256 when the release inputs carry a pin) computed
// from its bytes as they were written, or nothing when that computation failed. Fails with
// "Can't download jre".
[[nodiscard]] Result<std::optional<ArchiveDigests>> download_jre(
    const Path& archive, const ReleaseQueryInputs& release, ProgressSink& progress = no_progress());

} // namespace quorl
