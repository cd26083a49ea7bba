#include "bootstrap/run_alone.h"

#include "bootstrap/data_directory.h"
#include "platform/files.h"

namespace quorl {
namespace {

Result<std::unique_ptr<FileLock>> lock_data_directory(const Path& data_directory,
                                                      const std::function<void()>& before_waiting) {
    TRY(create_folders(data_directory));
    std::unique_ptr<FileLock> lock = TRY(open_file_lock(lock_file_path(data_directory)));
    TRY(take_turn(*lock, before_waiting));
    return lock;
}

} // namespace

Result<void> take_turn(FileLock& lock, const std::function<void()>& before_waiting) {
    // Trying first leaves room to tell the player why nothing moves while another copy works.
    switch (lock.try_hold()) {
    case LockTry::held:
        return {};
    case LockTry::busy:
        before_waiting();
        if (lock.hold())
            return {};
        return fail_with("The system refused the lock while waiting for it");
    case LockTry::unavailable:
        break;
    }
    return fail_with("The system refuses the lock");
}

Result<std::unique_ptr<FileLock>> hold_data_directory(const Path& data_directory,
                                                      const std::function<void()>& before_waiting) {
    return with_context(lock_data_directory(data_directory, before_waiting),
                        "Can't lock data directory");
}

} // namespace quorl
