#include "jre/runtime_archive.h"

#include "base/run_events.h"
#include "jre/extraction.h"
#include "net/http.h"
#include "platform/console.h"
#include "platform/files.h"

namespace quorl {

namespace {

bool pinned(const ReleaseQueryInputs& release) { return release.pinned_sha256.has_value(); }

// Succeeds when the archive's SHA-1 is, byte for byte, the published one and its SHA-256
// the pinned one, if any.
Result<void> compare_with_expected_digests(const Path& archive, const ReleaseQueryInputs& release,
                                           const std::string& expected, ProgressSink& progress,
                                           std::optional<ArchiveDigests> known) {
    if (!known || (pinned(release) && !known->sha256))
        known = TRY(archive_digests_of_file(archive, pinned(release), progress));
    report_event("jre", "archive SHA-1 expected " + expected + ", found " + known->sha1);
    if (known->sha1 != expected)
        return fail_with("Files don't equal");
    if (pinned(release)) {
        report_event("jre", "archive SHA-256 pinned " + *release.pinned_sha256 + ", found " +
                                *known->sha256);
        // The release API vouched for these bytes; the publisher did not.
        if (known->sha256 != release.pinned_sha256)
            return fail_with("Files don't equal: the SHA-256 is not the pinned one");
    }
    return {};
}

// The digests of the file a download leaves, from its bytes as they are written. Only a
// shortcut: when hashing fails, there are no digests and the check reads the archive, so the
// download goes on regardless.
class DigestsOfDownload final : public DownloadObserver {
public:
    explicit DigestsOfDownload(bool with_sha256)
        : with_sha256_(with_sha256), hasher_(ArchiveHasher::create(with_sha256)) {}
    void restart() override { hasher_ = ArchiveHasher::create(with_sha256_); }
    Result<void> bytes(std::span<const std::byte> data) override {
        if (hasher_)
            if (Result<void> updated = hasher_->update(data); !updated)
                hasher_ = std::unexpected(std::move(updated).error());
        return {};
    }
    std::optional<ArchiveDigests> digests() {
        if (!hasher_)
            return std::nullopt;
        Result<ArchiveDigests> digests = hasher_->finish();
        return digests ? std::optional(std::move(*digests)) : std::nullopt;
    }

private:
    bool with_sha256_;
    Result<ArchiveHasher> hasher_;
};

Result<std::optional<ArchiveDigests>> fetch_archive(const Path& archive,
                                                    const ReleaseQueryInputs& release,
                                                    ProgressSink& progress) {
    const std::string url = TRY(fetch_release_download_url(release));
    DigestsOfDownload digests(pinned(release));
    TRY(download_file(url, std::nullopt, archive, progress, digests, sleep_between_tries,
                      release.patience, release.budget.get()));
    return digests.digests();
}

} // namespace

Result<void> check_download_archive(const Path& archive, const ReleaseQueryInputs& release,
                                    const Path& runtime_folder, ProgressSink& progress,
                                    std::optional<ArchiveDigests> known) {
    print_line("Check Download Archive\n");
    // A digest that could not be fetched says nothing against the archive, which may have cost
    // the player many minutes: it stays whole for a later check, and until then the runtime's
    // download is not done.
    Result<std::string> expected = with_context(fetch_release_sha1(release), "Can't download jre");
    if (!expected) {
        report_event("jre", "archive kept for a later check: its SHA-1 could not be fetched");
        return std::unexpected(std::move(expected).error());
    }
    const Result<void> verdict =
        compare_with_expected_digests(archive, release, *expected, progress, std::move(known));
    if (verdict)
        return extract_jre(archive, runtime_folder, release.jre_version, progress);
    // Why it was rejected does not matter: the next attempt downloads it again.
    report_event("jre", "archive rejected (" + failure_text(verdict.error()) + "), deleting it");
    return with_context(delete_file(archive), "Can't delete file");
}

Result<std::optional<ArchiveDigests>> download_jre(const Path& archive,
                                                const ReleaseQueryInputs& release,
                                                ProgressSink& progress) {
    print_line("Download JRE\n");
    return with_context(fetch_archive(archive, release, progress), "Can't download jre");
}

} // namespace quorl
