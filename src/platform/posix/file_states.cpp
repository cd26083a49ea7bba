/*
 * Tells whether paths below a folder are regular files, something else or missing, with the size
 * of regular ones. open() keeps a descriptor of the folder, and state_of() looks each path up from
 * it, so the answers stay with that folder even if it is renamed meanwhile.
 */
#include "platform/file_states.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/os_error.h"

namespace quorl {

// Paths are looked up from the folder's descriptor, so that each call walks the relative
// path alone.
struct FileInspector::Folder {
    // Takes over the descriptor and closes it on destruction.
    explicit Folder(int open_descriptor) : descriptor(open_descriptor) {}
    ~Folder() { ::close(descriptor); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int descriptor;
};

// These members are defined where Folder is complete, as the unique_ptr needs to delete it. A
// moved-from inspector has no folder and must not be asked for states.
FileInspector::FileInspector(std::unique_ptr<Folder> folder) : folder_(std::move(folder)) {}
FileInspector::FileInspector(FileInspector&&) noexcept = default;
FileInspector& FileInspector::operator=(FileInspector&&) noexcept = default;
FileInspector::~FileInspector() = default;

Result<FileInspector> FileInspector::open(const Path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(error_from_errno("open folder " + folder.string()));
    return FileInspector(std::make_unique<Folder>(descriptor));
}

Result<FileState> FileInspector::state_of(const std::string& path) {
    struct stat status;
    // Flag 0 follows links, so a link is judged by its target and one that leads nowhere counts as
    // missing.
    if (fstatat(folder_->descriptor, path.c_str(), &status, 0) == 0) {
        if (S_ISREG(status.st_mode))
            return FileState{FileState::Kind::regular, static_cast<std::uint64_t>(status.st_size)};
        return FileState{FileState::Kind::other, 0};
    }
    switch (errno) {
    case ENOENT:
    // A parent component of the path is not a folder, so nothing can exist below it.
    case ENOTDIR:
        return FileState{FileState::Kind::missing, 0};
    // Links that go in circles: the name is there but leads to no file.
    case ELOOP:
        return FileState{FileState::Kind::other, 0};
    // Anything else, such as a denied permission, leaves the state unknown and must not pass for
    // missing.
    default:
        return std::unexpected(error_from_errno("inspect " + path));
    }
}

} // namespace quorl
