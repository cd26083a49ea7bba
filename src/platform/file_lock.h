#pragma once

#include <memory>

#include "platform/path.h"

namespace quorl {

enum class LockTry {
    held,       // ours now
    busy,       // another holder has it
    unavailable // the system refuses the lock itself; the caller goes on without it
};

// An exclusive lock on a lock file, shared by every process that opens the same file: one
// holder at a time. The system lets go of it when the holder ends, however it ends, so a
// killed holder never blocks the next. Destroying the object lets go as well.
class FileLock {
public:
    virtual ~FileLock() = default;
    // Takes the lock only when nobody else holds it; never waits.
    [[nodiscard]] virtual LockTry try_hold() = 0;
    // Waits, without spending processor time, until the lock is ours; false when the system
    // refuses it.
    virtual bool hold() = 0;
};

// Opens the lock file, creating it when missing. The file is never deleted: a deleted lock
// file and a new one would be two locks. Null when it can't be opened or created (for
// example in a read-only folder).
[[nodiscard]] std::unique_ptr<FileLock> open_file_lock(const Path& lock_file);

} // namespace quorl
