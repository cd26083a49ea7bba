#include "bootstrap/attempts.h"

#include "base/run_events.h"
#include "bootstrap/runtime_swap.h"
#include "jre/runtime_health.h"
#include "jre/runtime_record.h"

namespace quorl {
namespace {

enum class AttemptEnd { launcher_started, go_on };

Result<AttemptEnd> start_launcher(ProvisioningSteps& steps) {
    TRY(steps.run_launcher());
    return AttemptEnd::launcher_started;
}

Result<AttemptEnd> go_on_after(Result<void> step) {
    TRY(std::move(step));
    return AttemptEnd::go_on;
}

Result<AttemptEnd> run_attempt(AttemptCase attempt_case, ProvisioningSteps& steps) {
    switch (attempt_case) {
    case AttemptCase::check_extracted_jre:
        return go_on_after(steps.check_extracted_jre());
    case AttemptCase::check_download_archive:
        return go_on_after(steps.check_download_archive());
    case AttemptCase::download_jre:
        return go_on_after(steps.download_jre());
    case AttemptCase::remove_damaged_jre:
        return go_on_after(steps.remove_damaged_jre());
    case AttemptCase::download_launcher:
        // A fresh download passed its checks before it took its name.
        TRY(steps.download_launcher());
        return start_launcher(steps);
    case AttemptCase::verify_launcher:
        if (TRY(steps.verify_launcher()) == LauncherVerdict::rejected)
            return AttemptEnd::go_on;
        return start_launcher(steps);
    case AttemptCase::check_extracted_new_jre:
        return go_on_after(steps.check_extracted_new_jre());
    case AttemptCase::check_download_new_archive:
        return go_on_after(steps.check_download_new_archive());
    case AttemptCase::download_new_jre:
        return go_on_after(steps.download_new_jre());
    case AttemptCase::swap_in_new_jre:
        return go_on_after(steps.swap_in_new_jre());
    }
    return AttemptEnd::go_on;
}

// Clears what a run stopped part-way left (a record's temporary, a swap between its renames,
// an upgrade's leftovers), then gives the state that leaves.
DiskState repaired_disk_state(const ProvisioningPaths& paths) {
    if (paths.runtime_folder_is_own) {
        remove_record_leftover(paths.runtime_folder);
        remove_record_leftover(paths.new_runtime_folder);
    }
    const DiskState state = read_disk_state(paths);
    if (remove_upgrade_leftovers(paths, state))
        return read_disk_state(paths);
    const SwapRepair repair = swap_repair_for(state);
    if (repair == SwapRepair::none)
        return state;
    repair_interrupted_swap(paths, repair);
    return read_disk_state(paths);
}

std::string_view case_name(AttemptCase attempt_case) {
    switch (attempt_case) {
    case AttemptCase::check_extracted_jre:
        return "check_extracted_jre";
    case AttemptCase::check_download_archive:
        return "check_download_archive";
    case AttemptCase::download_jre:
        return "download_jre";
    case AttemptCase::remove_damaged_jre:
        return "remove_damaged_jre";
    case AttemptCase::download_launcher:
        return "download_launcher";
    case AttemptCase::verify_launcher:
        return "verify_launcher";
    case AttemptCase::check_extracted_new_jre:
        return "check_extracted_new_jre";
    case AttemptCase::check_download_new_archive:
        return "check_download_new_archive";
    case AttemptCase::download_new_jre:
        return "download_new_jre";
    case AttemptCase::swap_in_new_jre:
        return "swap_in_new_jre";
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
                                (state.runtime_outdated ? " of another version" : "") +
                                (state.runtime_damaged ? ", damaged" : "") +
                                ", launcher jar: " + kind_text(paths.launcher, state.launcher) +
                                " -> " + std::string(case_name(attempt_case)));
}

} // namespace

bool is_upgrade_step(AttemptCase attempt_case) {
    switch (attempt_case) {
    case AttemptCase::check_extracted_new_jre:
    case AttemptCase::check_download_new_archive:
    case AttemptCase::download_new_jre:
    case AttemptCase::swap_in_new_jre:
        return true;
    default:
        return false;
    }
}

AttemptCase select_attempt_case(const DiskState& state, bool upgrading, bool healing) {
    if (state.archive_exists)
        return state.runtime_folder == FileKind::absent ? AttemptCase::check_download_archive
                                                        : AttemptCase::check_extracted_jre;
    if (state.runtime_folder != FileKind::folder)
        return AttemptCase::download_jre;
    // Fetched again, a damaged runtime comes in the configured version: no upgrade needed.
    if (healing && state.runtime_damaged)
        return AttemptCase::remove_damaged_jre;
    if (upgrading && state.runtime_outdated) {
        if (state.new_archive_exists)
            return state.new_runtime_folder == FileKind::absent
                       ? AttemptCase::check_download_new_archive
                       : AttemptCase::check_extracted_new_jre;
        if (state.new_runtime_folder != FileKind::folder)
            return AttemptCase::download_new_jre;
        return AttemptCase::swap_in_new_jre;
    }
    return state.launcher == FileKind::regular ? AttemptCase::verify_launcher
                                               : AttemptCase::download_launcher;
}

DiskState read_disk_state(const ProvisioningPaths& paths) {
    DiskState state{
        .archive_exists = paths.runtime_folder_is_own &&
                          file_kind(paths.runtime_archive) != FileKind::absent,
        .runtime_folder = file_kind(paths.runtime_folder),
        .launcher = file_kind(paths.launcher),
    };
    if (!paths.runtime_folder_is_own)
        return state;
    const bool runtime_ready = state.runtime_folder == FileKind::folder && !state.archive_exists;
    state.runtime_outdated =
        runtime_ready && !runtime_folder_holds(paths.runtime_folder, paths.jre_version);
    state.runtime_damaged = runtime_ready && runtime_folder_damaged(paths.runtime_folder);
    state.new_archive_exists = file_kind(paths.new_runtime_archive) != FileKind::absent;
    state.new_runtime_folder = file_kind(paths.new_runtime_folder);
    state.new_runtime_recorded = state.new_runtime_folder == FileKind::folder &&
                                 runtime_folder_recorded_as(paths.new_runtime_folder,
                                                            paths.jre_version);
    state.old_runtime_folder = file_kind(paths.old_runtime_folder);
    return state;
}

Result<void> run_attempts(const ProvisioningPaths& paths, ProvisioningSteps& steps) {
    bool upgrading = true;
    bool healing = true;
    for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
        const DiskState state = repaired_disk_state(paths);
        AttemptCase attempt_case = select_attempt_case(state, upgrading, healing);
        if (is_upgrade_step(attempt_case) && attempt >= upgrade_attempts) {
            upgrading = false;
            steps.upgrade_postponed("out of tries");
            attempt_case = select_attempt_case(state, upgrading, healing);
        }
        if (attempt_case == AttemptCase::remove_damaged_jre)
            healing = false;
        report_attempt(attempt, paths, state, attempt_case);
        Result<AttemptEnd> end = run_attempt(attempt_case, steps);
        if (!end && is_upgrade_step(attempt_case)) {
            // Whatever it fetched stays for the next run to go on from.
            upgrading = false;
            report_event("upgrade", "step failed: " + failure_chain_text(end.error()));
            steps.upgrade_postponed(failure_text(end.error()));
            continue;
        }
        if (TRY(std::move(end)) == AttemptEnd::launcher_started)
            return {};
    }
    return fail_with("Can't start launcher");
}

Result<void> run_attempt_without_lock(const ProvisioningPaths& paths, ProvisioningSteps& steps,
                                      Error no_lock) {
    const DiskState state = read_disk_state(paths);
    const AttemptCase attempt_case = select_attempt_case(state);
    report_attempt(0, paths, state, attempt_case);
    if (swap_repair_for(state) != SwapRepair::none ||
        attempt_case != AttemptCase::verify_launcher) {
        report_event("attempt", "this would write in the data directory, which no lock guards");
        return std::unexpected(std::move(no_lock));
    }
    if (steps.judge_launcher() == LauncherVerdict::rejected)
        return std::unexpected(std::move(no_lock));
    return steps.run_launcher();
}

} // namespace quorl
