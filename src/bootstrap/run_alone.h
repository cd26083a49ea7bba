#pragma once

#include <functional>
#include <memory>

#include "platform/file_lock.h"
#include "platform/path.h"

namespace quorl {

// Lets one run at a time work in the data directory: copies started together would
// otherwise write the same files and judge each other's unfinished work. Waits while
// another copy holds it, then the run chooses its steps from what that copy left. The
// data directory is created for the lock file. Null when there is no lock to be had (a
// read-only folder, say): the run goes on unlocked, as a lone run. Destroying the holder
// lets the next copy go on. `before_waiting` runs once, only when another copy holds it.
[[nodiscard]] std::unique_ptr<FileLock>
hold_data_directory(const Path& data_directory, const std::function<void()>& before_waiting);

} // namespace quorl
