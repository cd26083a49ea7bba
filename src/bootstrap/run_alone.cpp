/*
 * Gets a run its turn in the data directory by way of a file lock. hold_data_directory opens the
 * lock file, lets take_turn try and if need be wait, and sorts the outcome: a lock held, a turn
 * without a lock that carries the reason, or a failure.
 */
#include "bootstrap/run_alone.h"

#include "bootstrap/data_directory.h"
#include "platform/files.h"

namespace quorl {
namespace {

constexpr const char* lock_failure = "Can't lock data directory";

DataDirectoryTurn without_lock(Error why) {
    return DataDirectoryTurn{nullptr, Error(lock_failure, std::make_unique<Error>(std::move(why)))};
}

Result<std::unique_ptr<FileLock>> open_lock(const Path& data_directory) {
    // The lock file lies inside this folder, so the folder has to exist first.
    TRY(create_folders(data_directory));
    return open_file_lock(lock_file_path(data_directory));
}

} // namespace

Result<TurnTaken> take_turn(FileLock& lock, const std::function<void()>& before_waiting) {
    // Trying first leaves room to tell the player why nothing moves while another copy works.
    switch (lock.try_hold()) {
    case LockTry::held:
        return TurnTaken::held;
    case LockTry::busy:
        // Called before the blocking call below, since nothing can be told to the player during
        // it.
        before_waiting();
        if (lock.hold())
            return TurnTaken::held;
        return fail_with("The system refused the lock while waiting for it");
    case LockTry::unavailable:
        break;
    }
    return TurnTaken::unavailable;
}

Result<DataDirectoryTurn> hold_data_directory(const Path& data_directory,
                                              const std::function<void()>& before_waiting) {
    Result<std::unique_ptr<FileLock>> lock = open_lock(data_directory);
    if (!lock)
        return without_lock(std::move(lock).error());
    // A refusal during the wait leaves here as an error, unlike the two cases that return a turn
    // without a lock: there another copy was seen holding it.
    const TurnTaken taken =
        TRY(with_context(take_turn(**lock, before_waiting), lock_failure));
    if (taken == TurnTaken::unavailable)
        return without_lock(Error("The system refuses the lock"));
    return DataDirectoryTurn{std::move(*lock), std::nullopt};
}

} // namespace quorl
