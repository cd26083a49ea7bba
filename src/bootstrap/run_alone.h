#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "platform/file_lock.h"
#include "platform/path.h"

namespace quorl {

// The run's turn in the data directory: the lock, or why none can be had.
struct DataDirectoryTurn {
    // Held until destroyed; null when no lock can be had.
    std::unique_ptr<FileLock> lock;
    // "Can't lock data directory" over its cause, when there is no lock.
    std::optional<Error> no_lock;
};

// Lets one run at a time work in the data directory: copies started together would
// otherwise write the same files and judge each other's unfinished work. Waits while
// another copy holds it, then the run chooses its steps from what that copy left. The
// data directory is created for the lock file. When the lock can't be had for a lasting
// reason (no folder for it, a lock file that can't be opened, a system that refuses the
// lock, as a read-only folder or some network file systems do), the turn comes without it:
// such a run may only use what lies ready, since writing it could share its staging files
// with another copy. Fails with "Can't lock data directory" when the system refuses the
// lock while another copy, at work, holds it. Destroying the lock lets the next copy go on.
// `before_waiting` runs once, only when another copy holds it.
[[nodiscard]] Result<DataDirectoryTurn>
hold_data_directory(const Path& data_directory, const std::function<void()>& before_waiting);

enum class TurnTaken {
    held,       // the lock is ours
    unavailable // the system refuses it for good; nobody holds it
};

// Takes an open lock: at once when nobody holds it, else, after `before_waiting`, once its
// holder lets go. Fails when the system refuses it while waiting for its holder.
[[nodiscard]] Result<TurnTaken> take_turn(FileLock& lock,
                                          const std::function<void()>& before_waiting);

} // namespace quorl
