#include "jre/runtime_archive.h"

#include "base/run_events.h"
#include "jre/extraction.h"
#include "jre/file_chunks.h"
#include "net/http.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/digest.h"

namespace quorl {

namespace {

std::string lower_hex(std::span<const std::uint8_t> bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

// Succeeds when the archive's digest is, byte for byte, the published one.
Result<void> compare_with_published_sha1(const Path& archive, const ReleaseQueryInputs& release,
                                         ProgressSink& progress,
                                         std::optional<std::string> archive_sha1) {
    const std::string expected = TRY(fetch_release_sha1(release));
    if (!archive_sha1)
        archive_sha1 = TRY(sha1_hex_of_file(archive, progress));
    report_event("jre", "archive SHA-1 expected " + expected + ", found " + *archive_sha1);
    if (*archive_sha1 != expected)
        return fail_with("Files don't equal");
    return {};
}

// The SHA-1 of the file a download leaves, from its bytes as they are written. Only a
// shortcut: when hashing fails, there is no digest and the check reads the archive, so the
// download goes on regardless.
class Sha1OfDownload final : public DownloadObserver {
public:
    void restart() override { hasher_ = Sha1Hasher::create(); }
    Result<void> bytes(std::span<const std::byte> data) override {
        if (hasher_)
            if (Result<void> updated = hasher_->update(data); !updated)
                hasher_ = std::unexpected(std::move(updated).error());
        return {};
    }
    std::optional<std::string> hex() {
        if (!hasher_)
            return std::nullopt;
        const Result<Sha1Digest> digest = hasher_->finish();
        return digest ? std::optional(lower_hex(*digest)) : std::nullopt;
    }

private:
    Result<Sha1Hasher> hasher_ = Sha1Hasher::create();
};

Result<std::optional<std::string>> fetch_archive(const Path& archive,
                                                 const ReleaseQueryInputs& release,
                                                 ProgressSink& progress) {
    const std::string url = TRY(fetch_release_download_url(release));
    Sha1OfDownload digest;
    TRY(download_file(url, std::nullopt, archive, progress, digest, sleep_between_tries,
                      release.patience, release.budget.get()));
    return digest.hex();
}

} // namespace

Result<std::string> sha1_hex_of_file(const Path& path, ProgressSink& progress) {
    Sha1Hasher hasher = TRY(Sha1Hasher::create());
    const std::uint64_t size = TRY(size_of_file(path));
    std::uint64_t hashed = 0;
    TRY(for_each_file_chunk(path, [&](std::span<const std::byte> chunk) {
        hashed += chunk.size();
        progress.on_bytes(hashed, size);
        return hasher.update(chunk);
    }));
    const Sha1Digest digest = TRY(hasher.finish());
    return lower_hex(digest);
}

Result<void> check_download_archive(const Path& archive, const ReleaseQueryInputs& release,
                                    const Path& runtime_folder, ProgressSink& progress,
                                    std::optional<std::string> archive_sha1) {
    print_line("Check Download Archive\n");
    const Result<void> verdict =
        compare_with_published_sha1(archive, release, progress, std::move(archive_sha1));
    if (verdict)
        return extract_jre(archive, runtime_folder, release.jre_version, progress);
    // Why it was rejected does not matter: the next attempt downloads it again.
    report_event("jre", "archive rejected (" + failure_text(verdict.error()) + "), deleting it");
    return with_context(delete_file(archive), "Can't delete file");
}

Result<std::optional<std::string>> download_jre(const Path& archive,
                                                const ReleaseQueryInputs& release,
                                                ProgressSink& progress) {
    print_line("Download JRE\n");
    return with_context(fetch_archive(archive, release, progress), "Can't download jre");
}

} // namespace quorl
