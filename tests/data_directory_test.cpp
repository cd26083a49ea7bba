/*
 * Checks that the paths of the launcher and its Java runtime come from joining fixed names onto
 * the data folder, and that looking up that folder does not create it.
 */
#include "bootstrap/data_directory.h"

#include <gtest/gtest.h>

namespace quorl {
namespace {

TEST(DataDirectory, PathsAreJoinedOntoTheProjectFolder) {
    // A hexadecimal escape runs on for as long as hexadecimal digits follow: the y ends \xA4 here,
    // while a letter from a to f would need a literal of its own.
    Path roaming = path_from_utf8("/home/pl\xC3\xA4yer/\xE6\x97\xA5\xE6\x9C\xAC");
    Path data = roaming / path_from_utf8("QUORL");
    EXPECT_EQ(launcher_path(data), roaming / "QUORL" / "Launcher.jar");
    EXPECT_EQ(runtime_archive_path(data), roaming / "QUORL" / "launcher-jre.zip");
    EXPECT_EQ(own_runtime_folder(data), roaming / "QUORL" / "launcher-jre");
    EXPECT_EQ(new_runtime_archive_path(data), roaming / "QUORL" / "launcher-jre.new.zip");
    EXPECT_EQ(new_runtime_folder(data), roaming / "QUORL" / "launcher-jre.new");
    EXPECT_EQ(old_runtime_folder(data), roaming / "QUORL" / "launcher-jre.old");
    // Characters outside Latin-1 survive the round trip unchanged.
    EXPECT_EQ(path_to_utf8(launcher_path(data)).value(),
              path_to_utf8(roaming).value() + std::string(1, Path::preferred_separator) +
                  "QUORL" + std::string(1, Path::preferred_separator) + "Launcher.jar");
}

TEST(DataDirectory, IsFoundWithoutBeingCreated) {
    Result<Path> data = find_data_directory("QUORL-never-created-by-this-test");
    ASSERT_TRUE(data) << failure_text(data.error());
    EXPECT_EQ(data->filename(), "QUORL-never-created-by-this-test");
    // Holds only while no folder of that name is there already, hence a name nothing else should
    // use.
    EXPECT_FALSE(std::filesystem::exists(*data));
}

} // namespace
} // namespace quorl
