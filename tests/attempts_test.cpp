#include "bootstrap/attempts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bootstrap/runtime_swap.h"
#include "jre/runtime_record.h"
#include "jre/runtime_version.h"
#include "result_matchers.h"
#include "temp_folder.h"
#include "test_names.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::read_file;
using testing::Succeeded;
using testing::TempFolder;
using testing::write_file;

TEST(AttemptSelection, PicksTheCaseFromTheDiskInTheFixedOrder) {
    using enum FileKind;
    struct Row {
        DiskState state;
        AttemptCase expected;
    };
    const Row rows[] = {
        {{true, folder, regular}, AttemptCase::check_extracted_jre},
        {{true, regular, absent}, AttemptCase::check_extracted_jre},
        {{true, absent, regular}, AttemptCase::check_download_archive},
        {{false, absent, regular}, AttemptCase::download_jre},
        {{false, regular, regular}, AttemptCase::download_jre},
        {{false, folder, absent}, AttemptCase::download_launcher},
        {{false, folder, folder}, AttemptCase::download_launcher},
        {{false, folder, regular}, AttemptCase::verify_launcher},
    };
    for (const Row& row : rows)
        EXPECT_EQ(select_attempt_case(row.state), row.expected)
            << "archive " << row.state.archive_exists << ", folder "
            << static_cast<int>(row.state.runtime_folder) << ", launcher "
            << static_cast<int>(row.state.launcher);
}

TEST(AttemptSelection, AnOutdatedOwnRuntimeIsUpgradedBesideItUnlessTheRunGaveUp) {
    using enum FileKind;
    struct Row {
        bool outdated;
        bool new_archive;
        FileKind new_runtime;
        bool upgrading;
        AttemptCase expected;
    };
    const Row rows[] = {
        {false, false, absent, true, AttemptCase::verify_launcher},
        {false, true, folder, true, AttemptCase::verify_launcher},
        {true, false, absent, true, AttemptCase::download_new_jre},
        {true, false, regular, true, AttemptCase::download_new_jre},
        {true, true, absent, true, AttemptCase::check_download_new_archive},
        {true, true, folder, true, AttemptCase::check_extracted_new_jre},
        {true, true, regular, true, AttemptCase::check_extracted_new_jre},
        {true, false, folder, true, AttemptCase::swap_in_new_jre},
        {true, false, absent, false, AttemptCase::verify_launcher},
        {true, true, folder, false, AttemptCase::verify_launcher},
        {true, false, folder, false, AttemptCase::verify_launcher},
    };
    for (const Row& row : rows) {
        const DiskState state{.archive_exists = false,
                              .runtime_folder = folder,
                              .launcher = regular,
                              .runtime_outdated = row.outdated,
                              .new_archive_exists = row.new_archive,
                              .new_runtime_folder = row.new_runtime};
        EXPECT_EQ(select_attempt_case(state, row.upgrading), row.expected)
            << "outdated " << row.outdated << ", new archive " << row.new_archive << ", new "
            << static_cast<int>(row.new_runtime) << ", upgrading " << row.upgrading;
    }
    // The own runtime's first run goes before any upgrade.
    const DiskState unfinished{.archive_exists = true,
                               .runtime_folder = folder,
                               .launcher = regular,
                               .runtime_outdated = true};
    EXPECT_EQ(select_attempt_case(unfinished, true), AttemptCase::check_extracted_jre);
}

TEST(AttemptSelection, ADamagedOwnRuntimeIsRemovedOnceARun) {
    using enum FileKind;
    struct Row {
        bool damaged;
        bool outdated;
        bool healing;
        AttemptCase expected;
    };
    const Row rows[] = {
        {true, false, true, AttemptCase::remove_damaged_jre},
        // Fetched again, it comes in the configured version.
        {true, true, true, AttemptCase::remove_damaged_jre},
        {true, false, false, AttemptCase::verify_launcher},
        {true, true, false, AttemptCase::download_new_jre},
        {false, false, true, AttemptCase::verify_launcher},
    };
    for (const Row& row : rows) {
        const DiskState state{.archive_exists = false,
                              .runtime_folder = folder,
                              .launcher = regular,
                              .runtime_outdated = row.outdated,
                              .runtime_damaged = row.damaged};
        EXPECT_EQ(select_attempt_case(state, true, row.healing), row.expected)
            << "damaged " << row.damaged << ", outdated " << row.outdated << ", healing "
            << row.healing;
    }
}

// Steps that record their calls and change the disk the way the real ones
// do, unless a test swaps in other behaviour.
class RecordingSteps final : public ProvisioningSteps {
public:
    explicit RecordingSteps(const ProvisioningPaths& paths) : paths_(paths) {}

    std::vector<std::string> calls;
    std::function<Result<void>()> on_check_extracted = [] { return Result<void>(); };
    std::function<Result<void>()> on_check_download = [this] {
        std::filesystem::create_directories(paths_.runtime_folder / "bin");
        write_file(runtime_record_path(paths_.runtime_folder),
                   runtime_record_text(paths_.jre_version));
        std::filesystem::remove(paths_.runtime_archive);
        return Result<void>();
    };
    std::function<Result<void>()> on_download_jre = [this] {
        write_file(paths_.runtime_archive, "zip");
        return Result<void>();
    };
    std::function<Result<void>()> on_remove_damaged = [this] {
        std::filesystem::remove_all(paths_.runtime_folder);
        return Result<void>();
    };
    std::function<Result<void>()> on_download_launcher = [this] {
        write_file(paths_.launcher, "jar");
        return Result<void>();
    };
    std::function<Result<LauncherVerdict>()> on_verify = [] {
        return Result<LauncherVerdict>(LauncherVerdict::accepted);
    };
    std::function<LauncherVerdict()> on_judge = [] { return LauncherVerdict::accepted; };
    std::function<Result<void>()> on_check_extracted_new = [] { return Result<void>(); };
    std::function<Result<void>()> on_check_download_new = [this] {
        std::filesystem::create_directories(paths_.new_runtime_folder / "bin");
        write_file(runtime_record_path(paths_.new_runtime_folder),
                   runtime_record_text(paths_.jre_version));
        std::filesystem::remove(paths_.new_runtime_archive);
        return Result<void>();
    };
    std::function<Result<void>()> on_download_new = [this] {
        write_file(paths_.new_runtime_archive, "new zip");
        return Result<void>();
    };
    std::function<Result<void>()> on_swap = [this] { return swap_in_new_runtime(paths_); };

    Result<void> check_extracted_jre() override { return record("check_extracted_jre", on_check_extracted); }
    Result<void> check_download_archive() override {
        return record("check_download_archive", on_check_download);
    }
    Result<void> download_jre() override { return record("download_jre", on_download_jre); }
    Result<void> remove_damaged_jre() override {
        return record("remove_damaged_jre", on_remove_damaged);
    }
    Result<void> download_launcher() override {
        return record("download_launcher", on_download_launcher);
    }
    Result<LauncherVerdict> verify_launcher() override { return record("verify_launcher", on_verify); }
    LauncherVerdict judge_launcher() override {
        calls.push_back("judge_launcher");
        return on_judge();
    }
    Result<void> run_launcher() override {
        calls.push_back("run_launcher");
        return {};
    }
    Result<void> check_extracted_new_jre() override {
        return record("check_extracted_new_jre", on_check_extracted_new);
    }
    Result<void> check_download_new_archive() override {
        return record("check_download_new_archive", on_check_download_new);
    }
    Result<void> download_new_jre() override { return record("download_new_jre", on_download_new); }
    Result<void> swap_in_new_jre() override { return record("swap_in_new_jre", on_swap); }
    void upgrade_postponed(std::string_view reason) override {
        calls.push_back("upgrade_postponed: " + std::string(reason));
    }

private:
    template <typename T>
    Result<T> record(const char* name, const std::function<Result<T>()>& behaviour) {
        calls.push_back(name);
        return behaviour();
    }

    const ProvisioningPaths& paths_;
};

class AttemptLoop : public ::testing::Test {
protected:
    TempFolder data;
    ProvisioningPaths paths{data / "launcher-jre.zip",      data / "launcher-jre",
                            data / "Launcher.jar",          true,
                            "8u242+7",                      data / "launcher-jre.new.zip",
                            data / "launcher-jre.new",      data / "launcher-jre.old"};
    RecordingSteps steps{paths};

    // A runtime and a launcher jar that a build of an earlier version left.
    void make_outdated_runtime() {
        write_file(runtime_record_path(paths.runtime_folder), runtime_record_text("8u232+10"));
        write_file(paths.runtime_folder / "bin" / "java", "old java");
        write_file(paths.launcher, "jar");
    }
    std::string runtime_version() const {
        return jre_version_in_record(read_file(runtime_record_path(paths.runtime_folder)))
            .value_or("none");
    }
};

using Calls = std::vector<std::string>;

TEST_F(AttemptLoop, FirstRunGoesFromAnEmptyFolderToAStartedLauncher) {
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"download_jre", "check_download_archive", "download_launcher",
                                  "run_launcher"}));
}

TEST_F(AttemptLoop, LaterRunOnlyVerifiesAndStarts) {
    std::filesystem::create_directories(paths.runtime_folder);
    write_file(paths.launcher, "jar");
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"verify_launcher", "run_launcher"}));
}

TEST_F(AttemptLoop, RejectedLauncherIsDownloadedAgainAndStartedUnverified) {
    std::filesystem::create_directories(paths.runtime_folder);
    write_file(paths.launcher, "small");
    steps.on_verify = [&] {
        std::filesystem::remove(paths.launcher);
        return Result<LauncherVerdict>(LauncherVerdict::rejected);
    };
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"verify_launcher", "download_launcher", "run_launcher"}));
}

TEST_F(AttemptLoop, ArchiveThatNeverMatchesRunsOutOfAttempts) {
    steps.on_check_download = [&] {
        std::filesystem::remove(paths.runtime_archive);
        return Result<void>();
    };
    EXPECT_THAT(run_attempts(paths, steps), FailedWith("Can't start launcher"));
    EXPECT_EQ(steps.calls, (Calls{"download_jre", "check_download_archive", "download_jre",
                                  "check_download_archive", "download_jre", "check_download_archive"}));
}

TEST_F(AttemptLoop, UnfinishedExtractionIsCheckedThenRepaired) {
    write_file(paths.runtime_archive, "zip");
    write_file(paths.runtime_folder / "bin" / "half", "");
    steps.on_check_extracted = [&] {
        std::filesystem::remove_all(paths.runtime_folder);
        return Result<void>();
    };
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"check_extracted_jre", "check_download_archive",
                                  "download_launcher", "run_launcher"}));
}

TEST_F(AttemptLoop, AFailingStepEndsTheRunAtOnce) {
    steps.on_download_jre = [] {
        return with_context(Result<void>(fail_with("connection refused")), "Can't download jre");
    };
    EXPECT_THAT(run_attempts(paths, steps), FailedWith("Can't download jre"));
    EXPECT_EQ(steps.calls, (Calls{"download_jre"}));
}

TEST_F(AttemptLoop, AFileAtTheRuntimeFolderIsCheckedAgainstTheArchive) {
    write_file(paths.runtime_folder, "not a folder");
    steps.on_check_extracted = [] {
        return with_context(Result<void>(fail_with("not a folder")), "Can't delete file");
    };
    EXPECT_THAT(run_attempts(paths, steps), FailedWith("Can't delete file"));
    EXPECT_EQ(steps.calls, (Calls{"download_jre", "check_extracted_jre"}));
}

TEST_F(AttemptLoop, ASystemJavaHomeIgnoresALeftoverArchive) {
    TempFolder system_java;
    paths.runtime_folder = system_java.path();
    paths.runtime_folder_is_own = false;
    write_file(paths.runtime_archive, "zip");
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"download_launcher", "run_launcher"}));
    EXPECT_TRUE(std::filesystem::exists(paths.runtime_archive));
}

TEST_F(AttemptLoop, ARecordTemporaryLeftInTheRuntimeIsRemoved) {
    make_outdated_runtime();
    write_file(runtime_record_path(paths.runtime_folder), runtime_record_text("8u242+7"));
    // A run killed while it wrote the record, or whose deletion of it was refused.
    write_file(temporary_of(runtime_record_path(paths.runtime_folder)), "jre_ver");
    write_file(temporary_of(runtime_manifest_path(paths.runtime_folder)), "quorl-runtime-man");
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"verify_launcher", "run_launcher"}));
    EXPECT_EQ(file_kind(temporary_of(runtime_record_path(paths.runtime_folder))),
              FileKind::absent);
    EXPECT_EQ(file_kind(temporary_of(runtime_manifest_path(paths.runtime_folder))),
              FileKind::absent);
}

} // namespace
} // namespace quorl

namespace quorl {
namespace {

// A runtime whose manifest lists a java that is no longer there.
void make_damaged_runtime(const Path& runtime_folder, const std::string& jre_version) {
    write_file(runtime_record_path(runtime_folder), runtime_record_text(jre_version));
    write_file(runtime_folder / "lib" / "rt.jar", "rt");
    const std::vector<ManifestFile> files = {{"bin/java", 8, 0}, {"lib/rt.jar", 2, 0}};
    ASSERT_THAT(write_runtime_manifest(runtime_folder, files), Succeeded());
}

TEST_F(AttemptLoop, ARuntimeThatLostAFileIsFetchedAgainBeforeTheLauncherStarts) {
    make_damaged_runtime(paths.runtime_folder, paths.jre_version);
    write_file(paths.launcher, "jar");
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"remove_damaged_jre", "download_jre", "check_download_archive",
                                  "verify_launcher", "run_launcher"}));
}

TEST_F(AttemptLoop, ARuntimeStillDamagedWhenFetchedAgainIsNotFetchedAThirdTime) {
    make_damaged_runtime(paths.runtime_folder, paths.jre_version);
    write_file(paths.launcher, "jar");
    steps.on_check_download = [&] {
        make_damaged_runtime(paths.runtime_folder, paths.jre_version);
        std::filesystem::remove(paths.runtime_archive);
        return Result<void>();
    };
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"remove_damaged_jre", "download_jre", "check_download_archive",
                                  "verify_launcher", "run_launcher"}));
}

TEST_F(AttemptLoop, ADamagedSystemJavaIsTakenAsItIs) {
    TempFolder system_java;
    make_damaged_runtime(system_java.path(), paths.jre_version);
    paths.runtime_folder = system_java.path();
    paths.runtime_folder_is_own = false;
    write_file(paths.launcher, "jar");
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"verify_launcher", "run_launcher"}));
}

// A run of a build that asks for 8u242+7 where one that asked for 8u232+10 left its runtime
// and launcher jar, and what the data directory holds besides.
struct UpgradeRun {
    const char* name;
    // Lays out what an earlier run left beyond the outdated runtime, and changes the steps.
    void (*given)(const ProvisioningPaths& paths, RecordingSteps& steps);
    std::vector<std::string> calls;
    const char* version_after; // in the runtime folder's record
    bool new_runtime_kept;
};

void nothing_more(const ProvisioningPaths&, RecordingSteps&) {}

Result<void> fails_with(const char* cause, const char* context) {
    return with_context(Result<void>(fail_with(cause)), context);
}

// Extracted as far as its `release` file, the archive gone before the record was written.
void half_new_runtime_without_archive(const ProvisioningPaths& paths) {
    write_file(paths.new_runtime_folder / "release", "JAVA_VERSION=\"1.8.0_242\"\n");
    write_file(paths.new_runtime_folder / "bin" / "half", "");
}

const UpgradeRun upgrade_runs[] = {
    {"an outdated runtime is replaced before the launcher starts", nothing_more,
     {"download_new_jre", "check_download_new_archive", "swap_in_new_jre", "verify_launcher",
      "run_launcher"},
     "8u242+7", false},
    {"a runtime of the configured version is not touched",
     [](const ProvisioningPaths& paths, RecordingSteps&) {
         write_file(runtime_record_path(paths.runtime_folder), runtime_record_text("8u242+7"));
     },
     {"verify_launcher", "run_launcher"}, "8u242+7", false},
    {"an upgrade goes on from where the last run stopped",
     [](const ProvisioningPaths& paths, RecordingSteps& steps) {
         write_file(paths.new_runtime_archive, "new zip");
         write_file(paths.new_runtime_folder / "bin" / "half", "");
         steps.on_check_extracted_new = [&paths] {
             std::filesystem::remove_all(paths.new_runtime_folder);
             return Result<void>();
         };
     },
     {"check_extracted_new_jre", "check_download_new_archive", "swap_in_new_jre",
      "verify_launcher", "run_launcher"},
     "8u242+7", false},
    {"a new runtime whose archive went before its record is fetched again",
     [](const ProvisioningPaths& paths, RecordingSteps&) {
         half_new_runtime_without_archive(paths);
     },
     {"swap_in_new_jre", "download_new_jre", "check_download_new_archive", "swap_in_new_jre",
      "verify_launcher", "run_launcher"},
     "8u242+7", false},
    {"the old runtime set aside beside such a new one comes back first",
     [](const ProvisioningPaths& paths, RecordingSteps&) {
         half_new_runtime_without_archive(paths);
         std::filesystem::rename(paths.runtime_folder, paths.old_runtime_folder);
     },
     {"swap_in_new_jre", "download_new_jre", "check_download_new_archive", "swap_in_new_jre",
      "verify_launcher", "run_launcher"},
     "8u242+7", false},
    {"a failed upgrade step starts the launcher with the outdated runtime",
     [](const ProvisioningPaths&, RecordingSteps& steps) {
         steps.on_download_new = [] { return fails_with("404", "Can't download jre"); };
     },
     {"download_new_jre", "upgrade_postponed: Can't download jre", "verify_launcher",
      "run_launcher"},
     "8u232+10", false},
    {"a refused swap keeps the new runtime for the next run",
     [](const ProvisioningPaths&, RecordingSteps& steps) {
         steps.on_swap = [] { return fails_with("in use", "Can't replace jre"); };
     },
     {"download_new_jre", "check_download_new_archive", "swap_in_new_jre",
      "upgrade_postponed: Can't replace jre", "verify_launcher", "run_launcher"},
     "8u232+10", true},
    {"an archive that never matches leaves the last two attempts to the launcher",
     [](const ProvisioningPaths& paths, RecordingSteps& steps) {
         steps.on_check_download_new = [&paths] {
             std::filesystem::remove(paths.new_runtime_archive);
             return Result<void>();
         };
         steps.on_verify = [&paths] {
             std::filesystem::remove(paths.launcher);
             return Result<LauncherVerdict>(LauncherVerdict::rejected);
         };
     },
     {"download_new_jre", "check_download_new_archive", "download_new_jre",
      "check_download_new_archive", "upgrade_postponed: out of tries", "verify_launcher",
      "download_launcher", "run_launcher"},
     "8u232+10", false},
    {"a run killed between the renames is finished before the first attempt",
     [](const ProvisioningPaths& paths, RecordingSteps&) {
         std::filesystem::rename(paths.runtime_folder, paths.old_runtime_folder);
         write_file(runtime_record_path(paths.new_runtime_folder), runtime_record_text("8u242+7"));
     },
     {"verify_launcher", "run_launcher"}, "8u242+7", false},
};

class Upgrade : public AttemptLoop, public ::testing::WithParamInterface<UpgradeRun> {};

TEST_P(Upgrade, EndsWithACompleteRuntimeAndTheLauncherStarted) {
    const UpgradeRun& run = GetParam();
    make_outdated_runtime();
    run.given(paths, steps);
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, run.calls);
    EXPECT_EQ(runtime_version(), run.version_after);
    EXPECT_EQ(std::filesystem::exists(runtime_record_path(paths.new_runtime_folder)),
              run.new_runtime_kept);
    EXPECT_FALSE(std::filesystem::exists(paths.new_runtime_archive));
    EXPECT_FALSE(std::filesystem::exists(paths.old_runtime_folder));
}

INSTANTIATE_TEST_SUITE_P(AttemptLoop, Upgrade, ::testing::ValuesIn(upgrade_runs),
                         [](const ::testing::TestParamInfo<UpgradeRun>& run) {
                             return testing::test_name_of(run.param.name);
                         });

// Whatever the disk asks for beyond checking and starting the jar ends the run before it
// touches anything, and nothing on disk changes either way.
TEST_F(AttemptLoop, WithoutALockOnlyAJarThatLiesReadyIsStarted) {
    const auto ready = [&] {
        std::filesystem::create_directories(paths.runtime_folder);
        write_file(runtime_record_path(paths.runtime_folder), runtime_record_text("8u242+7"));
        write_file(paths.launcher, "jar");
    };
    const auto swap_stopped_between_renames = [&] {
        make_outdated_runtime();
        std::filesystem::rename(paths.runtime_folder, paths.old_runtime_folder);
        write_file(runtime_record_path(paths.new_runtime_folder), runtime_record_text("8u242+7"));
    };
    struct Case {
        const char* disk;
        std::function<void()> prepare;
        bool jar_accepted;
        Calls calls;
    };
    const Case cases[] = {
        {"ready", ready, true, {"judge_launcher", "run_launcher"}},
        {"ready, jar rejected", ready, false, {"judge_launcher"}},
        {"empty", [] {}, true, {}},
        {"an unfinished extraction", [&] { ready(); write_file(paths.runtime_archive, "zip"); },
         true, {}},
        {"no jar", [&] { ready(); std::filesystem::remove(paths.launcher); }, true, {}},
        {"an upgrade pending", [&] { make_outdated_runtime(); }, true, {}},
        {"a swap stopped between its renames", swap_stopped_between_renames, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        std::filesystem::remove_all(data.path());
        std::filesystem::create_directories(data.path());
        c.prepare();
        const auto before = testing::folder_listing(data.path());
        RecordingSteps unlocked{paths};
        unlocked.on_judge = [&] {
            return c.jar_accepted ? LauncherVerdict::accepted : LauncherVerdict::rejected;
        };
        const bool starts = c.calls.size() == 2;

        Result<void> outcome =
            run_attempt_without_lock(paths, unlocked, Error("Can't lock data directory"));

        EXPECT_EQ(outcome.has_value(), starts);
        if (!starts) {
            EXPECT_THAT(outcome, FailedWith("Can't lock data directory"));
        }
        EXPECT_EQ(unlocked.calls, c.calls);
        EXPECT_EQ(testing::folder_listing(data.path()), before);
    }
}

TEST_F(AttemptLoop, ASystemJavaOfAnotherVersionIsNeverUpgraded) {
    TempFolder system_java;
    write_file(system_java / "release", "JAVA_VERSION=\"1.8.0_202\"\n");
    paths.runtime_folder = system_java.path();
    paths.runtime_folder_is_own = false;
    write_file(paths.launcher, "jar");
    write_file(paths.new_runtime_archive, "new zip");
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"verify_launcher", "run_launcher"}));
    EXPECT_EQ(read_file(system_java / "release"), "JAVA_VERSION=\"1.8.0_202\"\n");
}

} // namespace
} // namespace quorl
