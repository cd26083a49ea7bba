#pragma once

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
};

struct DiskState {
    bool archive_exists;
    FileKind runtime_folder;
    FileKind launcher;
};

[[nodiscard]] AttemptCase select_attempt_case(const DiskState& state);

struct ProvisioningPaths {
    Path runtime_archive;
    Path runtime_folder;
    Path launcher;
    // False when the runtime folder is an accepted system Java's home: such a
    // folder is never checked, emptied or extracted into, so an archive left
    // in the data directory is no concern of this run.
    bool runtime_folder_is_own;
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
    [[nodiscard]] virtual Result<void> run_launcher() = 0;
};

inline constexpr unsigned max_attempts = 6;

// Runs attempts until the launcher has been started (success) or a step
// fails; "Can't start launcher" when a seventh attempt would begin.
[[nodiscard]] Result<void> run_attempts(const ProvisioningPaths& paths, ProvisioningSteps& steps);

} // namespace quorl
