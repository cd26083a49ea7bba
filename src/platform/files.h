#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

enum class FileKind { absent, regular, folder, other };

// Links are followed; any error while reading the metadata counts as absent.
[[nodiscard]] FileKind file_kind(const Path& path);

[[nodiscard]] Result<std::uint64_t> size_of_file(const Path& path);

// Creates the folder and its missing ancestors; an existing folder is fine.
[[nodiscard]] Result<void> create_folders(const Path& path);

[[nodiscard]] Result<void> delete_file(const Path& path);

// Removes a folder and everything in it. Links and junctions inside are
// removed themselves, never followed. A path that is not a folder fails.
[[nodiscard]] Result<void> remove_folder_tree(const Path& path);

// Removes a folder tree without ever leaving it half-deleted where it stood: the folder is
// first moved whole to `aside` (a free name on the same volume; its parent folder is made if
// missing), then deleted there. A folder that can't be moved (on Windows, while a program runs
// from it or holds one of its files) stays as it was, untouched, and this fails. What the
// deletion at `aside` can't remove yet stays there for a later run; that is no failure.
[[nodiscard]] Result<void> remove_folder_whole(const Path& folder, const Path& aside);

// Moves `from` over `to`, replacing a file there, in one step.
[[nodiscard]] Result<void> replace_file(const Path& from, const Path& to);

// Gives a folder another name in the same parent folder, in one step. Fails when something
// is at `to` (POSIX takes the place of an empty folder), and on Windows while a program
// runs from the folder.
[[nodiscard]] Result<void> rename_folder(const Path& from, const Path& to);

// An open file. Every file is opened with read, write and delete sharing, so
// another party may delete it while it is open (and so may we).
class File {
public:
    virtual ~File() = default;
    // Reads up to buffer.size() bytes; 0 means the end of the file.
    [[nodiscard]] virtual Result<std::size_t> read(std::span<std::byte> buffer) = 0;
    [[nodiscard]] virtual Result<void> write_all(std::span<const std::byte> data) = 0;
    // Returns once what was written is on disk, so that it may be vouched for.
    [[nodiscard]] virtual Result<void> flush_to_disk() = 0;
    // Flushes and closes; a failure here means the data may not be on disk.
    [[nodiscard]] virtual Result<void> close() = 0;
};

[[nodiscard]] Result<std::unique_ptr<File>> open_for_reading(const Path& path);

// Creates the file, or truncates an existing one. On POSIX `executable` sets
// the owner-execute bit on a newly created file; Windows ignores it.
[[nodiscard]] Result<std::unique_ptr<File>> create_for_writing(const Path& path,
                                                               bool executable = false);

// Opens an existing file for writing at `length`, cutting off whatever lies beyond. Fails when
// the file is shorter, so that it never grows by anything but what is written.
[[nodiscard]] Result<std::unique_ptr<File>> open_cut_back_to(const Path& path,
                                                             std::uint64_t length);

// Returns once the folder's entries (names created, renamed or deleted in it) are on disk.
// Only POSIX needs this; Windows keeps them with the files themselves.
[[nodiscard]] Result<void> flush_folder_entries(const Path& folder);

// A small file of ours (a record) that a reader must find whole, old or new: written under
// temporary_of(path), flushed, moved into place, and the folder's entries flushed. A failure
// on the way removes the temporary, so none is left for a later run to stumble on.
[[nodiscard]] Result<void> write_small_file(const Path& path, std::string_view text);

// The name write_small_file() writes under before the rename.
[[nodiscard]] Path temporary_of(const Path& path);

// Deletes the temporary that a write_small_file() of `path` stopped part-way (a kill, a power
// cut, a refused deletion) left behind; whether there was one that is now gone.
bool remove_temporary_of(const Path& path);

// The whole content of a file of at most `limit` bytes; nothing when it can't be read or is
// larger, since then it is not one of ours.
[[nodiscard]] std::optional<std::string> read_small_file(const Path& path, std::size_t limit);

// Newly written files of one folder tree that must all be on disk before anything vouches
// for them, at the least cost each system allows. Each file starts on its way to the disk as
// it is closed, while the next ones are written, so that finish() waits only for what is
// still outstanding: Linux starts the file's write-back and flushes the tree's file system
// once at the end (one call instead of one per file and folder); Windows, which has no such
// call for users, hands each closed file to a second thread that flushes it.
class TreeFlush {
public:
    explicit TreeFlush(Path folder);
    // Waits for flushes still under way; a failure among them is left to finish().
    ~TreeFlush();
    TreeFlush(const TreeFlush&) = delete;
    TreeFlush& operator=(const TreeFlush&) = delete;

    // Closes a file written into the tree. This and add_existing() may be called from more
    // than one thread at once.
    [[nodiscard]] Result<void> close(File& file);
    // Counts in a file of the tree that an earlier run wrote and may not have flushed.
    [[nodiscard]] Result<void> add_existing(const Path& file);
    // Returns once every file closed through close() or counted in through add_existing(),
    // and the folders holding them, are on disk; fails when any of them may not be.
    [[nodiscard]] Result<void> finish();

private:
    struct State;
    Path folder_;
    std::unique_ptr<State> state_;
};

} // namespace quorl
