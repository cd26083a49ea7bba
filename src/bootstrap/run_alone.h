#pragma once

#include <functional>
#include <memory>

#include "base/error.h"
#include "platform/file_lock.h"
#include "platform/path.h"

namespace quorl {

// Lets one run at a time work in the data directory: copies started together would
// otherwise write the same files and judge each other's unfinished work. Waits while
// another copy holds it, then the run chooses its steps from what that copy left. The
// data directory is created for the lock file. When the lock can't be had (no folder for
// it, a lock file that can't be opened, a system that refuses the lock) it fails with
// "Can't lock data directory": an unlocked run could share its staging files with another
// copy. Destroying the holder lets the next copy go on. `before_waiting` runs once, only
// when another copy holds it.
[[nodiscard]] Result<std::unique_ptr<FileLock>>
hold_data_directory(const Path& data_directory, const std::function<void()>& before_waiting);

// Takes an open lock: at once when nobody holds it, else, after `before_waiting`, once its
// holder lets go.
[[nodiscard]] Result<void> take_turn(FileLock& lock, const std::function<void()>& before_waiting);

} // namespace quorl
