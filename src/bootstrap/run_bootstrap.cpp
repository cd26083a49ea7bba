#include "bootstrap/run_bootstrap.h"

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

namespace quorl {
namespace {

// The real steps, bound to the values prepared for this run.
class RunSteps final : public ProvisioningSteps {
public:
    RunSteps(ProvisioningPaths paths, ReleaseQueryInputs release, LauncherRequest launcher_request,
             ProgressReporter& progress)
        : paths_(std::move(paths)), release_(std::move(release)),
          launcher_request_(std::move(launcher_request)), progress_(progress) {}

    const ProvisioningPaths& paths() const { return paths_; }

    Result<void> check_extracted_jre() override {
        return quorl::check_extracted_jre(paths_.runtime_archive, paths_.runtime_folder,
                                          progress_);
    }
    Result<void> check_download_archive() override {
        return quorl::check_download_archive(paths_.runtime_archive, release_,
                                             paths_.runtime_folder, progress_);
    }
    Result<void> download_jre() override {
        return quorl::download_jre(paths_.runtime_archive, release_, progress_);
    }
    Result<void> download_launcher() override {
        return quorl::download_launcher(launcher_request_, paths_.launcher, progress_);
    }
    Result<LauncherVerdict> verify_launcher() override {
        return quorl::verify_launcher(paths_.launcher);
    }
    Result<void> run_launcher() override {
        // The launcher takes over the window: no status of ours stays in it.
        progress_.finish();
        return quorl::run_launcher(paths_.runtime_folder, paths_.launcher);
    }
    Result<void> check_extracted_new_jre() override {
        return quorl::check_extracted_jre(paths_.new_runtime_archive, paths_.new_runtime_folder,
                                          progress_);
    }
    Result<void> check_download_new_archive() override {
        return quorl::check_download_archive(paths_.new_runtime_archive, release_,
                                             paths_.new_runtime_folder, progress_);
    }
    Result<void> download_new_jre() override {
        return quorl::download_jre(paths_.new_runtime_archive, release_, progress_);
    }
    Result<void> swap_in_new_jre() override { return swap_in_new_runtime(paths_); }
    void upgrade_postponed(std::string_view reason) override {
        progress_.show_message("Java update postponed (" + std::string(reason) +
                               "); starting with the installed one");
    }

private:
    ProvisioningPaths paths_;
    ReleaseQueryInputs release_;
    LauncherRequest launcher_request_;
    ProgressReporter& progress_;
};

} // namespace

Result<void> run_bootstrap(const Config& config, std::string_view release_api,
                           ProgressReporter& progress) {
    Path data_directory = TRY(find_data_directory(config.project_name));
    // Held until this function returns: the launcher started, or the failure on its way to
    // the report, whose endless wait must not block the next copy.
    const std::unique_ptr<FileLock> turn = TRY(hold_data_directory(
        data_directory, [&progress] { progress.show_waiting_for_other_copy(); }));
    LauncherRequest launcher_request{config.launcher_url, config.user_agent};
    Path launcher = launcher_path(data_directory);
    std::optional<PlatformKind> platform_kind = determine_platform_kind();
    ReleaseQueryInputs release{std::string(release_api), config.jre_version, platform_kind};
    Path runtime_archive = runtime_archive_path(data_directory);
    Path own_runtime = own_runtime_folder(data_directory);
    Path runtime_folder = select_runtime_folder(config.check_jre, own_runtime);
    bool runtime_folder_is_own = runtime_folder == own_runtime;

    ProvisioningPaths paths{runtime_archive, runtime_folder, launcher, runtime_folder_is_own,
                            config.jre_version, new_runtime_archive_path(data_directory),
                            new_runtime_folder(data_directory), old_runtime_folder(data_directory)};
    RunSteps steps(std::move(paths), std::move(release), std::move(launcher_request), progress);
    return run_attempts(steps.paths(), steps);
}

} // namespace quorl
