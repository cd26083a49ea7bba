#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/os_error.h"

namespace quorl {
namespace {

// flock belongs to the open file, so two opens of the same file, even in one process,
// are two contenders; close-on-exec keeps it from the programs we start.
class PosixFileLock final : public FileLock {
public:
    explicit PosixFileLock(int fd) : fd_(fd) {}
    ~PosixFileLock() override { ::close(fd_); }
    PosixFileLock(const PosixFileLock&) = delete;
    PosixFileLock& operator=(const PosixFileLock&) = delete;

    LockTry try_hold() override {
        if (lock(LOCK_EX | LOCK_NB))
            return LockTry::held;
        return errno == EWOULDBLOCK ? LockTry::busy : LockTry::unavailable;
    }

    [[nodiscard]] bool hold() override { return lock(LOCK_EX); }

private:
    bool lock(int operation) const {
        int result;
        do
            result = ::flock(fd_, operation);
        while (result != 0 && errno == EINTR);
        return result == 0;
    }

    int fd_;
};

} // namespace

Result<std::unique_ptr<FileLock>> open_file_lock(const Path& lock_file) {
    int fd = ::open(lock_file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return std::unexpected(error_from_errno("open lock file"));
    return std::make_unique<PosixFileLock>(fd);
}

} // namespace quorl
