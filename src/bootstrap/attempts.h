#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "launcher/launcher.h"
#include "platform/files.h"
#include "platform/path.h"

namespace quorl {

// What an attempt does, chosen from the data directory alone, so that a run
// stopped anywhere is picked up by the next from what it left on disk.
enum class AttemptCase {
    check_extracted_jre,    // archive and something at the runtime folder
    check_download_archive, // archive, nothing at the runtime folder
    download_jre,           // no archive, runtime folder not a folder
    download_launcher,      // runtime ready, no launcher jar
    verify_launcher,        // runtime ready, launcher jar present
    // The own runtime is ready but of another version, or damaged: the first three steps
    // again, on the new runtime beside it, then the two swap.
    check_extracted_new_jre,
    check_download_new_archive,
    download_new_jre,
    swap_in_new_jre,
};

// The steps that make a new runtime beside the own one: an upgrade's and a repair's.
[[nodiscard]] bool is_replacement_step(AttemptCase attempt_case);

// Whether the player can do without the new runtime this run: a runtime that can start the
// launcher can wait for it (a brief try, then the next run); one without its java can't.
enum class Urgency { can_wait, needed };

// Why a new runtime is made beside the own one.
enum class Replacement { upgrade, repair };

struct DiskState {
    bool archive_exists;
    FileKind runtime_folder;
    FileKind launcher;
    // Only ever set for the own runtime folder: a system Java is taken as it is.
    bool runtime_outdated = false;
    // The files of its manifest lost, resized or replaced (runtime_damaged_files).
    std::vector<std::string> damaged_files = {};
    // Only looked at for a damaged runtime: whether it can still start the launcher, its java
    // there and, asked, starting (ProvisioningSteps::runtime_java_starts).
    bool runtime_has_java = true;
    // The damage is what the last repair fetched, back again (damage_came_back).
    bool damage_came_back = false;
    bool new_archive_exists = false;
    FileKind new_runtime_folder = FileKind::absent;
    // The new runtime's record names the configured version: its extraction finished.
    bool new_runtime_recorded = false;
    FileKind old_runtime_folder = FileKind::absent;
};

[[nodiscard]] bool runtime_damaged(const DiskState& state);

// Whether the own runtime can start the launcher as it is, whatever its version or damage.
[[nodiscard]] bool runtime_can_start(const DiskState& state);

// `replacing` is false once this run has postponed an upgrade or a repair: a runtime that can
// start the launcher is then used as it is. `healing` is false once this run has swapped in a
// repaired runtime: one still judged damaged is then used as it is, so that no run fetches it
// twice. Damage that came back after its repair is not fetched again while java is there.
[[nodiscard]] AttemptCase select_attempt_case(const DiskState& state, bool replacing = true,
                                              bool healing = true);

struct ProvisioningPaths {
    Path runtime_archive;
    Path runtime_folder;
    Path launcher;
    // False when the runtime folder is an accepted system Java's home: such a
    // folder is never checked, emptied, extracted into or upgraded, so an archive
    // left in the data directory is no concern of this run.
    bool runtime_folder_is_own;
    // The version the own runtime folder should hold.
    std::string jre_version = {};
    // A runtime of that version is made ready beside an outdated one, which steps aside
    // to the old folder while the two swap.
    Path new_runtime_archive = {};
    Path new_runtime_folder = {};
    Path old_runtime_folder = {};
    // Where runtime folders are moved, whole, to be deleted (remove_runtime_folder).
    Path set_aside_folder = {};
    // What the last repair of the own runtime was for (RepairRecord).
    Path repair_record = {};
};

[[nodiscard]] DiskState read_disk_state(const ProvisioningPaths& paths);

// The steps an attempt can run; each prints its own progress line and adds
// its own context text to a failure.
class ProvisioningSteps {
public:
    virtual ~ProvisioningSteps() = default;
    [[nodiscard]] virtual Result<void> check_extracted_jre() = 0;
    // Extracts the archive too when its digest matches.
    [[nodiscard]] virtual Result<void> check_download_archive() = 0;
    [[nodiscard]] virtual Result<void> download_jre() = 0;
    [[nodiscard]] virtual Result<void> download_launcher() = 0;
    [[nodiscard]] virtual Result<LauncherVerdict> verify_launcher() = 0;
    // The same check, for a run that may not write: a rejected jar stays.
    [[nodiscard]] virtual LauncherVerdict judge_launcher() = 0;
    [[nodiscard]] virtual Result<void> run_launcher() = 0;
    // Whether the own runtime's java starts, asked of the java itself: only ever for a damaged
    // runtime that still holds its java, since a file there says nothing of the rest it needs.
    [[nodiscard]] virtual bool runtime_java_starts() = 0;
    // The first three again, on the new runtime's archive and folder; those that ask the
    // network are as patient as `urgency` asks.
    [[nodiscard]] virtual Result<void> check_extracted_new_jre() = 0;
    [[nodiscard]] virtual Result<void> check_download_new_archive(Urgency urgency) = 0;
    [[nodiscard]] virtual Result<void> download_new_jre(Urgency urgency) = 0;
    // Puts the complete new runtime in the place of the own runtime folder.
    [[nodiscard]] virtual Result<void> swap_in_new_jre() = 0;
    // This run goes on with the outdated or damaged runtime; `reason` says why.
    virtual void replacement_postponed(Replacement replacement, std::string_view reason) = 0;
};

inline constexpr unsigned max_attempts = 6;
// Upgrade steps run only in the first attempts, so that two remain for the launcher (a
// rejected jar fetched again) with whichever runtime is in place. A whole upgrade takes at
// most four: the check of an unfinished extraction, download, check and extraction, swap.
inline constexpr unsigned upgrade_attempts = max_attempts - 2;

// Runs attempts until the launcher has been started (success) or a step
// fails; "Can't start launcher" when a seventh attempt would begin. A failed
// upgrade or repair step ends no run while the runtime in place can start the launcher: it
// serves until the next run.
[[nodiscard]] Result<void> run_attempts(const ProvisioningPaths& paths, ProvisioningSteps& steps);

// The attempt of a run that has no lock on the data directory, and so writes nothing in it:
// when the disk holds what the launcher needs (a runtime that can start it, outdated or
// damaged as it may be, and a jar), the jar is checked and started; anything else the disk
// asks for (a download, a repair of a runtime without java, deleting a rejected jar) ends the
// run with `no_lock` before it writes.
[[nodiscard]] Result<void> run_attempt_without_lock(const ProvisioningPaths& paths,
                                                    ProvisioningSteps& steps, Error no_lock);

} // namespace quorl
