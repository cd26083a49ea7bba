#pragma once

#include <memory>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

enum class LockTry {
    held,       // ours now
    busy,       // another holder has it
    unavailable // the system refuses the lock itself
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
    [[nodiscard]] virtual bool hold() = 0;
};

// Opens the lock file, creating it when missing. The file is never deleted: a deleted lock
// file and a new one would be two locks. Locking needs no more than reading, so a lock file
// that can't be written (read-only, immutable) locks all the same. On Windows another
// program's handle that shares nothing with us (antivirus opening the fresh file) is waited
// out for a moment. Fails when the file can't be opened or created (in a read-only folder,
// or with a folder of that name).
[[nodiscard]] Result<std::unique_ptr<FileLock>> open_file_lock(const Path& lock_file);

} // namespace quorl
