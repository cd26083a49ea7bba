#include "bootstrap/attempts.h"

#include "base/run_events.h"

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

std::string_view case_name(AttemptCase attempt_case) {
    switch (attempt_case) {
    case AttemptCase::check_extracted_jre:
        return "check_extracted_jre";
    case AttemptCase::check_download_archive:
        return "check_download_archive";
    case AttemptCase::download_jre:
        return "download_jre";
    case AttemptCase::download_launcher:
        return "download_launcher";
    case AttemptCase::verify_launcher:
        return "verify_launcher";
    }
    return "";
}

std::string kind_text(const Path& path, FileKind kind) {
    switch (kind) {
    case FileKind::absent:
        return "absent";
    case FileKind::regular:
        return "file of " + std::to_string(size_of_file(path).value_or(0)) + " bytes";
    case FileKind::folder:
        return "folder";
    case FileKind::other:
        return "neither file nor folder";
    }
    return "";
}

void report_attempt(unsigned attempt, const ProvisioningPaths& paths, const DiskState& state,
                    AttemptCase attempt_case) {
    report_event("attempt", std::to_string(attempt + 1) + " finds archive: " +
                                (state.archive_exists
                                     ? kind_text(paths.runtime_archive,
                                                 file_kind(paths.runtime_archive))
                                     : std::string(paths.runtime_folder_is_own ? "absent"
                                                                               : "not looked at")) +
                                ", runtime folder: " +
                                kind_text(paths.runtime_folder, state.runtime_folder) +
                                ", launcher jar: " + kind_text(paths.launcher, state.launcher) +
                                " -> " + std::string(case_name(attempt_case)));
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
        const DiskState state = read_disk_state(paths);
        AttemptCase attempt_case = select_attempt_case(state);
        report_attempt(attempt, paths, state, attempt_case);
        if (TRY(run_attempt(attempt_case, steps)) == AttemptEnd::launcher_started)
            return {};
    }
    return fail_with("Can't start launcher");
}

} // namespace quorl
