/*
 * Drives a run from what lies on disk to a started launcher, in a bounded series of attempts. Each
 * attempt clears leftovers, reads the disk into a DiskState, picks one AttemptCase from it and
 * runs the matching step. Steps hand nothing to each other directly: what one leaves on disk
 * decides the next choice. Beside the disk, a run remembers whether it may still replace or heal
 * the runtime and what a damaged java answered. A run without the lock makes a single attempt,
 * which reads the same state but goes no further than checking and starting a launcher already
 * there.
 */
#include "bootstrap/attempts.h"

#include <optional>

#include "base/run_events.h"
#include "bootstrap/runtime_swap.h"
#include "jre/repair_record.h"
#include "jre/runtime_health.h"
#include "jre/runtime_manifest.h"
#include "jre/runtime_record.h"
#include "jre/runtime_removal.h"

namespace quorl {
namespace {

// The two ways a step can succeed: the run is over, or the disk has to be read again for the next
// choice. Failures travel in the Result around it.
enum class AttemptEnd { launcher_started, go_on };

Result<AttemptEnd> start_launcher(ProvisioningSteps& steps) {
    TRY(steps.run_launcher());
    return AttemptEnd::launcher_started;
}

// The step has already run when this is called, as its result is the argument; a success becomes
// go_on and a failure passes through unchanged.
Result<AttemptEnd> go_on_after(Result<void> step) {
    TRY(std::move(step));
    return AttemptEnd::go_on;
}

Result<AttemptEnd> run_attempt(AttemptCase attempt_case, ProvisioningSteps& steps,
                               Urgency urgency) {
    switch (attempt_case) {
    case AttemptCase::check_extracted_jre:
        return go_on_after(steps.check_extracted_jre());
    case AttemptCase::check_download_archive:
        return go_on_after(steps.check_download_archive());
    case AttemptCase::download_jre:
        return go_on_after(steps.download_jre());
    case AttemptCase::download_launcher:
        // A fresh download passed its checks before it took its name.
        TRY(steps.download_launcher());
        return start_launcher(steps);
    case AttemptCase::verify_launcher:
        // A rejected jar is a verdict, not a failure: the attempt ends with go_on and the next one
        // chooses by what is then on disk, so a jar that is gone leads to download_launcher.
        if (TRY(steps.verify_launcher()) == LauncherVerdict::rejected)
            return AttemptEnd::go_on;
        return start_launcher(steps);
    case AttemptCase::check_extracted_new_jre:
        return go_on_after(steps.check_extracted_new_jre());
    case AttemptCase::check_download_new_archive:
        return go_on_after(steps.check_download_new_archive(urgency));
    case AttemptCase::download_new_jre:
        return go_on_after(steps.download_new_jre(urgency));
    case AttemptCase::swap_in_new_jre:
        return go_on_after(steps.swap_in_new_jre());
    }
    return AttemptEnd::go_on;
}

// Clears what a run stopped part-way left (a record's temporary, a swap between its renames,
// an upgrade's leftovers), then gives the state that leaves. A complete runtime beside an
// absent runtime folder is put back, never fetched again: one that the system won't let move
// ends the run with "Can't replace jre", and the next run tries again.
Result<DiskState> repaired_disk_state(const ProvisioningPaths& paths) {
    // A system Java's home must not be written in, so records are cleaned up for the own folder
    // alone.
    if (paths.runtime_folder_is_own) {
        remove_record_leftover(paths.runtime_folder);
        remove_record_leftover(paths.new_runtime_folder);
    }
    const DiskState state = read_disk_state(paths);
    // Removing leftovers makes the state just read stale, hence the second reading. That path
    // returns without looking for a swap to repair.
    if (remove_upgrade_leftovers(paths, state))
        return read_disk_state(paths);
    const SwapRepair repair = swap_repair_for(state);
    if (repair == SwapRepair::none)
        return state;
    // The result is held back until the disk has been read again, because the disk decides whether
    // a failure matters: if something stands at the runtime folder after all, the failed repair is
    // dropped and the run goes on.
    Result<void> repaired = repair_interrupted_swap(paths, repair);
    DiskState after = read_disk_state(paths);
    if (after.runtime_folder == FileKind::absent)
        TRY(with_context(std::move(repaired), "Can't replace jre"));
    return after;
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
        // A size that can't be read shows as 0 bytes, so that a log line never fails an attempt.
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
    // Attempts count from 0 in the loop and from 1 in the log. The state holds just a yes or no
    // for the archive, so its kind is looked up here, at the time of the report.
    report_event("attempt", std::to_string(attempt + 1) + " finds archive: " +
                                (state.archive_exists
                                     ? kind_text(paths.runtime_archive,
                                                 file_kind(paths.runtime_archive))
                                     : std::string(paths.runtime_folder_is_own ? "absent"
                                                                               : "not looked at")) +
                                ", runtime folder: " +
                                kind_text(paths.runtime_folder, state.runtime_folder) +
                                (state.runtime_outdated ? " of another version" : "") +
                                (runtime_damaged(state) ? ", damaged" : "") +
                                ", launcher jar: " + kind_text(paths.launcher, state.launcher) +
                                " -> " + std::string(case_name(attempt_case)));
}

// The check at the start of a run after a repair found the runtime whole: the repair held, and
// damage found later is new.
void forget_repair_of_whole_runtime(const ProvisioningPaths& paths, const DiskState& state) {
    // An archive rules this out because read_disk_state doesn't look for damage beside one: the
    // empty damage list would then mean unchecked, not whole.
    if (!paths.runtime_folder_is_own || state.runtime_folder != FileKind::folder ||
        state.archive_exists || runtime_damaged(state) ||
        file_kind(paths.repair_record) == FileKind::absent)
        return;
    report_event("jre", "the last repair held");
    (void)delete_file(paths.repair_record);
}

// Expects the state read before the swap, whose list names the damage that was repaired. A record
// that can't be written is logged and the run goes on; a later run then can't tell from it that
// the damage came back.
void remember_repair(const ProvisioningPaths& paths, const DiskState& state) {
    report_event("jre", "runtime folder repaired");
    if (Result<void> written =
            write_repair_record(paths.repair_record, {paths.jre_version, state.damaged_files});
        !written)
        report_event("jre", "the repair's record not written: " + failure_text(written.error()));
}

// What the java of a damaged runtime answered, which holds while the same damage is found in
// the same folder: no attempt asks it twice.
struct JavaStartAnswer {
    // The damage the answer was given for; a different list makes the answer void.
    std::vector<std::string> damaged_files;
    bool starts;
};

// A whole runtime costs no probe; a damaged one counts as startable only when its java starts.
void ask_damaged_java(DiskState& state, ProvisioningSteps& steps,
                      std::optional<JavaStartAnswer>& last_answer) {
    // Without damage runtime_has_java keeps its default, true; with damage and no java it is
    // already false, and there is nothing to ask.
    if (!runtime_damaged(state) || !state.runtime_has_java)
        return;
    if (!last_answer || last_answer->damaged_files != state.damaged_files)
        last_answer = JavaStartAnswer{state.damaged_files, steps.runtime_java_starts()};
    // Each attempt reads a fresh state that knows just whether java is there, so a remembered
    // answer has to be applied again each time.
    state.runtime_has_java = last_answer->starts;
}

} // namespace

bool runtime_damaged(const DiskState& state) { return !state.damaged_files.empty(); }

// Also true when there is no runtime folder, since nothing is listed as damaged then. That does no
// harm in this file: the answer matters for replacement steps, which are chosen only once the
// folder exists.
bool runtime_can_start(const DiskState& state) {
    return !runtime_damaged(state) || state.runtime_has_java;
}

bool is_replacement_step(AttemptCase attempt_case) {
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

AttemptCase select_attempt_case(const DiskState& state, bool replacing, bool healing) {
    // The archive is asked about first: while it is there, the folder beside it may be a
    // half-finished extraction, and neither its version nor its damage has been judged.
    if (state.archive_exists)
        return state.runtime_folder == FileKind::absent ? AttemptCase::check_download_archive
                                                        : AttemptCase::check_extracted_jre;
    if (state.runtime_folder != FileKind::folder)
        return AttemptCase::download_jre;
    // Fetched again, a damaged runtime comes in the configured version: one replacement serves
    // both. Damage that keeps coming back is not fetched again while the launcher can start.
    const bool repairing = healing && runtime_damaged(state) &&
                           !(state.damage_came_back && state.runtime_has_java);
    // An outdated but whole runtime with replacing false gives true && (false || false), so the
    // launcher is next. A damaged one whose java doesn't start gives true && (false || true) while
    // healing holds, so it is replaced even after a postponement.
    if ((repairing || state.runtime_outdated) && (replacing || !runtime_can_start(state))) {
        if (state.new_archive_exists)
            return state.new_runtime_folder == FileKind::absent
                       ? AttemptCase::check_download_new_archive
                       : AttemptCase::check_extracted_new_jre;
        // Without an archive, a new folder counts as ready to swap in; anything else at that path
        // means downloading afresh.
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
    // Version and damage are judged only for a folder with no archive beside it; otherwise both
    // keep their defaults, not outdated and not damaged.
    const bool runtime_ready = state.runtime_folder == FileKind::folder && !state.archive_exists;
    state.runtime_outdated =
        runtime_ready && !runtime_folder_holds(paths.runtime_folder, paths.jre_version);
    if (runtime_ready)
        state.damaged_files = damaged_runtime_files(paths.runtime_folder);
    // Needs damaged_files filled in above. For an undamaged runtime these lookups are skipped and
    // the defaults stand.
    if (runtime_damaged(state)) {
        state.runtime_has_java = runtime_has_java(paths.runtime_folder);
        state.damage_came_back = damage_came_back(read_repair_record(paths.repair_record),
                                                  state.damaged_files, paths.jre_version);
    }
    state.new_archive_exists = file_kind(paths.new_runtime_archive) != FileKind::absent;
    state.new_runtime_folder = file_kind(paths.new_runtime_folder);
    state.new_runtime_recorded = state.new_runtime_folder == FileKind::folder &&
                                 runtime_folder_recorded_as(paths.new_runtime_folder,
                                                            paths.jre_version);
    state.old_runtime_folder = file_kind(paths.old_runtime_folder);
    return state;
}

Result<void> run_attempts(const ProvisioningPaths& paths, ProvisioningSteps& steps) {
    if (paths.runtime_folder_is_own)
        remove_set_aside_runtimes(paths.set_aside_folder);
    // These flags belong to the run, not the disk: they only ever go from true to false, and the
    // next run starts with both true again.
    bool replacing = true;
    bool healing = true;
    bool came_back_told = false;
    std::optional<JavaStartAnswer> java_answer;
    for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
        DiskState state = TRY(repaired_disk_state(paths));
        // Has to come before the urgency and the choice below, as both depend on runtime_has_java.
        ask_damaged_java(state, steps, java_answer);
        // First attempt only: later in the run the record may be the one remember_repair has just
        // written, and a whole runtime would then erase it at once.
        if (attempt == 0)
            forget_repair_of_whole_runtime(paths, state);
        const Urgency urgency = runtime_can_start(state) ? Urgency::can_wait : Urgency::needed;
        const Replacement replacement =
            runtime_damaged(state) ? Replacement::repair : Replacement::upgrade;
        AttemptCase attempt_case = select_attempt_case(state, replacing, healing);
        // With max_attempts 6, upgrade_attempts is 4: attempts 0 to 3 may replace, and at attempt
        // 4 a replacement that can wait is given up. Choosing again with replacing false then
        // yields a launcher step, leaving attempts 4 and 5 for it. An urgent replacement isn't cut
        // off and may use all six.
        if (is_replacement_step(attempt_case) && attempt >= upgrade_attempts &&
            urgency == Urgency::can_wait) {
            replacing = false;
            steps.replacement_postponed(replacement, "out of tries");
            attempt_case = select_attempt_case(state, replacing, healing);
        }
        if (state.damage_came_back && state.runtime_has_java && !came_back_told) {
            came_back_told = true;
            report_event("jre", "damage of " + damage_report(state.damaged_files) +
                                    " came back after a repair; an antivirus may be removing it");
        }
        report_attempt(attempt, paths, state, attempt_case);
        Result<AttemptEnd> end = run_attempt(attempt_case, steps, urgency);
        // Such a failure costs one attempt, not the run: replacing is now false, so the next
        // attempt turns to the launcher. The same failure with Urgency::needed falls through to
        // the TRY below and ends the run.
        if (!end && is_replacement_step(attempt_case) && urgency == Urgency::can_wait) {
            // Whatever it fetched stays for the next run to go on from.
            replacing = false;
            report_event(replacement == Replacement::repair ? "repair" : "upgrade",
                         "step failed: " + failure_chain_text(end.error()));
            steps.replacement_postponed(replacement, failure_text(end.error()));
            continue;
        }
        if (TRY(std::move(end)) == AttemptEnd::launcher_started)
            return {};
        // The answer was about the folder just swapped out. Kept, it would be taken for the new
        // runtime's if that showed the same damage list.
        if (attempt_case == AttemptCase::swap_in_new_jre)
            java_answer.reset();
        // The state still describes the disk before the swap, which is what is asked here: the old
        // runtime was damaged and the new one had its finished record. After a plain upgrade
        // healing stays true.
        if (attempt_case == AttemptCase::swap_in_new_jre && runtime_damaged(state) &&
            state.new_runtime_recorded) {
            healing = false;
            remember_repair(paths, state);
        }
    }
    return fail_with("Can't start launcher");
}

Result<void> run_attempt_without_lock(const ProvisioningPaths& paths, ProvisioningSteps& steps,
                                      Error no_lock) {
    // Reads the disk without repaired_disk_state, which deletes leftovers and moves folders and so
    // needs the lock.
    DiskState state = read_disk_state(paths);
    std::optional<JavaStartAnswer> java_answer;
    ask_damaged_java(state, steps, java_answer);
    // Nothing is fetched or swapped: a runtime that can start the launcher is taken as it is.
    const AttemptCase attempt_case = select_attempt_case(state, /*replacing=*/false);
    report_attempt(0, paths, state, attempt_case);
    // An interrupted swap ends the run even if a launcher check was chosen, because mending it
    // would write.
    if (swap_repair_for(state) != SwapRepair::none ||
        attempt_case != AttemptCase::verify_launcher) {
        report_event("attempt", "this would write in the data directory, which no lock guards");
        return std::unexpected(std::move(no_lock));
    }
    // Uses judge_launcher, not verify_launcher, so that a rejected jar stays where it is; the
    // caller then gets the lock's own error.
    if (steps.judge_launcher() == LauncherVerdict::rejected)
        return std::unexpected(std::move(no_lock));
    return steps.run_launcher();
}

} // namespace quorl
