#include "platform/file_lock.h"

#include "platform/windows/file_retry.h"
#include "platform/windows/os_error.h"
#include "platform/windows/scoped_handle.h"

namespace quorl {
namespace {

// Byte-range locks belong to the handle, so two opens of the same file, even in one
// process, are two contenders. The handle is not inheritable, so started programs never
// keep the lock.
class WindowsFileLock final : public FileLock {
public:
    explicit WindowsFileLock(ScopedHandle handle) : handle_(std::move(handle)) {}

    LockTry try_hold() override {
        if (lock(LOCKFILE_FAIL_IMMEDIATELY))
            return LockTry::held;
        DWORD error = GetLastError();
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockTry::busy
                                                                           : LockTry::unavailable;
    }

    [[nodiscard]] bool hold() override { return lock(0); }

private:
    // One byte at the start stands for the whole folder; nothing is ever written there.
    bool lock(DWORD flags) const {
        OVERLAPPED at_start{};
        return LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at_start);
    }

    ScopedHandle handle_;
};

} // namespace

Result<std::unique_ptr<FileLock>> open_file_lock(const Path& lock_file) {
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    ScopedHandle handle = open_with_retries([&] {
        return CreateFileW(lock_file.c_str(), GENERIC_READ, share_all, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    });
    if (!handle)
        return std::unexpected(error_from_windows("open lock file"));
    return std::make_unique<WindowsFileLock>(std::move(handle));
}

} // namespace quorl
