#include "bootstrap/run_alone.h"

#include "bootstrap/data_directory.h"
#include "platform/files.h"

namespace quorl {

std::unique_ptr<FileLock> hold_data_directory(const Path& data_directory,
                                              const std::function<void()>& before_waiting) {
    if (!create_folders(data_directory))
        return nullptr;
    std::unique_ptr<FileLock> lock = open_file_lock(lock_file_path(data_directory));
    // Trying first leaves room to tell the player why nothing moves while another copy works.
    if (lock && lock->try_hold() == LockTry::busy) {
        before_waiting();
        lock->hold();
    }
    return lock;
}

} // namespace quorl
