/*
 * Walks a folder depth first and returns one record per entry that is not a folder: its path
 * relative to the top, whether it is a regular file, and its size. list_file_tree opens the top,
 * and list_below recurses, opening children relative to their parent's descriptor and appending to
 * one shared vector. The first failure ends the walk, and the partial list is dropped.
 */
#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/os_error.h"

namespace quorl {
namespace {

// What a folder's entry is, a link to a file taken for the file.
struct EntryKind {
    bool folder;
    bool regular;
    std::uint64_t size;
};

Result<EntryKind> kind_of(int folder, const char* name) {
    struct stat status;
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(error_from_errno(std::string("inspect ") + name));
    if (S_ISLNK(status.st_mode)) {
        // Following the link overwrites status, so a link to a 10-byte file gives regular and size
        // 10. A link to a folder, or one that leads nowhere, is neither kind, so the walk doesn't
        // enter it and can't loop.
        if (fstatat(folder, name, &status, 0) != 0 || !S_ISREG(status.st_mode))
            return EntryKind{false, false, 0};
    }
    return EntryKind{S_ISDIR(status.st_mode), S_ISREG(status.st_mode),
                     static_cast<std::uint64_t>(status.st_size)};
}

// Takes over `folder`: closedir closes it, or the explicit close when fdopendir fails.
Result<void> list_below(int folder, const std::string& prefix, std::vector<TreeFile>& files) {
    DIR* listing = fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return std::unexpected(error_from_errno("open folder " + prefix));
    }
    Result<void> outcome;
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        Result<EntryKind> kind = kind_of(dirfd(listing), entry->d_name);
        if (!kind) {
            outcome = std::unexpected(std::move(kind).error());
            break;
        }
        std::string path = prefix + std::string(name);
        if (kind->folder) {
            const int child = openat(dirfd(listing), entry->d_name,
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                outcome = std::unexpected(error_from_errno("open folder " + path));
            else
                outcome = list_below(child, path + "/", files);
            if (!outcome)
                break;
        } else {
            files.push_back({std::move(path), kind->regular, kind->size});
        }
        // readdir returns null both at the end and on failure; only errno tells them apart, and
        // the body may have set it.
        errno = 0;
    }
    if (outcome && errno != 0)
        outcome = std::unexpected(error_from_errno("list folder " + prefix));
    closedir(listing);
    return outcome;
}

} // namespace

Result<std::vector<TreeFile>> list_file_tree(const Path& folder) {
    const int top = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return std::unexpected(error_from_errno("open folder " + folder.string()));
    std::vector<TreeFile> files;
    TRY(list_below(top, "", files));
    return files;
}

} // namespace quorl
