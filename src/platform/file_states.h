#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

// What a file below a folder is now, told from the file system's metadata alone.
struct FileState {
    // A link to a regular file counts as that file; a link that leads nowhere, or a folder on
    // the way that isn't there, as missing; anything else in the place (a folder, a device, a
    // link to a folder) as `other`.
    enum class Kind { missing, regular, other };

    Kind kind;
    // Only a regular file's.
    std::uint64_t size;

    bool operator==(const FileState&) const = default;
};

// Tells what the files below one folder are (paths relative, UTF-8, components joined with
// "/"), without opening any of them. POSIX asks for each path's status from the folder's open
// descriptor, which costs less than listing folders that can't give sizes; Windows lists each
// folder that holds an asked-for file once, since a listing gives every entry's size, and
// finds names whatever the case of their ASCII letters, as its file systems do.
class FileInspector {
public:
    // Fails when the folder can't be opened.
    [[nodiscard]] static Result<FileInspector> open(const Path& folder);

    // Fails when a folder on the way is there but can't be read: then nothing can be told.
    [[nodiscard]] Result<FileState> state_of(const std::string& path);

    FileInspector(FileInspector&&) noexcept;
    FileInspector& operator=(FileInspector&&) noexcept;
    ~FileInspector();

private:
    struct Folder;
    explicit FileInspector(std::unique_ptr<Folder> folder);
    std::unique_ptr<Folder> folder_;
};

} // namespace quorl
