/*
 * Checks that list_file_tree walks a folder to any depth and gives each file by its path relative
 * to the root, with forward slashes and its size. The tests build small trees in temporary folders
 * and bring the listing into a fixed order before comparing it. Links have a test of their own
 * outside Windows, and a root that is absent must give a failure rather than an empty listing.
 */
#include "platform/file_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::TempFolder;
using testing::write_file;

using Listed = std::vector<std::tuple<std::string, bool, std::uint64_t>>;

// Turns a listing into tuples that can be compared without relying on the order of the walk.
// Entries that aren't regular get size 0 here, so no test depends on the size reported for a
// folder link or a dangling one.
Listed sorted(const std::vector<TreeFile>& files) {
    Listed listed;
    for (const TreeFile& file : files)
        listed.emplace_back(file.path, file.regular, file.regular ? file.size : 0);
    // Tuples compare by their first element first, so the result is ordered by path.
    std::ranges::sort(listed);
    return listed;
}

TEST(FileTree, ListsEveryFileBelowWithItsSizeAndNoFolder) {
    TempFolder tree;
    write_file(tree / "bin" / "java", std::string(1234, 'j'));
    write_file(tree / "lib" / "amd64" / "server" / "libjvm.so", std::string(70'000, 'v'));
    write_file(tree / "release", "");
    // An empty folder must leave no trace in the listing; the three files are all that is
    // expected.
    std::filesystem::create_directories(tree / "lib" / "empty");

    const Result<std::vector<TreeFile>> listing = list_file_tree(tree.path());

    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(sorted(*listing), (Listed{{"bin/java", true, 1234},
                                        {"lib/amd64/server/libjvm.so", true, 70'000},
                                        {"release", true, 0}}));
}

#ifndef _WIN32
TEST(FileTree, ALinkToAFileIsThatFileAndALinkToAFolderIsNeverFollowed) {
    TempFolder tree;
    TempFolder elsewhere;
    write_file(elsewhere / "big", std::string(500, 'b'));
    write_file(elsewhere / "inside" / "x", "x");
    std::filesystem::create_directories(tree / "lib");
    std::filesystem::create_symlink(elsewhere / "big", tree / "lib" / "linked");
    std::filesystem::create_directory_symlink(elsewhere / "inside", tree / "lib" / "folder");
    std::filesystem::create_symlink(elsewhere / "gone", tree / "lib" / "dangling");

    const Result<std::vector<TreeFile>> listing = list_file_tree(tree.path());

    ASSERT_TRUE(listing.has_value());
    // Links that don't lead to a file are still listed, marked as not regular, so a caller can
    // notice them. Nothing below lib/folder appears: a followed link would have added
    // lib/folder/x.
    EXPECT_EQ(sorted(*listing), (Listed{{"lib/dangling", false, 0},
                                        {"lib/folder", false, 0},
                                        {"lib/linked", true, 500}}));
}
#endif

TEST(FileTree, AFolderThatIsNotThereCantBeListed) {
    TempFolder tree;
    EXPECT_FALSE(list_file_tree(tree / "missing").has_value());
}

} // namespace
} // namespace quorl
