#include "launcher/launcher.h"

#include <cstdint>
#include <optional>

#include "base/run_events.h"
#include "net/http.h"
#include "platform/console.h"
#include "platform/files.h"

namespace quorl {
namespace {

// Every real launcher jar is larger; a smaller file is a broken or foreign download.
constexpr std::uint64_t minimum_launcher_size = 18'000'000;

// Why a jar of `size` bytes is turned down, if it is; the same rule for a copy kept on disk and
// for one just downloaded.
Result<void> launcher_size_check(std::uint64_t size) {
    report_event("launcher", "jar size " + std::to_string(size) + " bytes, at least " +
                                 std::to_string(minimum_launcher_size) + " needed");
    if (size < minimum_launcher_size)
        return fail_with("Invalid launcher size");
    return {};
}

Result<void> launcher_size_check(const Path& launcher_path) {
    return launcher_size_check(TRY(size_of_file(launcher_path)));
}

// Lets a downloaded jar take its name only when it is as large as a launcher jar (an error
// page is not) and, with signing, when its signature proves it the publisher's.
class DownloadedLauncherCheck final : public DownloadObserver {
public:
    explicit DownloadedLauncherCheck(const std::optional<LauncherSigning>& signing) {
        if (signing)
            signature_check_.emplace(*signing);
    }

    void restart() override {
        size_ = 0;
        if (signature_check_)
            signature_check_->restart();
    }
    Result<void> bytes(std::span<const std::byte> data) override {
        size_ += data.size();
        if (signature_check_)
            return signature_check_->bytes(data);
        return {};
    }
    WholeFileVerdict accept_whole() override {
        if (Result<void> size = launcher_size_check(size_); !size)
            return rejected_file(std::move(size).error());
        if (signature_check_)
            return signature_check_->accept_whole();
        return {};
    }

private:
    std::uint64_t size_ = 0;
    std::optional<SignedJarCheck> signature_check_;
};

// The step's line, then the verdict; `fate` tells the log what becomes of a rejected copy.
LauncherVerdict judged_launcher(const Path& launcher_path, std::string_view fate) {
    print_line("Verify Launcher\n");
    const Result<void> verdict = launcher_size_check(launcher_path);
    if (verdict)
        return LauncherVerdict::accepted;
    report_event("launcher",
                 "jar rejected (" + failure_text(verdict.error()) + "), " + std::string(fate));
    return LauncherVerdict::rejected;
}

} // namespace

Result<void> download_launcher(const LauncherRequest& request, const Path& launcher_path,
                               ProgressSink& progress) {
    print_line("Download Launcher\n");
    DownloadedLauncherCheck check(request.signing);
    return with_context(download_file(request.launcher_url, request.user_agent, launcher_path,
                                      progress, check),
                        "Can't download launcher");
}

Result<LauncherVerdict> verify_launcher(const Path& launcher_path) {
    if (judged_launcher(launcher_path, "deleting it") == LauncherVerdict::accepted)
        return LauncherVerdict::accepted;
    // The copy goes, so that the next attempt downloads it afresh.
    TRY(with_context(delete_file(launcher_path), "Can't remove invalid launcher"));
    return LauncherVerdict::rejected;
}

LauncherVerdict judge_launcher(const Path& launcher_path) {
    return judged_launcher(launcher_path, "kept");
}

} // namespace quorl
