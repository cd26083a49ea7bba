/*
 * Checks what a FileInspector opened on a folder tells about paths relative to it: a regular file
 * with its size, something else that exists, or nothing there. Each test lays out temporary
 * folders and compares a whole vector of states, which the states_in helper collects by asking one
 * inspector for the paths in turn. Letter case is tested on Windows and links elsewhere, so a
 * given build runs only one of those two tests.
 */
#include "platform/file_states.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::TempFolder;
using testing::write_file;
using Kind = FileState::Kind;

std::vector<FileState> states_in(const TempFolder& folder, const std::vector<std::string>& paths) {
    Result<FileInspector> inspector = FileInspector::open(folder.path());
    EXPECT_THAT(inspector, testing::Succeeded());
    std::vector<FileState> states;
    for (const std::string& path : paths) {
        // The inspector may be dereferenced only if it opened; otherwise a made-up failure stands
        // in, so each path is reported below instead of crashing the test.
        Result<FileState> state = inspector ? inspector->state_of(path)
                                            : Result<FileState>(fail_with("not opened"));
        EXPECT_THAT(state, testing::Succeeded()) << path;
        // A failed query still adds an entry, which keeps the states lined up with the paths. The
        // helper returns a value, so it can use only EXPECT checks, not ASSERT ones.
        states.push_back(state.value_or(FileState{FileState::Kind::other, 0}));
    }
    return states;
}

TEST(FileStates, TellsEachFileInTheOrderAskedWithoutLookingAtOthers) {
    TempFolder tree;
    write_file(tree / "bin" / "java", std::string(1234, 'j'));
    write_file(tree / "lib" / "amd64" / "server" / "libjvm.so", std::string(70'000, 'v'));
    write_file(tree / "release", "");
    write_file(tree / "lib" / "mine.jar", "added by the player");
    std::filesystem::create_directories(tree / "lib" / "tools");

    // lib/mine.jar exists but isn't asked for, so no state may appear for it. The last path goes
    // below the regular file release and must come back as missing, not as an error, since
    // states_in fails the test on an error.
    EXPECT_EQ(states_in(tree, {"lib/amd64/server/libjvm.so", "bin/java", "release", "lib/tools",
                               "bin/gone", "nowhere/x", "release/x"}),
              (std::vector<FileState>{{Kind::regular, 70'000},
                                      {Kind::regular, 1234},
                                      {Kind::regular, 0},
                                      {Kind::other, 0},
                                      {Kind::missing, 0},
                                      {Kind::missing, 0},
                                      {Kind::missing, 0}}));
}

#ifdef _WIN32
TEST(FileStates, FindsANameWhateverTheCaseOfItsLetters) {
    TempFolder tree;
    write_file(tree / "Lib" / "ext.jar", std::string(40, 'e'));

    EXPECT_EQ(states_in(tree, {"lib/Ext.jar", "LIB/EXT.JAR"}),
              (std::vector<FileState>{{Kind::regular, 40}, {Kind::regular, 40}}));
}
#else
TEST(FileStates, ALinkIsJudgedByWhatItLeadsTo) {
    TempFolder tree;
    TempFolder elsewhere;
    write_file(elsewhere / "big", std::string(500, 'b'));
    write_file(elsewhere / "inside" / "x", "x");
    std::filesystem::create_directories(tree / "lib");
    std::filesystem::create_symlink(elsewhere / "big", tree / "lib" / "linked");
    std::filesystem::create_directory_symlink(elsewhere / "inside", tree / "lib" / "folder");
    std::filesystem::create_symlink(elsewhere / "gone", tree / "lib" / "dangling");

    // The size of 500 is the target's, not the link's own. A link whose target is gone counts as
    // missing, and so does lib/Linked, which differs from an existing name only in its capital
    // letter.
    EXPECT_EQ(states_in(tree, {"lib/linked", "lib/folder", "lib/dangling", "lib/Linked"}),
              (std::vector<FileState>{{Kind::regular, 500},
                                      {Kind::other, 0},
                                      {Kind::missing, 0},
                                      {Kind::missing, 0}}));
}
#endif

// Opening fails both for an absent folder and for a path that names a file, so a missing state is
// only told below a root that could be opened.
TEST(FileStates, NothingCanBeToldBelowAFolderThatIsNotThere) {
    TempFolder tree;
    write_file(tree / "file", "not a folder");
    EXPECT_FALSE(FileInspector::open(tree / "missing").has_value());
    EXPECT_FALSE(FileInspector::open(tree / "file").has_value());
}

} // namespace
} // namespace quorl
