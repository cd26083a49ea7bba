#include "bootstrap/attempts.h"

namespace quorl {
namespace {

enum class AttemptEnd { launcher_started, go_on };

Result<AttemptEnd> start_launcher(ProvisioningSteps& steps) {
    TRY(steps.run_launcher());
    return AttemptEnd::launcher_started;
}

Result<AttemptEnd> run_attempt(AttemptCase attempt_case, ProvisioningSteps& steps) {
    switch (attempt_case) {
    case AttemptCase::check_extracted_jre:
        TRY(steps.check_extracted_jre());
        return AttemptEnd::go_on;
    case AttemptCase::check_download_archive:
        TRY(steps.check_download_archive());
        return AttemptEnd::go_on;
    case AttemptCase::download_jre:
        TRY(steps.download_jre());
        return AttemptEnd::go_on;
    case AttemptCase::download_launcher:
        // A fresh download is started as it is; its size is judged next run.
        TRY(steps.download_launcher());
        return start_launcher(steps);
    case AttemptCase::verify_launcher:
        if (TRY(steps.verify_launcher()) == LauncherVerdict::rejected)
            return AttemptEnd::go_on;
        return start_launcher(steps);
    }
    return AttemptEnd::go_on;
}

} // namespace

AttemptCase select_attempt_case(const DiskState& state) {
    if (state.archive_exists)
        return state.runtime_folder == FileKind::absent ? AttemptCase::check_download_archive
                                                        : AttemptCase::check_extracted_jre;
    if (state.runtime_folder != FileKind::folder)
        return AttemptCase::download_jre;
    return state.launcher == FileKind::regular ? AttemptCase::verify_launcher
                                               : AttemptCase::download_launcher;
}

DiskState read_disk_state(const ProvisioningPaths& paths) {
    return {
        .archive_exists = paths.runtime_folder_is_own &&
                          file_kind(paths.runtime_archive) != FileKind::absent,
        .runtime_folder = file_kind(paths.runtime_folder),
        .launcher = file_kind(paths.launcher),
    };
}

Result<void> run_attempts(const ProvisioningPaths& paths, ProvisioningSteps& steps) {
    for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
        AttemptCase attempt_case = select_attempt_case(read_disk_state(paths));
        if (TRY(run_attempt(attempt_case, steps)) == AttemptEnd::launcher_started)
            return {};
    }
    return fail_with("Can't start launcher");
}

} // namespace quorl
