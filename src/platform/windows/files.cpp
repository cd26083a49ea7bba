#include "platform/files.h"
#include "platform/folder_in_use.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/disk_flushes.h"
#include "platform/windows/file_retry.h"
#include "platform/windows/os_error.h"
#include "platform/windows/scoped_handle.h"

namespace quorl {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string describe(std::string_view what, const Path& path) {
    std::string text(what);
    if (auto name = to_utf8(path.native()))
        text += " " + *name;
    return text;
}

class WindowsFile final : public File {
public:
    explicit WindowsFile(ScopedHandle handle) : handle_(std::move(handle)) {}

    Result<std::size_t> read(std::span<std::byte> buffer) override {
        DWORD got = 0;
        DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
        if (!ReadFile(handle_.get(), buffer.data(), wanted, &got, nullptr))
            return std::unexpected(error_from_windows("read"));
        return got;
    }

    Result<void> write_all(std::span<const std::byte> data) override {
        while (!data.empty()) {
            DWORD put = 0;
            DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
            if (!WriteFile(handle_.get(), data.data(), wanted, &put, nullptr))
                return std::unexpected(error_from_windows("write"));
            if (put == 0)
                return fail_with("write: no bytes accepted");
            data = data.subspan(put);
        }
        return {};
    }

    Result<void> flush_to_disk() override {
        if (flushes_to_disk && !FlushFileBuffers(handle_.get()))
            return std::unexpected(error_from_windows("flush to disk"));
        return {};
    }

    // The open file, for another party to finish with.
    ScopedHandle take_handle() { return std::move(handle_); }

    Result<void> close() override {
        if (!CloseHandle(handle_.release()))
            return std::unexpected(error_from_windows("close"));
        return {};
    }

private:
    ScopedHandle handle_;
};

// Why a call on `path` was refused with ERROR_ACCESS_DENIED, told apart by what waiting would
// change. A file that another program deleted while it still holds it open is refused every
// open until that program lets go, and then gone: ERROR_DELETE_PENDING, or ERROR_SUCCESS once
// it is gone. A program holding it without delete sharing lets go in a while too: Wine reports
// that as a denial, and asking for the right to delete meets it as ERROR_SHARING_VIOLATION.
// Any other denial lasts (a read-only file, a running program's image, the file's
// permissions): ERROR_ACCESS_DENIED.
DWORD why_denied(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return ERROR_SUCCESS;
        return error == ERROR_ACCESS_DENIED ? DWORD{ERROR_DELETE_PENDING} : error;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return ERROR_ACCESS_DENIED;
    ScopedHandle handle(CreateFileW(path, DELETE, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    if (handle)
        return ERROR_ACCESS_DENIED;
    switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
        return ERROR_SHARING_VIOLATION;
    case ERROR_ACCESS_DENIED:
        return ERROR_DELETE_PENDING;
    case ERROR_FILE_NOT_FOUND:
        return ERROR_SUCCESS;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

bool blocked_for_a_moment(DWORD error) {
    return in_use_by_another_program(error) || error == ERROR_DELETE_PENDING;
}

// Removes a file or an empty folder with `remove`, waiting out what blocks it for a moment. A
// file that turns out gone after such a wait (another program's pending deletion of it has
// ended, say) is what the removal wanted.
template <class Remove, class IsBusy>
DWORD remove_with_retries(const wchar_t* path, Remove remove, IsBusy is_busy) {
    bool waited = false;
    return with_retries(
        [&]() -> DWORD {
            DWORD error = error_of(remove(path));
            if (waited && error == ERROR_FILE_NOT_FOUND)
                return ERROR_SUCCESS;
            waited = true;
            return error == ERROR_ACCESS_DENIED ? why_denied(path) : error;
        },
        is_busy);
}

DWORD delete_with_retries(const wchar_t* path) {
    return remove_with_retries(path, DeleteFileW, blocked_for_a_moment);
}

// A folder whose files another program holds open with delete sharing stays not empty until
// it lets go of them.
DWORD remove_folder_with_retries(const wchar_t* path) {
    return remove_with_retries(path, RemoveDirectoryW, [](DWORD error) {
        return blocked_for_a_moment(error) || error == ERROR_DIR_NOT_EMPTY;
    });
}

// Metadata of what the path names, links and junctions followed.
bool read_information(const Path& path, BY_HANDLE_FILE_INFORMATION& information) {
    ScopedHandle handle(CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle && GetFileInformationByHandle(handle.get(), &information);
}

// Calls `visit` with the path and attributes of each entry of the folder, until one fails.
template <class Visit> Result<void> for_each_entry(const std::wstring& folder, Visit visit) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return std::unexpected(error_from_windows("list folder"));
    Result<void> outcome;
    do {
        std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            outcome = visit(folder + L"\\" + found.cFileName, found.dwFileAttributes);
    } while (outcome && FindNextFileW(search, &found));
    if (outcome && GetLastError() != ERROR_NO_MORE_FILES)
        outcome = std::unexpected(error_from_windows("list folder"));
    FindClose(search);
    return outcome;
}

Result<void> remove_inside(const std::wstring& folder) {
    return for_each_entry(folder, [](const std::wstring& child, DWORD attributes) -> Result<void> {
        const bool is_folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
        // A junction or folder link is removed as the link; its target is never visited.
        if (is_folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            TRY(remove_inside(child));
        DWORD error = is_folder ? remove_folder_with_retries(child.c_str())
                                : delete_with_retries(child.c_str());
        if (error)
            return std::unexpected(error_from_windows(
                describe(is_folder ? "remove folder" : "delete", Path(child)), error));
        return {};
    });
}

// Fails at the first file below the folder that another program holds without delete sharing.
Result<void> check_inside_not_held(const std::wstring& folder) {
    return for_each_entry(folder, [](const std::wstring& child, DWORD attributes) -> Result<void> {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return {}; // removed as the link; what it leads to is never touched
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return check_inside_not_held(child);
        ScopedHandle handle(CreateFileW(child.c_str(), DELETE, share_all, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!handle && GetLastError() == ERROR_SHARING_VIOLATION)
            return std::unexpected(
                error_from_windows(describe("in use", Path(child)), ERROR_SHARING_VIOLATION));
        return {};
    });
}

} // namespace

Result<void> check_folder_not_in_use(const Path& folder) {
    return check_inside_not_held(folder.native());
}

FileKind file_kind(const Path& path) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!read_information(path, information))
        return FileKind::absent;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileKind::folder;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        return FileKind::other;
    return FileKind::regular;
}

Result<std::uint64_t> size_of_file(const Path& path) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!read_information(path, information))
        return std::unexpected(error_from_windows(describe("inspect", path)));
    return (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

Result<void> create_folders(const Path& path) {
    if (path.empty() || file_kind(path) == FileKind::folder)
        return {};
    if (path.has_relative_path() && path.parent_path() != path)
        TRY(create_folders(path.parent_path()));
    if (!CreateDirectoryW(path.c_str(), nullptr) &&
        !(GetLastError() == ERROR_ALREADY_EXISTS && file_kind(path) == FileKind::folder))
        return std::unexpected(error_from_windows(describe("create folder", path)));
    return {};
}

Result<void> delete_file(const Path& path) {
    if (DWORD error = delete_with_retries(path.c_str()))
        return std::unexpected(error_from_windows(describe("delete", path), error));
    return {};
}

Result<void> remove_folder_tree(const Path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(error_from_windows(describe("inspect", path)));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::unexpected(error_from_windows(describe("remove folder", path), ERROR_DIRECTORY));
    TRY(remove_inside(path.native()));
    if (DWORD error = remove_folder_with_retries(path.c_str()))
        return std::unexpected(error_from_windows(describe("remove folder", path), error));
    return {};
}

Result<void> replace_file(const Path& from, const Path& to) {
    DWORD error = with_retries(
        [&]() -> DWORD {
            DWORD moved = error_of(MoveFileExW(from.c_str(), to.c_str(),
                                               MOVEFILE_REPLACE_EXISTING |
                                                   (flushes_to_disk ? MOVEFILE_WRITE_THROUGH : 0)));
            // A replaced file that another program deleted but holds open blocks the move
            // until it lets go.
            if (moved == ERROR_ACCESS_DENIED && why_denied(to.c_str()) != ERROR_ACCESS_DENIED)
                return DWORD{ERROR_DELETE_PENDING};
            return moved;
        },
        blocked_for_a_moment);
    if (error)
        return std::unexpected(error_from_windows(describe("move into place", to), error));
    return {};
}

// A running program's folder can't be renamed; that is refused for good, but looks like the
// passing holds of antivirus and indexers, so it is tried again as long as those.
Result<void> rename_folder(const Path& from, const Path& to) {
    DWORD error = with_retries(
        [&] {
            return error_of(MoveFileExW(from.c_str(), to.c_str(),
                                        flushes_to_disk ? MOVEFILE_WRITE_THROUGH : 0));
        },
        [](DWORD code) { return in_use_by_another_program(code) || code == ERROR_ACCESS_DENIED; });
    if (error)
        return std::unexpected(error_from_windows(describe("rename folder", from), error));
    return {};
}

Result<void> flush_folder_entries(const Path& /*folder*/) { return {}; }

namespace {

Result<void> flush_and_close(ScopedHandle file) {
    if (flushes_to_disk && !FlushFileBuffers(file.get()))
        return std::unexpected(error_from_windows("flush to disk"));
    if (!CloseHandle(file.release()))
        return std::unexpected(error_from_windows("close"));
    return {};
}

// Enough files under way to keep the disk busy, few enough open handles.
constexpr std::size_t most_waiting = 64;

} // namespace

// FlushFileBuffers takes milliseconds per file on a hard disk, seconds for a runtime: a thread
// of its own flushes the closed files while the next ones are written.
struct TreeFlush::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ScopedHandle> waiting;
    std::size_t in_hand = 0; // taken from `waiting` and being flushed
    bool closing = false;
    Result<void> outcome; // the first flush that failed
    std::thread flusher;

    State() {
        // Without a thread, each file is flushed as it is handed over.
        try {
            flusher = std::thread([this] { flush_until_closed(); });
        } catch (const std::system_error&) {
        }
    }

    ~State() {
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_all();
        if (flusher.joinable())
            flusher.join();
    }

    void flush_until_closed() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return closing || !waiting.empty(); });
            if (waiting.empty())
                return;
            ScopedHandle file = std::move(waiting.front());
            waiting.pop_front();
            ++in_hand;
            lock.unlock();
            Result<void> flushed = flush_and_close(std::move(file));
            lock.lock();
            --in_hand;
            if (!flushed && outcome)
                outcome = std::move(flushed);
            changed.notify_all();
        }
    }

    void hand_over(ScopedHandle file) {
        // The bench's build without flushes keeps the thread, which closes the files, so that
        // the flush is all it leaves out.
        if (!flusher.joinable()) {
            Result<void> flushed = flush_and_close(std::move(file));
            // Files may come from more than one thread.
            std::lock_guard lock(mutex);
            if (!flushed && outcome)
                outcome = std::move(flushed);
            return;
        }
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return waiting.size() < most_waiting; });
        waiting.push_back(std::move(file));
        changed.notify_all();
    }

    Result<void> wait_for_all() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return waiting.empty() && in_hand == 0; });
        return std::exchange(outcome, Result<void>());
    }
};

TreeFlush::TreeFlush(Path folder)
    : folder_(std::move(folder)), state_(std::make_unique<State>()) {}

TreeFlush::~TreeFlush() = default;

Result<void> TreeFlush::close(File& file) {
    state_->hand_over(static_cast<WindowsFile&>(file).take_handle());
    return {};
}

Result<void> TreeFlush::add_existing(const Path& file) {
    // Flushing needs a handle that may write, which another program's handle without write
    // sharing keeps from us for a moment.
    ScopedHandle handle = open_with_retries([&] {
        return CreateFileW(file.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    });
    if (!handle)
        return std::unexpected(error_from_windows(describe("open", file)));
    state_->hand_over(std::move(handle));
    return {};
}

// NTFS keeps the folders' entries with the files, so the files are all there is to wait for.
Result<void> TreeFlush::finish() { return state_->wait_for_all(); }

Result<std::unique_ptr<File>> open_for_reading(const Path& path) {
    ScopedHandle handle(CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle)
        return std::unexpected(error_from_windows(describe("open", path)));
    return std::make_unique<WindowsFile>(std::move(handle));
}

Result<std::unique_ptr<File>> create_for_writing(const Path& path, bool /*executable*/) {
    ScopedHandle handle(CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle)
        return std::unexpected(error_from_windows(describe("create", path)));
    return std::make_unique<WindowsFile>(std::move(handle));
}

Result<std::unique_ptr<File>> open_cut_back_to(const Path& path, std::uint64_t length) {
    ScopedHandle handle(CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle)
        return std::unexpected(error_from_windows(describe("open", path)));
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle.get(), &size))
        return std::unexpected(error_from_windows(describe("inspect", path)));
    if (static_cast<std::uint64_t>(size.QuadPart) < length)
        return fail_with(describe("shorter than expected:", path));
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(handle.get(), position, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle.get()))
        return std::unexpected(error_from_windows(describe("cut back", path)));
    return std::make_unique<WindowsFile>(std::move(handle));
}

} // namespace quorl
