/*
 * Lists the files below a folder, at any depth, as paths relative to it with "/" between the
 * parts. One recursive function walks the folders and appends to a single vector that all levels
 * share. A folder that can't be listed fails the whole call, and the partial list is dropped.
 */
#include "platform/file_tree.h"

#include "platform/files.h"
#include "platform/windows/os_error.h"

namespace quorl {
namespace {

class FolderSearch {
public:
    explicit FolderSearch(HANDLE search) : search_(search) {}
    // Closes the search on each way out, including the early return when a folder further down
    // fails.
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

// A link or another reparse point standing for a file is judged by what it leads to.
TreeFile linked_file(std::string path, const std::wstring& full_path) {
    const Path target(full_path);
    if (file_kind(target) != FileKind::regular)
        return {std::move(path), false, 0};
    const Result<std::uint64_t> size = size_of_file(target);
    // A size that can't be read marks the file as not regular instead of failing the listing.
    return {std::move(path), size.has_value(), size.value_or(0)};
}

// `prefix` is empty at the top and ends with "/" below it: file "b" in folder "a" is listed with
// prefix "a/" as "a/b". An empty folder adds nothing.
Result<void> list_below(const std::wstring& folder, const std::string& prefix,
                        std::vector<TreeFile>& files) {
    WIN32_FIND_DATAW found;
    // One call gives each entry's size with its name; the large fetch asks for many at once.
    FolderSearch search(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH));
    if (search.get() == INVALID_HANDLE_VALUE)
        return std::unexpected(error_from_windows("list folder " + prefix));
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        Result<std::string> utf8 = to_utf8(name);
        // A name that has no UTF-8 form is left out without an error.
        if (!utf8)
            continue;
        std::string path = prefix + *utf8;
        const std::wstring full_path = folder + L"\\" + found.cFileName;
        const DWORD attributes = found.dwFileAttributes;
        const bool reparse_point = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A folder link is listed as an entry but not entered, so a link back to a parent
            // can't cause endless recursion.
            if (reparse_point)
                files.push_back({std::move(path), false, 0});
            else
                TRY(list_below(full_path, path + "/", files));
        } else if (reparse_point) {
            files.push_back(linked_file(std::move(path), full_path));
        } else {
            files.push_back({std::move(path), !(attributes & FILE_ATTRIBUTE_DEVICE),
                             (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                                 found.nFileSizeLow});
        }
    } while (FindNextFileW(search.get(), &found));
    // FindNextFileW returns false both at the end and on failure; only the last error tells them
    // apart.
    if (GetLastError() != ERROR_NO_MORE_FILES)
        return std::unexpected(error_from_windows("list folder " + prefix));
    return {};
}

} // namespace

Result<std::vector<TreeFile>> list_file_tree(const Path& folder) {
    std::vector<TreeFile> files;
    TRY(list_below(folder.native(), "", files));
    return files;
}

} // namespace quorl
