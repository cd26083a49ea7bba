#include "bootstrap/runtime_swap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;
using testing::FailedWith;
using testing::read_file;
using testing::Succeeded;
using testing::TempFolder;
using testing::write_file;

const char* name_of(SwapRepair repair) {
    switch (repair) {
    case SwapRepair::none:
        return "none";
    case SwapRepair::finish_swap:
        return "finish_swap";
    case SwapRepair::put_old_back:
        return "put_old_back";
    case SwapRepair::move_new_into_place:
        return "move_new_into_place";
    case SwapRepair::remove_old:
        return "remove_old";
    }
    return "?";
}

TEST(SwapRepair, EveryStateAKillCanLeaveIsFinishedWithoutLosingTheOnlyCompleteRuntime) {
    using enum FileKind;
    using enum SwapRepair;
    struct Row {
        bool archive;
        FileKind runtime;
        bool new_archive;
        FileKind new_runtime;
        FileKind old_runtime;
        SwapRepair expected;
    };
    const Row rows[] = {
        // Before the first rename: the upgrade itself goes on.
        {false, folder, false, folder, absent, none},
        {false, folder, true, folder, absent, none},
        // Between the renames.
        {false, absent, false, folder, folder, finish_swap},
        // The new runtime not (yet) complete: the old one goes back.
        {false, absent, true, folder, folder, put_old_back},
        {false, absent, true, absent, folder, put_old_back},
        {false, absent, false, absent, folder, put_old_back},
        {false, absent, false, regular, folder, put_old_back},
        // After both renames, or during the old one's removal.
        {false, folder, false, absent, folder, remove_old},
        {false, folder, true, folder, folder, remove_old},
        // No old runtime at all, a complete new one: it can serve at once.
        {false, absent, false, folder, absent, move_new_into_place},
        {false, absent, true, folder, absent, none},
        {false, absent, false, absent, absent, none},
        // An archive of the own runtime: the first run's steps own that folder.
        {true, absent, false, folder, folder, none},
        {true, folder, false, absent, folder, none},
        {true, absent, false, absent, folder, none},
        // Something else at the runtime folder's path is left to the first run's steps.
        {false, regular, false, folder, folder, none},
        {false, folder, false, absent, regular, none},
    };
    for (const Row& row : rows) {
        const DiskState state{.archive_exists = row.archive,
                              .runtime_folder = row.runtime,
                              .launcher = regular,
                              .new_archive_exists = row.new_archive,
                              .new_runtime_folder = row.new_runtime,
                              .old_runtime_folder = row.old_runtime};
        EXPECT_STREQ(name_of(swap_repair_for(state)), name_of(row.expected))
            << "archive " << row.archive << ", runtime " << static_cast<int>(row.runtime)
            << ", new archive " << row.new_archive << ", new " << static_cast<int>(row.new_runtime)
            << ", old " << static_cast<int>(row.old_runtime);
    }
}

// The runtime folders of a data directory, each holding a file that names where it came from.
class RuntimeFolders : public ::testing::Test {
protected:
    void make(const fs::path& folder, const std::string& origin) {
        write_file(folder / "bin" / "origin", origin);
    }

    // What each of the three folders holds now: its origin, or "" where there is none.
    std::map<std::string, std::string> layout() const {
        std::map<std::string, std::string> found;
        for (const fs::path& folder :
             {paths.runtime_folder, paths.new_runtime_folder, paths.old_runtime_folder})
            found[folder.filename().string()] =
                fs::exists(folder) ? read_file(folder / "bin" / "origin") : "";
        return found;
    }

    void repair() { repair_interrupted_swap(paths, swap_repair_for(read_disk_state(paths))); }

    TempFolder data;
    ProvisioningPaths paths{.runtime_archive = data / "launcher-jre.zip",
                            .runtime_folder = data / "launcher-jre",
                            .launcher = data / "Launcher.jar",
                            .runtime_folder_is_own = true,
                            .jre_version = "8u242+7",
                            .new_runtime_archive = data / "launcher-jre.new.zip",
                            .new_runtime_folder = data / "launcher-jre.new",
                            .old_runtime_folder = data / "launcher-jre.old"};
};

using Layout = std::map<std::string, std::string>;

TEST_F(RuntimeFolders, AKillBetweenTheRenamesIsFinished) {
    make(paths.new_runtime_folder, "new");
    make(paths.old_runtime_folder, "old");
    repair();
    EXPECT_EQ(layout(), (Layout{{"launcher-jre", "new"}, {"launcher-jre.new", ""},
                                {"launcher-jre.old", ""}}));
}

TEST_F(RuntimeFolders, AnUnfinishedNewRuntimeSendsTheOldOneBackAndStaysForTheNextRun) {
    make(paths.new_runtime_folder, "new, half extracted");
    write_file(paths.new_runtime_archive, "zip");
    make(paths.old_runtime_folder, "old");
    repair();
    EXPECT_EQ(layout(), (Layout{{"launcher-jre", "old"},
                                {"launcher-jre.new", "new, half extracted"},
                                {"launcher-jre.old", ""}}));
}

TEST_F(RuntimeFolders, TheOldRuntimeGoesOnceTheNewOneIsInPlace) {
    make(paths.runtime_folder, "new");
    make(paths.old_runtime_folder, "old, half removed");
    repair();
    EXPECT_EQ(layout(), (Layout{{"launcher-jre", "new"}, {"launcher-jre.new", ""},
                                {"launcher-jre.old", ""}}));
}

TEST_F(RuntimeFolders, TheSwapPutsTheNewRuntimeInPlaceAndRemovesTheOld) {
    make(paths.runtime_folder, "old");
    make(paths.new_runtime_folder, "new");
    ASSERT_THAT(swap_in_new_runtime(paths), Succeeded());
    EXPECT_EQ(layout(), (Layout{{"launcher-jre", "new"}, {"launcher-jre.new", ""},
                                {"launcher-jre.old", ""}}));
}

TEST_F(RuntimeFolders, ARefusedSwapLeavesBothRuntimesWhereTheyWere) {
    make(paths.runtime_folder, "old");
    make(paths.new_runtime_folder, "new");
    // Something at the old runtime's place that no rename replaces.
    write_file(paths.old_runtime_folder / "held", "");
    EXPECT_THAT(swap_in_new_runtime(paths), FailedWith("Can't replace jre"));
    EXPECT_EQ(read_file(paths.runtime_folder / "bin" / "origin"), "old");
    EXPECT_EQ(read_file(paths.new_runtime_folder / "bin" / "origin"), "new");
}

TEST_F(RuntimeFolders, ASecondRenameThatFailsPutsTheOldRuntimeBack) {
    make(paths.runtime_folder, "old");
    // No new runtime to move in: the second rename fails after the first succeeded.
    EXPECT_THAT(swap_in_new_runtime(paths), FailedWith("Can't replace jre"));
    EXPECT_EQ(layout(), (Layout{{"launcher-jre", "old"}, {"launcher-jre.new", ""},
                                {"launcher-jre.old", ""}}));
}

} // namespace
} // namespace quorl
