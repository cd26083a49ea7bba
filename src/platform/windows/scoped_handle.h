/*
 * Ties a kernel handle to one owner, which closes it on destruction or when given another. Moving
 * empties the source, so no handle is closed twice.
 */
#pragma once

#include <windows.h>

#include <utility>

namespace quorl {

// Owns a kernel handle; both null and INVALID_HANDLE_VALUE mean "none".
class ScopedHandle {
public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        // The source is emptied before reset runs, so moving an object onto itself keeps its
        // handle open.
        reset(other.release());
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { reset(); }

    // Both values are tested because CreateFileW fails with INVALID_HANDLE_VALUE, CreateEventW
    // with null.
    explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset(HANDLE handle = nullptr) {
        if (*this)
            CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

} // namespace quorl
