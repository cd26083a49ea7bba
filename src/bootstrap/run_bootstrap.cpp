#include "bootstrap/run_bootstrap.h"

#include "base/run_events.h"
#include "bootstrap/attempts.h"
#include "bootstrap/data_directory.h"
#include "bootstrap/run_alone.h"
#include "bootstrap/runtime_swap.h"
#include "jre/extraction.h"
#include "jre/platform_kind.h"
#include "jre/release_query.h"
#include "jre/runtime_archive.h"
#include "jre/system_java.h"
#include "launcher/launcher.h"
#include "net/http.h"
#include "net/proxy_route.h"

namespace quorl {
namespace {

// The real steps, bound to the values prepared for this run.
class RunSteps final : public ProvisioningSteps {
public:
    RunSteps(ProvisioningPaths paths, ReleaseQueryInputs release, LauncherRequest launcher_request,
             ProgressReporter& progress)
        : paths_(std::move(paths)), release_(std::move(release)), upgrade_release_(release_),
          launcher_request_(std::move(launcher_request)), progress_(progress) {
        // The player can do without an upgrade until the next run; not so without the game.
        upgrade_release_.patience = Patience::brief;
        upgrade_release_.budget = std::make_shared<TimeBudget>(deferrable_work_budget);
    }

    const ProvisioningPaths& paths() const { return paths_; }

    Result<void> check_extracted_jre() override {
        downloaded_.reset();
        return quorl::check_extracted_jre(paths_.runtime_archive, paths_.runtime_folder,
                                          paths_.set_aside_folder, paths_.jre_version, progress_);
    }
    Result<void> check_download_archive() override {
        return check_archive(paths_.runtime_archive, paths_.runtime_folder, release_);
    }
    Result<void> download_jre() override {
        return fetch_archive(paths_.runtime_archive, release_);
    }
    Result<void> download_launcher() override {
        return quorl::download_launcher(launcher_request_, paths_.launcher, progress_);
    }
    Result<LauncherVerdict> verify_launcher() override {
        return quorl::verify_launcher(paths_.launcher);
    }
    LauncherVerdict judge_launcher() override { return quorl::judge_launcher(paths_.launcher); }
    Result<void> run_launcher() override {
        // The launcher takes over the window: no status of ours stays in it.
        progress_.finish();
        return quorl::run_launcher(paths_.runtime_folder, paths_.launcher);
    }
    bool runtime_java_starts() override { return runtime_java_answers(paths_.runtime_folder); }
    Result<void> check_extracted_new_jre() override {
        downloaded_.reset();
        return quorl::check_extracted_new_jre(paths_.new_runtime_archive,
                                              paths_.new_runtime_folder,
                                              paths_.set_aside_folder, paths_.jre_version,
                                              progress_);
    }
    Result<void> check_download_new_archive(Urgency urgency) override {
        return check_archive(paths_.new_runtime_archive, paths_.new_runtime_folder,
                             release_for(urgency));
    }
    Result<void> download_new_jre(Urgency urgency) override {
        return fetch_archive(paths_.new_runtime_archive, release_for(urgency));
    }
    Result<void> swap_in_new_jre() override { return swap_in_new_runtime(paths_); }
    void replacement_postponed(Replacement replacement, std::string_view reason) override {
        const bool repair = replacement == Replacement::repair;
        report_event(repair ? "repair" : "upgrade", "postponed: " + std::string(reason));
        report_kept_bytes(repair ? "repair to " : "upgrade to ");
        progress_.show_message((repair ? "Java repair postponed (" : "Java update postponed (") +
                               std::string(reason) + "); starting with the installed one");
    }

private:
    ProvisioningPaths paths_;
    ReleaseQueryInputs release_;
    ReleaseQueryInputs upgrade_release_;
    LauncherRequest launcher_request_;
    ProgressReporter& progress_;
    // The digests of the archive that this run downloaded last, while nothing else has touched
    // it: the data directory's lock keeps other copies out from the download to the check.
    struct DownloadedArchive {
        Path archive;
        ArchiveDigests digests;
    };
    std::optional<DownloadedArchive> downloaded_;

    // A runtime that can start the launcher waits for its replacement as an upgrade does;
    // one without its java needs it as a first run does.
    const ReleaseQueryInputs& release_for(Urgency urgency) const {
        return urgency == Urgency::can_wait ? upgrade_release_ : release_;
    }

    // The first run's steps and an upgrade's, on their own archive and runtime folder.
    Result<void> check_archive(const Path& archive, const Path& runtime_folder,
                               const ReleaseQueryInputs& release) {
        return quorl::check_download_archive(archive, release, runtime_folder, progress_,
                                             take_digests_of(archive));
    }
    Result<void> fetch_archive(const Path& archive, const ReleaseQueryInputs& release) {
        downloaded_.reset();
        std::optional<ArchiveDigests> digests =
            TRY(quorl::download_jre(archive, release, progress_));
        if (digests)
            downloaded_ = DownloadedArchive{archive, std::move(*digests)};
        return {};
    }

    // How far the new runtime's download got, for the next run to go on from.
    void report_kept_bytes(std::string_view what) const {
        const std::optional<KeptDownload> kept = kept_download(paths_.new_runtime_archive);
        if (!kept)
            return;
        constexpr std::uint64_t mebibyte = 1 << 20;
        report_event("jre", std::string(what) + paths_.jre_version + ": " +
                                std::to_string(kept->on_disk / mebibyte) + " of " +
                                std::to_string(kept->length / mebibyte) +
                                " MiB, continues next run");
    }

    // Good for one check of that archive, which extracts it or deletes it.
    std::optional<ArchiveDigests> take_digests_of(const Path& archive) {
        std::optional<DownloadedArchive> taken = std::exchange(downloaded_, std::nullopt);
        if (!taken || taken->archive != archive)
            return std::nullopt;
        return std::move(taken->digests);
    }
};

void report_turn(const Result<DataDirectoryTurn>& turn,
                 std::optional<std::chrono::steady_clock::time_point> wait_began) {
    if (wait_began)
        report_event("lock", "waited " +
                                 duration_text(std::chrono::steady_clock::now() - *wait_began) +
                                 " for the other copy");
    if (turn && turn->lock)
        report_event("lock", "launcher.lock held");
    else if (turn)
        report_event("lock", "no lock to be had (" + failure_chain_text(*turn->no_lock) +
                                 "): the run may only start what lies ready");
    else
        report_event("lock", "no lock to be had");
}

} // namespace

Result<void> run_bootstrap(const Config& config, std::string_view release_api,
                           ProgressReporter& progress, RunLog& log) {
    use_system_proxy(config.use_system_proxy);
    Path data_directory = TRY(find_data_directory(config.project_name));
    log.open(data_directory, config, progress.interactive());
    LauncherRequest launcher_request{config.launcher_url, config.user_agent, std::nullopt};
    if (config.launcher_signing_key)
        launcher_request.signing =
            LauncherSigning{*config.launcher_signing_key, *config.launcher_signature_url};
    Path launcher = launcher_path(data_directory);
    std::optional<PlatformKind> platform_kind = determine_platform_kind();
    // The pin goes with the configured version, which both the first run's and an upgrade's
    // archive are.
    ReleaseQueryInputs release{std::string(release_api), config.jre_version, platform_kind,
                               Patience::full, config.jre_sha256};
    Path runtime_archive = runtime_archive_path(data_directory);
    Path own_runtime = own_runtime_folder(data_directory);
    // Before the lock: a slow system Java holds up this copy alone, never the others.
    Path runtime_folder = select_runtime_folder(config.check_jre, own_runtime);
    bool runtime_folder_is_own = runtime_folder == own_runtime;
    report_event("jre", "runtime folder " +
                            path_to_utf8(runtime_folder).value_or("(not Unicode)") +
                            (runtime_folder_is_own ? " (own)" : " (system java)"));

    ProvisioningPaths paths{runtime_archive, runtime_folder, launcher, runtime_folder_is_own,
                            config.jre_version, new_runtime_archive_path(data_directory),
                            new_runtime_folder(data_directory), old_runtime_folder(data_directory),
                            set_aside_runtimes_folder(data_directory),
                            runtime_repair_record_path(data_directory)};
    RunSteps steps(std::move(paths), std::move(release), std::move(launcher_request), progress);

    std::optional<std::chrono::steady_clock::time_point> wait_began;
    // The lock stays inside `turn` until this function returns: the launcher started, or the
    // failure on its way to the report, whose endless wait must not block the next copy.
    Result<DataDirectoryTurn> turn = hold_data_directory(data_directory, [&] {
        wait_began = std::chrono::steady_clock::now();
        report_event("lock", "another copy holds launcher.lock, waiting");
        progress.show_waiting_for_other_copy();
    });
    report_turn(turn, wait_began);
    if (!turn)
        return std::unexpected(std::move(turn).error());
    log.take_turn(turn->lock != nullptr);
    if (!turn->lock)
        return run_attempt_without_lock(steps.paths(), steps, std::move(*turn->no_lock));
    return run_attempts(steps.paths(), steps);
}

} // namespace quorl
