#include "bootstrap/runtime_swap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "jre/runtime_record.h"
#include "jre/system_java.h"
#include "result_matchers.h"
#include "temp_folder.h"
#include "test_names.h"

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
        bool new_recorded; // the new runtime's record names the configured version
        FileKind old_runtime;
        SwapRepair expected;
    };
    const Row rows[] = {
        // Before the first rename: the upgrade itself goes on.
        {false, folder, false, folder, true, absent, none},
        {false, folder, true, folder, false, absent, none},
        // Between the renames.
        {false, absent, false, folder, true, folder, finish_swap},
        // The new runtime not (yet) complete: the old one goes back.
        {false, absent, true, folder, false, folder, put_old_back},
        {false, absent, true, folder, true, folder, put_old_back},
        {false, absent, true, absent, false, folder, put_old_back},
        {false, absent, false, absent, false, folder, put_old_back},
        {false, absent, false, regular, false, folder, put_old_back},
        // Its extraction stopped and its archive deleted since (by a cleaner, say), or made
        // by a build that asked for another version: no record, however whole it looks.
        {false, absent, false, folder, false, folder, put_old_back},
        // After both renames, or during the old one's removal.
        {false, folder, false, absent, false, folder, remove_old},
        {false, folder, true, folder, false, folder, remove_old},
        // No old runtime at all, a complete new one: it can serve at once.
        {false, absent, false, folder, true, absent, move_new_into_place},
        {false, absent, false, folder, false, absent, none},
        {false, absent, true, folder, true, absent, none},
        {false, absent, false, absent, false, absent, none},
        // An archive of the own runtime: the first run's steps own that folder.
        {true, absent, false, folder, true, folder, none},
        {true, folder, false, absent, false, folder, none},
        {true, absent, false, absent, false, folder, none},
        // Something else at the runtime folder's path is left to the first run's steps.
        {false, regular, false, folder, true, folder, none},
        {false, folder, false, absent, false, regular, none},
    };
    for (const Row& row : rows) {
        const DiskState state{.archive_exists = row.archive,
                              .runtime_folder = row.runtime,
                              .launcher = regular,
                              .new_archive_exists = row.new_archive,
                              .new_runtime_folder = row.new_runtime,
                              .new_runtime_recorded = row.new_recorded,
                              .old_runtime_folder = row.old_runtime};
        EXPECT_STREQ(name_of(swap_repair_for(state)), name_of(row.expected))
            << "archive " << row.archive << ", runtime " << static_cast<int>(row.runtime)
            << ", new archive " << row.new_archive << ", new " << static_cast<int>(row.new_runtime)
            << (row.new_recorded ? " recorded" : " unrecorded") << ", old "
            << static_cast<int>(row.old_runtime);
    }
}

// The runtime folders of a data directory, each holding a file that names where it came from,
// and what a swap or the repair of an interrupted one makes of them.
using Layout = std::map<std::string, std::string>;

enum class Action { repair, swap };

struct LayoutCase {
    const char* name;
    Layout before;           // folder name to its origin; the others are absent
    const char* new_record;  // the version the new runtime's record names, or none
    bool new_archive;        // the new runtime's archive lies beside it
    Action action;
    const char* failure;     // the swap's failure text, or none
    Layout after;            // every runtime folder's origin, "" where there is none
};

const LayoutCase layout_cases[] = {
    {"a kill between the renames is finished",
     {{"launcher-jre.new", "new"}, {"launcher-jre.old", "old"}}, "8u242+7", false,
     Action::repair, nullptr,
     {{"launcher-jre", "new"}, {"launcher-jre.new", ""}, {"launcher-jre.old", ""}}},
    {"an unfinished new runtime sends the old one back and stays for the next run",
     {{"launcher-jre.new", "new, half extracted"}, {"launcher-jre.old", "old"}}, nullptr, true,
     Action::repair, nullptr,
     {{"launcher-jre", "old"}, {"launcher-jre.new", "new, half extracted"},
      {"launcher-jre.old", ""}}},
    {"a new runtime whose archive went before its record sends the old one back",
     {{"launcher-jre.new", "new, half extracted"}, {"launcher-jre.old", "old"}}, nullptr, false,
     Action::repair, nullptr,
     {{"launcher-jre", "old"}, {"launcher-jre.new", "new, half extracted"},
      {"launcher-jre.old", ""}}},
    {"a new runtime without its record is not moved into an empty place",
     {{"launcher-jre.new", "new, half extracted"}}, nullptr, false, Action::repair, nullptr,
     {{"launcher-jre", ""}, {"launcher-jre.new", "new, half extracted"},
      {"launcher-jre.old", ""}}},
    {"a complete new runtime is moved into an empty place",
     {{"launcher-jre.new", "new"}}, "8u242+7", false, Action::repair, nullptr,
     {{"launcher-jre", "new"}, {"launcher-jre.new", ""}, {"launcher-jre.old", ""}}},
    {"the old runtime goes once the new one is in place",
     {{"launcher-jre", "new"}, {"launcher-jre.old", "old, half removed"}}, nullptr, false,
     Action::repair, nullptr,
     {{"launcher-jre", "new"}, {"launcher-jre.new", ""}, {"launcher-jre.old", ""}}},
    {"the swap puts the new runtime in place and removes the old",
     {{"launcher-jre", "old"}, {"launcher-jre.new", "new"}}, "8u242+7", false, Action::swap,
     nullptr, {{"launcher-jre", "new"}, {"launcher-jre.new", ""}, {"launcher-jre.old", ""}}},
    {"a new runtime of another version is removed, not swapped in",
     {{"launcher-jre", "old"}, {"launcher-jre.new", "new, from a build that asked for 8u232+10"}},
     "8u232+10", false, Action::swap, nullptr,
     {{"launcher-jre", "old"}, {"launcher-jre.new", ""}, {"launcher-jre.old", ""}}},
    {"a new runtime without its record is removed, not swapped in",
     {{"launcher-jre", "old"}, {"launcher-jre.new", "new, its extraction stopped"}}, nullptr,
     false, Action::swap, nullptr,
     {{"launcher-jre", "old"}, {"launcher-jre.new", ""}, {"launcher-jre.old", ""}}},
    {"a refused swap leaves both runtimes where they were",
     // Something at the old runtime's place that no rename replaces.
     {{"launcher-jre", "old"}, {"launcher-jre.new", "new"}, {"launcher-jre.old", "in the way"}},
     "8u242+7", false, Action::swap, "Can't replace jre",
     {{"launcher-jre", "old"}, {"launcher-jre.new", "new"}, {"launcher-jre.old", "in the way"}}},
    {"a swap without a new runtime moves nothing",
     {{"launcher-jre", "old"}}, nullptr, false, Action::swap, "Can't replace jre",
     {{"launcher-jre", "old"}, {"launcher-jre.new", ""}, {"launcher-jre.old", ""}}},
};

class RuntimeFolders : public ::testing::TestWithParam<LayoutCase> {
protected:
    void lay_out(const LayoutCase& given) {
        for (const auto& [name, origin] : given.before)
            write_file(data / name / "bin" / "origin", origin);
        if (given.new_record) {
            ASSERT_THAT(write_runtime_record(paths.new_runtime_folder, given.new_record),
                        Succeeded());
        }
        if (given.new_archive)
            write_file(paths.new_runtime_archive, "zip");
    }

    // What each of the three folders holds now: its origin, or "" where there is none.
    Layout layout() const {
        Layout found;
        for (const fs::path& folder :
             {paths.runtime_folder, paths.new_runtime_folder, paths.old_runtime_folder})
            found[folder.filename().string()] =
                fs::exists(folder) ? read_file(folder / "bin" / "origin") : "";
        return found;
    }

    TempFolder data;
    ProvisioningPaths paths{.runtime_archive = data / "launcher-jre.zip",
                            .runtime_folder = data / "launcher-jre",
                            .launcher = data / "Launcher.jar",
                            .runtime_folder_is_own = true,
                            .jre_version = "8u242+7",
                            .new_runtime_archive = data / "launcher-jre.new.zip",
                            .new_runtime_folder = data / "launcher-jre.new",
                            .old_runtime_folder = data / "launcher-jre.old",
                            .set_aside_folder = data / "launcher-jre.removed",
                            .repair_record = data / "launcher-jre.repaired"};
};

TEST_P(RuntimeFolders, EndAsExpected) {
    const LayoutCase& given = GetParam();
    lay_out(given);
    if (given.action == Action::repair) {
        EXPECT_THAT(repair_interrupted_swap(paths, swap_repair_for(read_disk_state(paths))),
                    Succeeded());
    } else if (given.failure) {
        EXPECT_THAT(swap_in_new_runtime(paths), FailedWith(given.failure));
    } else {
        EXPECT_THAT(swap_in_new_runtime(paths), Succeeded());
    }
    EXPECT_EQ(layout(), given.after);
}

TEST_F(RuntimeFolders, WhatAnUpgradeLeftGoesOnceTheRuntimeHoldsTheConfiguredVersionWhole) {
    write_file(paths.runtime_folder / "bin" / "origin", "new");
    write_file(paths.new_runtime_folder / "bin" / "origin", "unfinished");
    const fs::path staging = data / "launcher-jre.new.zip.part";
    const fs::path kept[] = {paths.new_runtime_archive, staging,
                             data / "launcher-jre.new.zip.part.resume"};
    for (const fs::path& file : kept)
        write_file(file, "kept");

    // Outdated: the upgrade goes on from what it left.
    ASSERT_THAT(write_runtime_record(paths.runtime_folder, "8u232+10"), Succeeded());
    EXPECT_FALSE(remove_upgrade_leftovers(paths, read_disk_state(paths)));
    for (const fs::path& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;

    // Of the configured version but damaged: what lies beside it is its repair, going on.
    ASSERT_THAT(write_runtime_record(paths.runtime_folder, paths.jre_version), Succeeded());
    const std::vector<ManifestFile> lost_java = {{"bin/java", 4, 0}};
    ASSERT_THAT(write_runtime_manifest(paths.runtime_folder, lost_java), Succeeded());
    EXPECT_FALSE(remove_upgrade_leftovers(paths, read_disk_state(paths)));
    for (const fs::path& file : kept)
        EXPECT_TRUE(fs::exists(file)) << file;

    // Without its manifest, a runtime is judged by its java alone.
    fs::remove(runtime_manifest_path(paths.runtime_folder));
    write_file(java_executable(paths.runtime_folder), "java");
    EXPECT_TRUE(remove_upgrade_leftovers(paths, read_disk_state(paths)));
    for (const fs::path& file : kept)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_EQ(layout(), (Layout{{"launcher-jre", "new"}, {"launcher-jre.new", ""},
                                {"launcher-jre.old", ""}}));
    EXPECT_FALSE(remove_upgrade_leftovers(paths, read_disk_state(paths)));
}

INSTANTIATE_TEST_SUITE_P(Swap, RuntimeFolders, ::testing::ValuesIn(layout_cases),
                         [](const ::testing::TestParamInfo<LayoutCase>& layout) {
                             return testing::test_name_of(layout.param.name);
                         });

} // namespace
} // namespace quorl
