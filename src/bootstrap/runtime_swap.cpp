#include "bootstrap/runtime_swap.h"

#include "base/run_events.h"
#include "jre/runtime_record.h"
#include "jre/runtime_removal.h"
#include "jre/settings_carry.h"
#include "net/staging_files.h"

namespace quorl {
namespace {

// Each rename is on disk before the next one, so a power cut can't reorder them.
Result<void> rename_on_disk(const Path& from, const Path& to) {
    TRY(rename_folder(from, to));
    return flush_folder_entries(to.parent_path());
}

} // namespace

SwapRepair swap_repair_for(const DiskState& state) {
    // An archive beside the runtime folder belongs to the first run's steps, which fill
    // that folder from it; nothing may be moved in under it.
    if (state.archive_exists)
        return SwapRepair::none;
    const bool new_complete = state.new_runtime_folder == FileKind::folder &&
                              !state.new_archive_exists && state.new_runtime_recorded;
    const bool old_aside = state.old_runtime_folder == FileKind::folder;
    if (state.runtime_folder == FileKind::folder)
        return old_aside ? SwapRepair::remove_old : SwapRepair::none;
    if (state.runtime_folder != FileKind::absent)
        return SwapRepair::none;
    if (old_aside)
        return new_complete ? SwapRepair::finish_swap : SwapRepair::put_old_back;
    return new_complete ? SwapRepair::move_new_into_place : SwapRepair::none;
}

Result<void> repair_interrupted_swap(const ProvisioningPaths& paths, SwapRepair repair) {
    if (repair != SwapRepair::none)
        report_event("upgrade", "finishing an interrupted swap of runtime folders");
    switch (repair) {
    case SwapRepair::none:
        return {};
    case SwapRepair::finish_swap:
        if (rename_on_disk(paths.new_runtime_folder, paths.runtime_folder)) {
            (void)remove_runtime_folder(paths.old_runtime_folder, paths.set_aside_folder);
            return {};
        }
        // The new one refused to move (a program holds a file of it): the old one, complete
        // too, serves meanwhile, and the swap is made again beside it.
        report_event("upgrade", "the new runtime can't be moved into place; the old one goes back");
        return rename_on_disk(paths.old_runtime_folder, paths.runtime_folder);
    case SwapRepair::put_old_back:
        return rename_on_disk(paths.old_runtime_folder, paths.runtime_folder);
    case SwapRepair::move_new_into_place:
        return rename_on_disk(paths.new_runtime_folder, paths.runtime_folder);
    case SwapRepair::remove_old:
        (void)remove_runtime_folder(paths.old_runtime_folder, paths.set_aside_folder);
        return {};
    }
    return {};
}

bool remove_upgrade_leftovers(const ProvisioningPaths& paths, const DiskState& state) {
    if (!paths.runtime_folder_is_own || state.archive_exists ||
        state.runtime_folder != FileKind::folder || state.runtime_outdated ||
        runtime_damaged(state) || state.old_runtime_folder != FileKind::absent)
        return false;
    (void)StagingFiles(paths.new_runtime_archive).discard();
    const bool left = state.new_archive_exists || state.new_runtime_folder != FileKind::absent;
    if (!left)
        return false;
    report_event("upgrade", "removing what an upgrade to the installed version left");
    if (state.new_archive_exists)
        (void)delete_file(paths.new_runtime_archive);
    if (state.new_runtime_folder == FileKind::folder)
        (void)remove_runtime_folder(paths.new_runtime_folder, paths.set_aside_folder);
    else if (state.new_runtime_folder != FileKind::absent)
        (void)delete_file(paths.new_runtime_folder);
    return true;
}

Result<void> swap_in_new_runtime(const ProvisioningPaths& paths) {
    // Left unfinished (its archive since deleted by a cleaner, say), or by a build that asked
    // for another version, it is no use to this one: it goes, and the next attempt fetches the
    // version asked for, going on from a download kept beside it.
    if (!runtime_folder_recorded_as(paths.new_runtime_folder, paths.jre_version)) {
        report_event("upgrade", "removing a new runtime without the record of this version");
        return with_context(remove_runtime_folder(paths.new_runtime_folder, paths.set_aside_folder),
                            "Can't replace jre");
    }
    TRY(with_context(carry_changed_settings(paths.runtime_folder, paths.new_runtime_folder,
                                            paths.jre_version),
                     "Can't replace jre"));
    TRY(with_context(rename_on_disk(paths.runtime_folder, paths.old_runtime_folder),
                     "Can't replace jre"));
    if (Result<void> moved = rename_on_disk(paths.new_runtime_folder, paths.runtime_folder);
        !moved) {
        // Should this be refused too, the next attempt's repair puts it back.
        (void)rename_on_disk(paths.old_runtime_folder, paths.runtime_folder);
        return with_context(std::move(moved), "Can't replace jre");
    }
    report_event("upgrade", "new runtime swapped in");
    // Should this be refused (a launcher still runs from it), a later attempt's repair
    // removes it.
    (void)remove_runtime_folder(paths.old_runtime_folder, paths.set_aside_folder);
    return {};
}

} // namespace quorl
