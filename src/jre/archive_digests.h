#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "base/progress.h"
#include "platform/digest.h"
#include "platform/path.h"

namespace quorl {

// What a runtime archive is judged by, as lower-case hexadecimal text: its SHA-1, which the
// release API publishes, and its SHA-256 when the publisher pinned one.
struct ArchiveDigests {
    std::string sha1;
    std::optional<std::string> sha256;

    bool operator==(const ArchiveDigests&) const = default;
};

// Both digests over bytes fed in pieces, in one pass; the SHA-256 only when asked for, so an
// archive nobody pinned costs no more than before.
class ArchiveHasher {
public:
    [[nodiscard]] static Result<ArchiveHasher> create(bool with_sha256);

    [[nodiscard]] Result<void> update(std::span<const std::byte> data);
    // Ends the computation; the hasher takes no more data afterwards.
    [[nodiscard]] Result<ArchiveDigests> finish();

private:
    ArchiveHasher(Sha1Hasher sha1, std::optional<Sha256Hasher> sha256)
        : sha1_(std::move(sha1)), sha256_(std::move(sha256)) {}
    Sha1Hasher sha1_;
    std::optional<Sha256Hasher> sha256_;
};

// The file's digests, read in pieces; the bytes read are reported to `progress`.
[[nodiscard]] Result<ArchiveDigests> archive_digests_of_file(const Path& path, bool with_sha256,
                                                             ProgressSink& progress = no_progress());

} // namespace quorl
