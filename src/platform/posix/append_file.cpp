/*
 * Appends text to a file through a descriptor that stays open for the object's lifetime, and
 * renames files out of the way. Size and identity are asked of the descriptor, not of the path, so
 * they keep describing the opened file even after it has been renamed or deleted.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/os_error.h"

namespace quorl {
namespace {

class PosixAppendFile final : public AppendFile {
public:
    // Takes ownership of `fd`, which the destructor closes; copying is deleted since a copy would
    // close it twice.
    explicit PosixAppendFile(int fd) : fd_(fd) {}
    ~PosixAppendFile() override { ::close(fd_); }
    PosixAppendFile(const PosixAppendFile&) = delete;
    PosixAppendFile& operator=(const PosixAppendFile&) = delete;

    Result<std::uint64_t> size() override {
        struct stat status {};
        if (::fstat(fd_, &status) != 0)
            return std::unexpected(error_from_errno("size of appended file"));
        return static_cast<std::uint64_t>(status.st_size);
    }

    // One write call: O_APPEND puts it at the end as a whole. A short write (no room left)
    // is not completed by a second call, which could land after another copy's text.
    Result<void> append(std::string_view text) override {
        ssize_t put = 0;
        // EINTR means that nothing was written yet, so trying again can't double the text.
        do {
            put = ::write(fd_, text.data(), text.size());
        } while (put < 0 && errno == EINTR);
        if (put < 0)
            return std::unexpected(error_from_errno("append"));
        // The part that was written stays in the file.
        if (static_cast<std::size_t>(put) != text.size())
            return fail_with("append: only part written");
        return {};
    }

    // Device and inode number together tell one existing file from another; the inode number alone
    // is unique only within its file system.
    std::optional<Identity> identity() override {
        struct stat status {};
        if (::fstat(fd_, &status) != 0)
            return std::nullopt;
        return Identity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
    }

private:
    int fd_;
};

} // namespace

Result<std::unique_ptr<AppendFile>> open_for_appending(const Path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(error_from_errno("open for appending " + path.string()));
    return std::make_unique<PosixAppendFile>(fd);
}

// rename() replaces a file already at `to` in one step, and fails when the two paths lie on
// different file systems.
Result<void> move_aside_at_once(const Path& from, const Path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(error_from_errno("move aside " + from.string()));
    return {};
}

} // namespace quorl
