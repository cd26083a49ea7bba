#include "platform/file_states.h"

#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/ascii_case.h"
#include "platform/files.h"
#include "platform/windows/os_error.h"

namespace quorl {
namespace {

class FolderSearch {
public:
    explicit FolderSearch(HANDLE search) : search_(search) {}
    ~FolderSearch() {
        if (search_ != INVALID_HANDLE_VALUE)
            FindClose(search_);
    }
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;
    HANDLE get() const { return search_; }

private:
    HANDLE search_;
};

// The key under which a name is found: Windows' file systems tell names apart without the
// case of their letters; here only ASCII letters are folded.
std::string name_key(std::string_view name) { return ascii_lowered(name); }

// A link or another reparse point standing for a file is judged by what it leads to.
FileState linked_file(const std::wstring& full_path) {
    const Path target(full_path);
    const FileKind kind = file_kind(target);
    if (kind == FileKind::absent)
        return {FileState::Kind::missing, 0};
    const Result<std::uint64_t> size =
        kind == FileKind::regular ? size_of_file(target) : Result<std::uint64_t>(0);
    if (kind != FileKind::regular || !size)
        return {FileState::Kind::other, 0};
    return {FileState::Kind::regular, *size};
}

FileState state_of_entry(const WIN32_FIND_DATAW& found, const std::wstring& full_path) {
    const DWORD attributes = found.dwFileAttributes;
    const bool reparse_point = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return {FileState::Kind::other, 0};
    if (reparse_point)
        return linked_file(full_path);
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return {FileState::Kind::other, 0};
    return {FileState::Kind::regular,
            (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow};
}

// A folder's entries by name key; nothing when the folder isn't there.
using FolderListing = std::optional<std::unordered_map<std::string, FileState>>;

Result<FolderListing> list_folder(const std::wstring& folder, std::string_view relative) {
    WIN32_FIND_DATAW found;
    // One call gives each entry's size with its name; the large fetch asks for many at once.
    FolderSearch search(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH));
    if (search.get() == INVALID_HANDLE_VALUE) {
        // A file in the folder's place is reported as a name that can't be a folder.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME)
            return FolderListing();
        return std::unexpected(error_from_windows("list folder " + std::string(relative)));
    }
    FolderListing listing(std::in_place);
    do {
        const Result<std::string> name = to_utf8(found.cFileName);
        if (!name || *name == "." || *name == "..")
            continue;
        listing->emplace(name_key(*name), state_of_entry(found, folder + L"\\" + found.cFileName));
    } while (FindNextFileW(search.get(), &found));
    if (GetLastError() != ERROR_NO_MORE_FILES)
        return std::unexpected(error_from_windows("list folder " + std::string(relative)));
    return listing;
}

} // namespace

// Each folder's listing, taken when a file in it is first asked for.
struct FileInspector::Folder {
    std::wstring path;
    std::unordered_map<std::string, FolderListing> listings;
};

FileInspector::FileInspector(std::unique_ptr<Folder> folder) : folder_(std::move(folder)) {}
FileInspector::FileInspector(FileInspector&&) noexcept = default;
FileInspector& FileInspector::operator=(FileInspector&&) noexcept = default;
FileInspector::~FileInspector() = default;

Result<FileInspector> FileInspector::open(const Path& folder) {
    if (file_kind(folder) != FileKind::folder)
        return fail_with("open folder: not a folder");
    return FileInspector(std::make_unique<Folder>(Folder{folder.native(), {}}));
}

Result<FileState> FileInspector::state_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string relative_folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string folder_key = name_key(relative_folder);
    auto listing = folder_->listings.find(folder_key);
    if (listing == folder_->listings.end()) {
        std::wstring full = folder_->path;
        if (!relative_folder.empty())
            full += L"\\" + Path(to_wide(relative_folder)).make_preferred().native();
        listing = folder_->listings.emplace(folder_key, TRY(list_folder(full, relative_folder)))
                      .first;
    }
    const FileState missing{FileState::Kind::missing, 0};
    if (!listing->second)
        return missing;
    const auto entry = listing->second->find(name_key(path.substr(slash + 1)));
    return entry == listing->second->end() ? missing : entry->second;
}

} // namespace quorl
