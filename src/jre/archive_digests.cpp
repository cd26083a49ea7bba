/*
 * Computes an archive's SHA-1 and, on request, its SHA-256 in a single read. ArchiveHasher feeds
 * each piece to the hashers it holds and turns their results into text at the end;
 * archive_digests_of_file runs it over a file, and a failing step ends the work with its error.
 */
#include "jre/archive_digests.h"

#include "jre/file_chunks.h"
#include "platform/files.h"

namespace quorl {

namespace {

std::string lower_hex(std::span<const std::uint8_t> bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // High half first, and zeros are kept: 0x0a gives "0a", so the text is always twice as
        // long as the bytes.
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

} // namespace

Result<ArchiveHasher> ArchiveHasher::create(bool with_sha256) {
    Sha1Hasher sha1 = TRY(Sha1Hasher::create());
    std::optional<Sha256Hasher> sha256;
    if (with_sha256)
        sha256 = TRY(Sha256Hasher::create());
    return ArchiveHasher(std::move(sha1), std::move(sha256));
}

Result<void> ArchiveHasher::update(std::span<const std::byte> data) {
    TRY(sha1_.update(data));
    if (sha256_)
        TRY(sha256_->update(data));
    return {};
}

Result<ArchiveDigests> ArchiveHasher::finish() {
    ArchiveDigests digests{lower_hex(TRY(sha1_.finish())), std::nullopt};
    if (sha256_)
        digests.sha256 = lower_hex(TRY(sha256_->finish()));
    return digests;
}

Result<ArchiveDigests> archive_digests_of_file(const Path& path, bool with_sha256,
                                               ProgressSink& progress) {
    ArchiveHasher hasher = TRY(ArchiveHasher::create(with_sha256));
    // Serves only as the total for progress; the digests cover the chunks actually read.
    const std::uint64_t size = TRY(size_of_file(path));
    std::uint64_t hashed = 0;
    TRY(for_each_file_chunk(path, [&](std::span<const std::byte> chunk) {
        hashed += chunk.size();
        progress.on_bytes(hashed, size);
        return hasher.update(chunk);
    }));
    return hasher.finish();
}

} // namespace quorl
