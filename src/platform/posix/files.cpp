/*
 * Does the program's file work with POSIX calls: reading, writing, cutting back, renaming,
 * recursive deletion and flushing to disk. The open functions hand out a File that owns its
 * descriptor, and failures come back as Result values. For a whole tree, TreeFlush::close starts a
 * written file's write-back, and finish must come last, since of the two only it waits for the
 * data to reach the disk. When flushes_to_disk is false, the flushes do nothing and report
 * success.
 */
#include "platform/files.h"
#include "platform/folder_in_use.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/disk_flushes.h"
#include "platform/posix/os_error.h"

namespace quorl {
namespace {

std::string describe(std::string_view what, const Path& path) {
    return std::string(what) + " " + path.string();
}

class PosixFile final : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Returns 0 at the end of the file and may return fewer bytes than asked for, so a caller that
    // needs a full buffer has to loop. A read broken off by a signal is tried again.
    Result<std::size_t> read(std::span<std::byte> buffer) override {
        for (;;) {
            ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                return std::unexpected(error_from_errno("read"));
        }
    }

    // write may take only a part: if 60 of 100 bytes are accepted, the span shrinks to the last 40
    // and the loop goes on. Zero bytes accepted is a failure, since retrying could spin for ever.
    // Empty data succeeds without a call.
    Result<void> write_all(std::span<const std::byte> data) override {
        while (!data.empty()) {
            ssize_t put = ::write(fd_, data.data(), data.size());
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return std::unexpected(error_from_errno("write"));
            if (put == 0)
                return fail_with("write: no bytes accepted");
            data = data.subspan(static_cast<std::size_t>(put));
        }
        return {};
    }

    Result<void> flush_to_disk() override {
        if (flushes_to_disk && ::fsync(fd_) != 0)
            return std::unexpected(error_from_errno("flush to disk"));
        return {};
    }

    // Only a head start: what is written is put on disk by a later flush whatever becomes
    // of this, so a failure is left for that flush to report.
    void start_write_back() {
        if (flushes_to_disk)
            (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }

    Result<void> close() override {
        int fd = fd_;
        // Cleared first, so that the destructor can't close the same number again, by then perhaps
        // another file's. EINTR counts as closed, because Linux has already released the
        // descriptor.
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return std::unexpected(error_from_errno("close"));
        return {};
    }

private:
    int fd_;
};

Result<void> remove_entry(int parent, const char* name);

// Removes what a folder holds, working from descriptors so that a link inside
// is unlinked itself and never followed, wherever it points.
Result<void> empty_folder(int folder) {
    // closedir closes the descriptor it was given, so it gets a duplicate; `folder` stays open for
    // the calls in remove_entry, and the caller closes it.
    DIR* listing = fdopendir(dup(folder));
    if (!listing)
        return std::unexpected(error_from_errno("open folder"));
    Result<void> outcome;
    errno = 0;
    while (dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        outcome = remove_entry(folder, entry->d_name);
        if (!outcome)
            break;
        // Removals may set errno, which would make the end of the listing look like a failure.
        errno = 0;
    }
    if (outcome && errno != 0)
        outcome = std::unexpected(error_from_errno("list folder"));
    closedir(listing);
    return outcome;
}

Result<void> remove_entry(int parent, const char* name) {
    struct stat status;
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(error_from_errno(std::string("inspect ") + name));
    if (S_ISDIR(status.st_mode)) {
        int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return std::unexpected(error_from_errno(std::string("open folder ") + name));
        Result<void> emptied = empty_folder(folder);
        ::close(folder);
        TRY(std::move(emptied));
        if (unlinkat(parent, name, AT_REMOVEDIR) != 0)
            return std::unexpected(error_from_errno(std::string("remove folder ") + name));
        return {};
    }
    if (unlinkat(parent, name, 0) != 0)
        return std::unexpected(error_from_errno(std::string("delete ") + name));
    return {};
}

} // namespace

// Follows links, so a link to a folder counts as a folder. Whatever makes stat fail, a denied
// folder on the way as much as a missing entry, gives absent.
FileKind file_kind(const Path& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return FileKind::absent;
    if (S_ISREG(status.st_mode))
        return FileKind::regular;
    if (S_ISDIR(status.st_mode))
        return FileKind::folder;
    return FileKind::other;
}

Result<std::uint64_t> size_of_file(const Path& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return std::unexpected(error_from_errno(describe("inspect", path)));
    return static_cast<std::uint64_t>(status.st_size);
}

// Makes missing parents first: for a/b/c with only a present, the calls go down to a, which
// returns at once, then a/b and a/b/c are made. A root is its own parent, which the comparison
// catches to end the recursion.
Result<void> create_folders(const Path& path) {
    if (path.empty() || file_kind(path) == FileKind::folder)
        return {};
    if (path.has_parent_path() && path.parent_path() != path)
        TRY(create_folders(path.parent_path()));
    // Another process may make the folder between the check and mkdir, so EEXIST is success if a
    // folder is there, but not if a file is.
    if (::mkdir(path.c_str(), 0777) != 0 && !(errno == EEXIST && file_kind(path) == FileKind::folder))
        return std::unexpected(error_from_errno(describe("create folder", path)));
    return {};
}

Result<void> delete_file(const Path& path) {
    if (::unlink(path.c_str()) != 0)
        return std::unexpected(error_from_errno(describe("delete", path)));
    return {};
}

// A link at `path` itself is refused by O_NOFOLLOW. Deletion stops at the first failure, and what
// is already gone stays gone.
Result<void> remove_folder_tree(const Path& path) {
    int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return std::unexpected(error_from_errno(describe("open folder", path)));
    Result<void> emptied = empty_folder(folder);
    ::close(folder);
    TRY(std::move(emptied));
    if (::rmdir(path.c_str()) != 0)
        return std::unexpected(error_from_errno(describe("remove folder", path)));
    return {};
}

// Has nothing to check: POSIX lets a folder be renamed while files in it are open.
Result<void> check_folder_not_in_use(const Path& /*folder*/) { return {}; }

// rename replaces an existing `to` in one step, so others see the old file or the new one, not a
// gap. Both paths must be on the same file system.
Result<void> replace_file(const Path& from, const Path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(error_from_errno(describe("move into place", to)));
    return {};
}

Result<void> rename_folder(const Path& from, const Path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(error_from_errno(describe("rename folder", from)));
    return {};
}

namespace {

// Runs `flush` (fsync or syncfs) on the folder's descriptor.
Result<void> flush_through_folder(const Path& folder, int (*flush)(int), const char* what) {
    if (!flushes_to_disk)
        return {};
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(error_from_errno(describe("open folder", folder)));
    int flushed = flush(fd);
    // Saved now, as close may change errno.
    int flush_error = errno;
    ::close(fd);
    if (flushed != 0)
        return std::unexpected(error_from_errno(describe(what, folder), flush_error));
    return {};
}

} // namespace

Result<void> flush_folder_entries(const Path& folder) {
    return flush_through_folder(folder, ::fsync, "flush folder");
}

struct TreeFlush::State {};

TreeFlush::TreeFlush(Path folder) : folder_(std::move(folder)) {}

TreeFlush::~TreeFlush() = default;

Result<void> TreeFlush::close(File& file) {
    // The cast is unchecked: `file` must be a PosixFile, as the open functions here return.
    static_cast<PosixFile&>(file).start_write_back();
    return file.close();
}

Result<void> TreeFlush::add_existing(const Path& /*file*/) { return {}; }

// One syncfs writes out every file and folder of the file system and waits for the write-back
// already under way, a few milliseconds where an fsync per file costs a journal commit each.
Result<void> TreeFlush::finish() { return flush_through_folder(folder_, ::syncfs, "flush"); }

Result<std::unique_ptr<File>> open_for_reading(const Path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(error_from_errno(describe("open", path)));
    return std::make_unique<PosixFile>(fd);
}

Result<std::unique_ptr<File>> create_for_writing(const Path& path, bool executable) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0777 : 0666);
    if (fd < 0)
        return std::unexpected(error_from_errno(describe("create", path)));
    return std::make_unique<PosixFile>(fd);
}

Result<std::unique_ptr<File>> open_cut_back_to(const Path& path, std::uint64_t length) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(error_from_errno(describe("open", path)));
    // Owns the descriptor from here on, so the error returns below close it.
    auto file = std::make_unique<PosixFile>(fd);
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return std::unexpected(error_from_errno(describe("inspect", path)));
    // Checked first because ftruncate would lengthen a shorter file with zeros. A 100-byte file
    // with length 40 is cut to 40; with length 120 it fails untouched.
    if (static_cast<std::uint64_t>(status.st_size) < length)
        return fail_with(describe("shorter than expected:", path));
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0)
        return std::unexpected(error_from_errno(describe("cut back", path)));
    // ftruncate leaves the offset at 0; without the seek, the next write would overwrite the start
    // instead of appending.
    if (::lseek(fd, static_cast<off_t>(length), SEEK_SET) < 0)
        return std::unexpected(error_from_errno(describe("seek", path)));
    return file;
}

} // namespace quorl
