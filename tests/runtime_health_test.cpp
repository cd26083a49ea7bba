/*
 * Tests how a runtime folder is judged: by the files its manifest lists or, without a manifest, by
 * its java alone. The fixture lays out three files and a matching manifest, and the tests then
 * damage that folder step by step, so later expectations build on earlier changes. Two of them
 * also check the log line that reports the damage.
 */
#include "jre/runtime_health.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jre/runtime_record.h"
#include "jre/system_java.h"
#include "recorded_events.h"
#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::RecordedEvents;
using testing::TempFolder;
using testing::write_file;

// A runtime folder as an extraction leaves it: its files and the manifest that lists them.
class RuntimeHealth : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(runtime / "bin" / "java", std::string(100, 'j'));
        write_file(runtime / "lib" / "rt.jar", std::string(5000, 'r'));
        write_file(runtime / "lib" / "security" / "cacerts", std::string(700, 'c'));
        // The sizes must equal those written above, or the untouched folder would already count as
        // damaged. The last field is a plain 0, not computed from the contents, so these tests
        // rest on size and presence only.
        const std::vector<ManifestFile> files = {
            {"bin/java", 100, 0}, {"lib/rt.jar", 5000, 0}, {"lib/security/cacerts", 700, 0}};
        ASSERT_THAT(write_runtime_manifest(runtime.path(), files), testing::Succeeded());
    }

    // GoogleTest builds a new fixture for each test, so no damage carries over from one to the
    // next.
    TempFolder runtime;
};

TEST_F(RuntimeHealth, OnlyALostOrResizedFileOfTheManifestIsDamage) {
    using Files = std::vector<std::string>;
    EXPECT_EQ(damaged_runtime_files(runtime.path()), Files{});
    // Neither change is damage: mine.jar is not in the manifest, and cacerts, though grown from
    // 700 to 900 bytes, is checked for presence only.
    write_file(runtime / "lib" / "mine.jar", "added by the player");
    write_file(runtime / "lib" / "security" / "cacerts", std::string(900, 'c'));
    EXPECT_EQ(damaged_runtime_files(runtime.path()), Files{});

    write_file(runtime / "lib" / "rt.jar", std::string(812, 'r'));
    {
        // Recording lasts for this block alone, so the list holds the event of one check and not
        // those of the checks around it.
        RecordedEvents recorded;
        EXPECT_EQ(damaged_runtime_files(runtime.path()), Files{"lib/rt.jar"});
        EXPECT_EQ(recorded.events, std::vector<std::string>{
                                       "jre: runtime folder damaged (1 of 3 files): resized "
                                       "lib/rt.jar: 812 bytes, 5000 recorded"});
    }
    // rt.jar still has its 812 bytes, so all three files are now reported, in the manifest's
    // order. For cacerts a changed size was fine, but its absence is not.
    std::filesystem::remove(runtime / "bin" / "java");
    std::filesystem::remove(runtime / "lib" / "security" / "cacerts");
    EXPECT_EQ(damaged_runtime_files(runtime.path()),
              (Files{"bin/java", "lib/rt.jar", "lib/security/cacerts"}));
}

TEST(RuntimeJava, IsThereOnlyAsAFile) {
    TempFolder runtime;
    EXPECT_FALSE(runtime_has_java(runtime.path()));
    // This makes a folder at the path of the executable itself, so a check for mere existence
    // would wrongly pass.
    std::filesystem::create_directories(java_executable(runtime.path()));
    EXPECT_FALSE(runtime_has_java(runtime.path()));
    std::filesystem::remove(java_executable(runtime.path()));
    write_file(java_executable(runtime.path()), "java");
    EXPECT_TRUE(runtime_has_java(runtime.path()));
}

// An earlier build's runtime has no list: only the one file the launcher surely needs is
// judged, and whatever else it lost is taken as it is.
TEST_F(RuntimeHealth, AFolderWithoutItsManifestIsJudgedByItsJavaAlone) {
    using Files = std::vector<std::string>;
    std::filesystem::remove(runtime_manifest_path(runtime.path()));
    // With the manifest in place this loss would be reported; without it, it goes unnoticed.
    std::filesystem::remove(runtime / "lib" / "rt.jar");
    // The fixture wrote bin/java, which is not the executable's name on Windows, so the file is
    // written under the platform's own name.
    write_file(java_executable(runtime.path()), "java");
    EXPECT_EQ(damaged_runtime_files(runtime.path()), Files{});

    std::filesystem::remove(java_executable(runtime.path()));
    // The reported name has a forward slash on Windows too, where only the .exe ending differs.
    const std::string java = Path::preferred_separator == '\\' ? "bin/java.exe" : "bin/java";
    RecordedEvents recorded;
    EXPECT_EQ(damaged_runtime_files(runtime.path()), Files{java});
    EXPECT_EQ(recorded.events,
              Files{"jre: runtime folder without a manifest damaged: missing " + java});
}

} // namespace
} // namespace quorl
