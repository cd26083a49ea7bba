/*
 * Gives tests a scratch folder and short ways to fill and inspect it. A TempFolder owns its folder
 * from construction to destruction, and paths made with its operator/ are good only that long. The
 * free functions take any path and work on raw bytes, so line ends are the same on each platform.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace quorl::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("quorl-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        // Errors are dropped because a destructor must not throw. The owner's rights come back
        // first, as a test may have taken them from the folder, which would block the removal.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, under the other's feet.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // An absolute name replaces the folder's path instead of extending it.
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& path) {
    // A file that can't be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry under `folder` by its path there, with a file's content ("/" for a folder).
inline std::map<std::string, std::string> folder_listing(const std::filesystem::path& folder) {
    std::map<std::string, std::string> listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        listing[entry.path().lexically_relative(folder).generic_string()] =
            entry.is_directory() ? "/" : read_file(entry.path());
    return listing;
}

} // namespace quorl::testing
