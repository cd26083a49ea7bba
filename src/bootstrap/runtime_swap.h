#pragma once

#include "base/error.h"
#include "bootstrap/attempts.h"

namespace quorl {

// What a swap of the own runtime folder for the new one, stopped between or after its
// renames, left to finish. The player's runtime stays complete through every one of them:
// a new runtime is complete only with its archive gone and its record naming the configured
// version, and the old folder goes only once a ready one is in its place.
enum class SwapRepair {
    none,
    finish_swap,         // no runtime folder, the old one aside, a complete new one
    put_old_back,        // no runtime folder, the old one aside, no complete new one
    move_new_into_place, // no runtime folder and no old one, a complete new one
    remove_old,          // a ready runtime folder, the old one still aside
};

[[nodiscard]] SwapRepair swap_repair_for(const DiskState& state);

// Carries out the repair; a swap whose new runtime refuses to move puts the old one back
// instead. Fails when no runtime could be moved into the runtime folder's place; the old
// folder's removal, refused, only stays for a later run.
[[nodiscard]] Result<void> repair_interrupted_swap(const ProvisioningPaths& paths,
                                                   SwapRepair repair);

// Once the own runtime holds the configured version, whole, with no swap under way, what an upgrade
// to it left beside it is of no more use: an archive whose deletion a failed call missed, a
// kept download, a new folder. They go, silently (what the system refuses stays for the next
// run); whether the archive or the new folder was there to go.
bool remove_upgrade_leftovers(const ProvisioningPaths& paths, const DiskState& state);

// Carries the player's changed settings into the complete new runtime (carry_changed_settings),
// renames the runtime folder aside, the new one into its place, then removes the old one. Where the
// second rename is refused the old folder goes back. A new folder without the record of the
// configured version (unfinished, or another build's) is removed instead, so that the next attempt
// fetches it again. Fails with "Can't replace jre" (on Windows, while the old runtime's java runs).
[[nodiscard]] Result<void> swap_in_new_runtime(const ProvisioningPaths& paths);

} // namespace quorl
