/*
 * Checks which step a run takes for what lies on disk, and that the steps taken in turn end in a
 * started launcher or the right error. The selection tests hand made-up states to
 * `select_attempt_case`. The loop tests call `run_attempts` or `run_attempt_without_lock` on a
 * temporary folder, with `RecordingSteps` in place of the real steps: its fakes write and delete
 * the files the next choice depends on, so the recorded calls trace the choices. Repairs, upgrades
 * and runs without a lock are tables whose rows lay out a disk first and then name the calls
 * expected of it.
 */
#include "bootstrap/attempts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bootstrap/runtime_swap.h"
#include "jre/repair_record.h"
#include "jre/system_java.h"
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

// The archive is looked at first: as long as it exists the runtime counts as unfinished, so even
// {true, folder, regular} is checked and not started. The runtime folder comes next and the
// launcher last.
TEST(AttemptSelection, PicksTheCaseFromTheDiskInTheFixedOrder) {
    using enum FileKind;
    struct Row {
        DiskState state;
        AttemptCase expected;
    };
    // With the archive gone, anything but a folder at the runtime's path, and anything but a
    // regular file at the launcher's, counts as missing: {false, regular, regular} downloads the
    // runtime and {false, folder, folder} the launcher. With the archive there, a plain file in
    // the folder's place leads to the same check as a folder does.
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

// The new archive and the new folder tell how far an upgrade got, as the plain pair does for a
// first run. The difference is the end: a new folder without an archive is ready to be swapped in.
TEST(AttemptSelection, AnOutdatedOwnRuntimeIsUpgradedBesideItUnlessTheRunGaveUp) {
    using enum FileKind;
    struct Row {
        bool outdated;
        bool new_archive;
        FileKind new_runtime;
        bool upgrading;
        AttemptCase expected;
    };
    // Rows with `outdated` false go to the launcher whatever lies at the new paths, so leftovers
    // alone never start an upgrade. Rows with `upgrading` false do the same for a run that gave
    // its upgrade up, even with a finished new folder waiting.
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
        // The own runtime and the launcher are complete in every row, so an answer other than
        // `verify_launcher` can only come from the upgrade.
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

// The two flags passed beside the state are separate permissions: `replacing` is false once a
// replacement was postponed, `healing` once this run has already made a repair.
TEST(AttemptSelection, ADamagedOwnRuntimeIsFetchedBesideItUnlessItsDamageCameBack) {
    using enum FileKind;
    struct Row {
        const char* what;
        bool outdated;
        bool has_java;
        bool came_back;
        bool replacing;
        bool healing;
        AttemptCase expected;
    };
    // With java present, damage is repaired only if both flags are on and it did not come back. An
    // outdated version needs `replacing` alone, so a damaged and outdated runtime is still fetched
    // with `healing` off. Missing java overrides a postponement and damage that came back, but not
    // `healing`: after one repair in a run the choice falls to the launcher, which keeps a repair
    // that doesn't help from being chosen again and again.
    const Row rows[] = {
        {"damaged", false, true, false, true, true, AttemptCase::download_new_jre},
        {"damaged, of another version: one fetch serves both", true, true, false, true, true,
         AttemptCase::download_new_jre},
        {"damaged, the repair postponed", false, true, false, false, true,
         AttemptCase::verify_launcher},
        {"damaged, repaired once this run", false, true, false, true, false,
         AttemptCase::verify_launcher},
        {"damaged and outdated, repaired once this run", true, true, false, true, false,
         AttemptCase::download_new_jre},
        {"damage come back", false, true, true, true, true, AttemptCase::verify_launcher},
        {"damage come back, of another version", true, true, true, true, true,
         AttemptCase::download_new_jre},
        // Without java there is nothing to start: the repair is as needed as a first run.
        {"java gone", false, false, false, true, true, AttemptCase::download_new_jre},
        {"java gone, the repair postponed", false, false, false, false, true,
         AttemptCase::download_new_jre},
        {"java gone again after its repair", false, false, true, true, true,
         AttemptCase::download_new_jre},
        {"java gone, repaired once this run", false, false, false, true, false,
         AttemptCase::verify_launcher},
    };
    for (const Row& row : rows) {
        // The damaged file is `bin/java` in every row, also where `has_java` is true: the choice
        // rests on `runtime_has_java` and not on the names in the list. Nothing is set for the new
        // archive or folder, so a fetch shows up as its first stage, `download_new_jre`.
        const DiskState state{.archive_exists = false,
                              .runtime_folder = folder,
                              .launcher = regular,
                              .runtime_outdated = row.outdated,
                              .damaged_files = {"bin/java"},
                              .runtime_has_java = row.has_java,
                              .damage_came_back = row.came_back};
        EXPECT_EQ(select_attempt_case(state, row.replacing, row.healing), row.expected)
            << row.what;
    }
    // The damage fields stay at their defaults, and so do both flags: a state that mentions no
    // damage has to count as a runtime that can start.
    const DiskState whole{.archive_exists = false, .runtime_folder = folder, .launcher = regular};
    EXPECT_EQ(select_attempt_case(whole), AttemptCase::verify_launcher);
    EXPECT_TRUE(runtime_can_start(whole));
}

// Steps that record their calls and change the disk the way the real ones
// do, unless a test swaps in other behaviour.
class RecordingSteps final : public ProvisioningSteps {
public:
    // Keeps a reference, not a copy, so the fakes follow a test that changes the fixture's paths
    // after the steps were built. The paths have to outlive this object. The default behaviours
    // capture `this`, so a copied object's fakes would go on using the original's paths.
    explicit RecordingSteps(const ProvisioningPaths& paths) : paths_(paths) {}

    // Names of the steps in the order they were called, including those that then failed; the
    // tests compare the whole list, so an extra step fails them as a missing one does.
    std::vector<std::string> calls;
    // Succeeds without touching the disk. Archive and folder both stay, which selects the same
    // case again, so a test that wants to get past this step has to replace it with one that
    // removes something.
    std::function<Result<void>()> on_check_extracted = [] { return Result<void>(); };
    // Acts as an extraction that worked: java and a record of the configured version appear, and
    // the archive goes. Its removal is what moves the run on, since an archive beside the folder
    // means an unfinished extraction.
    std::function<Result<void>()> on_check_download = [this] {
        write_file(java_executable(paths_.runtime_folder), "java");
        write_file(runtime_record_path(paths_.runtime_folder),
                   runtime_record_text(paths_.jre_version));
        std::filesystem::remove(paths_.runtime_archive);
        return Result<void>();
    };
    std::function<Result<void>()> on_download_jre = [this] {
        write_file(paths_.runtime_archive, "zip");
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
    // The same for the new folder: once the archive is gone and the folder is there, the next
    // choice is the swap.
    std::function<Result<void>()> on_check_download_new = [this] {
        write_file(java_executable(paths_.new_runtime_folder), "java");
        write_file(runtime_record_path(paths_.new_runtime_folder),
                   runtime_record_text(paths_.jre_version));
        std::filesystem::remove(paths_.new_runtime_archive);
        return Result<void>();
    };
    std::function<Result<void>()> on_download_new = [this] {
        write_file(paths_.new_runtime_archive, "new zip");
        return Result<void>();
    };
    // The one default that runs real code: the folders are renamed and cleaned up by
    // `swap_in_new_runtime`, so the repair and upgrade tests also check what it leaves on disk.
    std::function<Result<void>()> on_swap = [this] { return swap_in_new_runtime(paths_); };

    Result<void> check_extracted_jre() override { return record("check_extracted_jre", on_check_extracted); }
    Result<void> check_download_archive() override {
        return record("check_download_archive", on_check_download);
    }
    Result<void> download_jre() override { return record("download_jre", on_download_jre); }
    Result<void> download_launcher() override {
        return record("download_launcher", on_download_launcher);
    }
    Result<LauncherVerdict> verify_launcher() override { return record("verify_launcher", on_verify); }
    // Answers with a bare verdict where `verify_launcher` returns a Result. The run without a lock
    // asks this one, the ordinary loop the other; the recorded names keep the two apart.
    LauncherVerdict judge_launcher() override {
        calls.push_back("judge_launcher");
        return on_judge();
    }
    Result<void> run_launcher() override {
        calls.push_back("run_launcher");
        return {};
    }
    // How many times the runtime's java was asked whether it starts, and its answer.
    unsigned java_probes = 0;
    bool java_starts = true;
    // Counts the question instead of putting it in `calls`, so the expected lists name only steps
    // while `java_probes` can still show that a whole runtime is never asked.
    bool runtime_java_starts() override {
        ++java_probes;
        return java_starts;
    }
    Result<void> check_extracted_new_jre() override {
        return record("check_extracted_new_jre", on_check_extracted_new);
    }
    Result<void> check_download_new_archive(Urgency urgency) override {
        return record("check_download_new_archive", on_check_download_new, urgency);
    }
    Result<void> download_new_jre(Urgency urgency) override {
        return record("download_new_jre", on_download_new, urgency);
    }
    Result<void> swap_in_new_jre() override { return record("swap_in_new_jre", on_swap); }
    // Records the kind and the reason in one entry, such as "upgrade_postponed: Can't download
    // jre". The entry stands where the notice came, so a list also shows that it was given before
    // the launcher was verified.
    void replacement_postponed(Replacement replacement, std::string_view reason) override {
        calls.push_back(std::string(replacement == Replacement::repair ? "repair" : "upgrade") +
                        "_postponed: " + std::string(reason));
    }

private:
    template <typename T>
    Result<T> record(const char* name, const std::function<Result<T>()>& behaviour) {
        // The name goes in before the behaviour runs; a step that fails is therefore still the
        // last entry of the list.
        calls.push_back(name);
        return behaviour();
    }
    // A step that asks the network is named with its patience when that isn't an upgrade's.
    Result<void> record(const char* name, const std::function<Result<void>()>& behaviour,
                        Urgency urgency) {
        // Only the needed urgency leaves a mark: a fetch for a runtime that can't start reads
        // "download_new_jre (needed)", one that can wait reads plain "download_new_jre".
        calls.push_back(std::string(name) + (urgency == Urgency::needed ? " (needed)" : ""));
        return behaviour();
    }

    const ProvisioningPaths& paths_;
};

// Gives each test its own empty data folder. The members depend on their order: `paths` is built
// from `data`, and `steps` holds a reference to `paths`.
class AttemptLoop : public ::testing::Test {
protected:
    TempFolder data;
    // Filled by position, so the values have to stay in the order of the struct's fields. The
    // `true` marks the runtime folder as the program's own, which allows it to be replaced;
    // "8u242+7" is the version the build asks for.
    ProvisioningPaths paths{data / "launcher-jre.zip",      data / "launcher-jre",
                            data / "Launcher.jar",          true,
                            "8u242+7",                      data / "launcher-jre.new.zip",
                            data / "launcher-jre.new",      data / "launcher-jre.old",
                            data / "launcher-jre.removed",  data / "launcher-jre.repaired"};
    RecordingSteps steps{paths};

    // A runtime and a launcher jar that a build of an earlier version left.
    void make_outdated_runtime() {
        // 8u232+10 against the configured 8u242+7 is what makes this runtime outdated. With java
        // and the jar in place and no archive, nothing else is left to do, so the upgrade is the
        // only thing that can delay the start.
        write_file(runtime_record_path(paths.runtime_folder), runtime_record_text("8u232+10"));
        write_file(java_executable(paths.runtime_folder), "old java");
        write_file(paths.launcher, "jar");
    }
    std::string runtime_version() const {
        // Reads the runtime folder at the time of the call, so after a run it tells which of the
        // two runtimes ended up there; "none" if no version can be read from the record.
        return jre_version_in_record(read_file(runtime_record_path(paths.runtime_folder)))
            .value_or("none");
    }
};

using Calls = std::vector<std::string>;

// Each fake makes the next case true: the download leaves an archive, its check turns that into a
// folder, and the launcher is then the only thing missing. A launcher just downloaded is started
// in the same attempt, without `verify_launcher`.
TEST_F(AttemptLoop, FirstRunGoesFromAnEmptyFolderToAStartedLauncher) {
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"download_jre", "check_download_archive", "download_launcher",
                                  "run_launcher"}));
}

// The runtime has java but no record here, and still no fetch is made: a version that isn't
// recorded is not taken for an outdated one.
TEST_F(AttemptLoop, LaterRunOnlyVerifiesAndStarts) {
    write_file(java_executable(paths.runtime_folder), "java");
    write_file(paths.launcher, "jar");
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"verify_launcher", "run_launcher"}));
}

TEST_F(AttemptLoop, RejectedLauncherIsDownloadedAgainAndStartedUnverified) {
    write_file(java_executable(paths.runtime_folder), "java");
    write_file(paths.launcher, "small");
    // Deleting the jar along with the verdict is what leads to a new download; the next attempt
    // goes by the disk and finds no launcher.
    steps.on_verify = [&] {
        std::filesystem::remove(paths.launcher);
        return Result<LauncherVerdict>(LauncherVerdict::rejected);
    };
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"verify_launcher", "download_launcher", "run_launcher"}));
}

TEST_F(AttemptLoop, ArchiveThatNeverMatchesRunsOutOfAttempts) {
    // Drops the archive without extracting anything, which puts the disk back to where the run
    // began. The two steps then alternate until the attempts are used up: three downloads and
    // three checks, six attempts in all.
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
    // Archive and folder together mean an extraction that was cut off. The replaced check deletes
    // the folder, which leaves the archive alone and so leads to a second, full extraction without
    // another download.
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
    // Only a step that succeeds without getting further uses up attempts. An error is passed on at
    // once, with its context, and the step is not tried again.
    steps.on_download_jre = [] {
        return with_context(Result<void>(fail_with("connection refused")), "Can't download jre");
    };
    EXPECT_THAT(run_attempts(paths, steps), FailedWith("Can't download jre"));
    EXPECT_EQ(steps.calls, (Calls{"download_jre"}));
}

TEST_F(AttemptLoop, AFileAtTheRuntimeFolderIsCheckedAgainstTheArchive) {
    // No archive and no folder: the runtime is downloaded first. Then an archive stands beside a
    // plain file, which selects the check of the extracted runtime, and its error ends the run.
    write_file(paths.runtime_folder, "not a folder");
    steps.on_check_extracted = [] {
        return with_context(Result<void>(fail_with("not a folder")), "Can't delete file");
    };
    EXPECT_THAT(run_attempts(paths, steps), FailedWith("Can't delete file"));
    EXPECT_EQ(steps.calls, (Calls{"download_jre", "check_extracted_jre"}));
}

// With an own runtime this archive would select a check or an extraction. For a runtime that isn't
// the program's own it is neither used nor deleted, and the run goes straight on to the missing
// launcher.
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
    // Brings the record up to the configured version, so that no upgrade gets in the way and the
    // clean-up is all that the run adds.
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

// The manifest writes its paths with forward slashes on each platform, so on Windows only the
// file's ending differs.
const std::string java_in_manifest =
    Path::preferred_separator == '\\' ? "bin/java.exe" : "bin/java";

// A runtime whose manifest lists a file that is no longer there: `lib/tools.jar`, or its java.
void make_damaged_runtime(const Path& runtime_folder, const std::string& jre_version,
                          bool java_lost = true) {
    // The record names the version passed in, so a runtime made with the configured version is
    // damaged but not outdated, and a fetch can only be a repair.
    write_file(runtime_record_path(runtime_folder), runtime_record_text(jre_version));
    write_file(runtime_folder / "lib" / "rt.jar", "rt");
    if (!java_lost)
        write_file(java_executable(runtime_folder), "java");
    // `lib/rt.jar` is listed and present; the second entry is the one missing. With `java_lost`
    // false a java is written but not listed, so the damage is `lib/tools.jar` alone. Nothing is
    // deleted here: a java that an earlier call put in the folder stays.
    const std::vector<ManifestFile> files = {
        {"lib/rt.jar", 2, 0},
        {java_lost ? java_in_manifest : "lib/tools.jar", 4, 0}};
    // An ASSERT returns from the function it stands in, so a failure ends this helper and not the
    // test that called it.
    ASSERT_THAT(write_runtime_manifest(runtime_folder, files), Succeeded());
}

// The run of a build whose own runtime (of the configured version) lost a file of its
// manifest: its java, or a file the launcher may do without.
struct RepairRun {
    const char* name;
    bool java_lost;
    // A plain function pointer, so the lambdas in the table can't capture anything; what they need
    // comes in as the two arguments.
    void (*given)(const ProvisioningPaths& paths, RecordingSteps& steps);
    std::vector<std::string> calls;
    bool fails; // with "Can't download jre"
    // True if the fetched runtime took the damaged one's place, even if it turned out to be
    // damaged as well.
    bool repaired;
    // How often the damaged runtime's java was asked whether it starts: once per damaged
    // folder that holds one, never for a whole one.
    unsigned java_probes;
};

// The java file stays on disk and only the answer changes. This tells a java that is there from
// one that works.
void java_that_cannot_start(const ProvisioningPaths&, RecordingSteps& steps) {
    steps.java_starts = false;
}

// The expected reason is the context, "Can't download jre", and not the cause beneath it.
void failing_download(const ProvisioningPaths&, RecordingSteps& steps) {
    steps.on_download_new = [] {
        return with_context(Result<void>(fail_with("connection refused")), "Can't download jre");
    };
}

// Names the configured version and the very file that `make_damaged_runtime` leaves out when java
// stays. Both have to match for the damage to count as having come back, so the pair here must
// change together with that helper.
void repaired_for_the_same_file(const ProvisioningPaths& paths, RecordingSteps&) {
    ASSERT_THAT(write_repair_record(paths.repair_record, {paths.jre_version, {"lib/tools.jar"}}),
                Succeeded());
}

const RepairRun repair_runs[] = {
    {"a runtime that lost a file is fetched beside it and swapped in", false,
     [](const ProvisioningPaths&, RecordingSteps&) {},
     {"download_new_jre", "check_download_new_archive", "swap_in_new_jre", "verify_launcher",
      "run_launcher"},
     false, true, 1},
    {"a runtime that lost its java is fetched with a first run's patience", true,
     [](const ProvisioningPaths&, RecordingSteps&) {},
     {"download_new_jre (needed)", "check_download_new_archive (needed)", "swap_in_new_jre",
      "verify_launcher", "run_launcher"},
     false, true, 0},
    {"a failed fetch starts the launcher with the damaged runtime", false, failing_download,
     {"download_new_jre", "repair_postponed: Can't download jre", "verify_launcher",
      "run_launcher"},
     false, false, 1},
    {"a failed fetch of a runtime without java ends the run", true, failing_download,
     {"download_new_jre (needed)"}, true, false, 0},
    {"a fetch kept by the last run goes on, never removed as an upgrade's leftover", false,
     [](const ProvisioningPaths& paths, RecordingSteps&) {
         // A new archive without a new folder is the state just after a download, so the run
         // begins with its check and skips the download.
         write_file(paths.new_runtime_archive, "new zip");
     },
     {"check_download_new_archive", "swap_in_new_jre", "verify_launcher", "run_launcher"}, false,
     true, 1},
    {"damage that came back after its repair is not fetched again", false,
     repaired_for_the_same_file, {"verify_launcher", "run_launcher"}, false, false, 1},
    {"damage of other files than the last repair's is", false,
     [](const ProvisioningPaths& paths, RecordingSteps&) {
         // The version matches but the file doesn't: the last repair was for `lib/a.jar`, while
         // `lib/tools.jar` is lost now.
         ASSERT_THAT(write_repair_record(paths.repair_record, {paths.jre_version, {"lib/a.jar"}}),
                     Succeeded());
     },
     {"download_new_jre", "check_download_new_archive", "swap_in_new_jre", "verify_launcher",
      "run_launcher"},
     false, true, 1},
    {"so is damage the repair of another version was for", false,
     [](const ProvisioningPaths& paths, RecordingSteps&) {
         // The other way round: the same file, but repaired in 8u232+10, which says nothing about
         // a runtime of 8u242+7.
         ASSERT_THAT(write_repair_record(paths.repair_record, {"8u232+10", {"lib/tools.jar"}}),
                     Succeeded());
     },
     {"download_new_jre", "check_download_new_archive", "swap_in_new_jre", "verify_launcher",
      "run_launcher"},
     false, true, 1},
    {"a runtime still damaged when fetched again is used as it is", false,
     [](const ProvisioningPaths& paths, RecordingSteps& steps) {
         // The fetched runtime lacks the same `lib/tools.jar`. It is swapped in once, and then the
         // launcher starts with it instead of a second fetch. Each of the two damaged folders
         // holds a java and is asked once, hence two probes.
         steps.on_check_download_new = [&paths] {
             make_damaged_runtime(paths.new_runtime_folder, paths.jre_version, false);
             // The archive has to go here too, or the next choice would be the check of the
             // extracted folder and not the swap.
             std::filesystem::remove(paths.new_runtime_archive);
             return Result<void>();
         };
     },
     {"download_new_jre", "check_download_new_archive", "swap_in_new_jre", "verify_launcher",
      "run_launcher"},
     false, true, 2},
    // A java there but unable to start (a core library gone) can start nothing either.
    {"a runtime whose java can't start is fetched with a first run's patience", false,
     java_that_cannot_start,
     {"download_new_jre (needed)", "check_download_new_archive (needed)", "swap_in_new_jre",
      "verify_launcher", "run_launcher"},
     false, true, 1},
    {"a failed fetch of a runtime whose java can't start ends the run", false,
     [](const ProvisioningPaths& paths, RecordingSteps& steps) {
         // Both are needed for the run to fail: a failed download alone is postponed, and a java
         // that can't start is repaired if the download works.
         failing_download(paths, steps);
         java_that_cannot_start(paths, steps);
     },
     {"download_new_jre (needed)"}, true, false, 1},
    {"damage that came back and leaves java unable to start is fetched again", false,
     [](const ProvisioningPaths& paths, RecordingSteps& steps) {
         // Damage that came back is normally left alone. As java can't start there is nothing to
         // fall back on, so it is fetched all the same.
         repaired_for_the_same_file(paths, steps);
         java_that_cannot_start(paths, steps);
     },
     {"download_new_jre (needed)", "check_download_new_archive (needed)", "swap_in_new_jre",
      "verify_launcher", "run_launcher"},
     false, true, 1},
};

// A loop rather than a second parameterised suite: two of those in one file make the mingw
// build emit std::type_info's equality out of line, which clashes with libstdc++'s own.
TEST_F(AttemptLoop, RepairsNeverLeaveTheRunWorseOffThanTheDamageDid) {
    for (const RepairRun& run : repair_runs) {
        SCOPED_TRACE(run.name);
        // The runs share one fixture, so the folder is emptied for each; otherwise a repair record
        // from one row would decide the next.
        std::filesystem::remove_all(data.path());
        std::filesystem::create_directories(data.path());
        make_damaged_runtime(paths.runtime_folder, paths.jre_version, run.java_lost);
        // A file the fakes never write. It moves with the damaged folder and so shows afterwards
        // whether the runtime's path still holds that folder or the fetched one.
        const Path mark = paths.runtime_folder / "the damaged one";
        write_file(mark, "");
        write_file(paths.launcher, "jar");
        // New steps for each run, so that calls, probes and replaced behaviours don't carry over
        // from the row before.
        RecordingSteps repairing{paths};
        run.given(paths, repairing);
        // Read after `given`, which may have written a record itself, and before the run, so that
        // a run without a repair can be held to leaving it unchanged.
        const std::optional<RepairRecord> record_before = read_repair_record(paths.repair_record);

        const Result<void> outcome = run_attempts(paths, repairing);

        if (run.fails) {
            EXPECT_THAT(outcome, FailedWith("Can't download jre"));
        } else {
            EXPECT_THAT(outcome, Succeeded());
        }
        EXPECT_EQ(repairing.calls, run.calls);
        EXPECT_EQ(repairing.java_probes, run.java_probes);
        // A repaired runtime is the fetched one, and the repair is remembered with its files;
        // an unrepaired one is still there, damage and all.
        EXPECT_EQ(file_kind(mark), run.repaired ? FileKind::absent : FileKind::regular);
        if (run.repaired) {
            EXPECT_EQ(read_repair_record(paths.repair_record),
                      (RepairRecord{paths.jre_version,
                                    {run.java_lost ? java_in_manifest : "lib/tools.jar"}}));
        } else {
            // Covers both kinds of unrepaired run: where there was no record a failed fetch must
            // not write one, as it would make the next run take the damage for one that came back;
            // an existing record has to stay as it was.
            EXPECT_EQ(read_repair_record(paths.repair_record), record_before);
        }
        // Checked for failed runs as well: no outcome may leave an old or a set-aside runtime
        // behind.
        EXPECT_FALSE(std::filesystem::exists(paths.old_runtime_folder));
        EXPECT_FALSE(std::filesystem::exists(paths.set_aside_folder));
    }
}

// The record is only of use while the runtime is damaged. With it gone, losing `lib/tools.jar`
// again later counts as new damage and is repaired again.
TEST_F(AttemptLoop, ARepairWhoseRuntimeIsFoundWholeNextRunIsForgotten) {
    write_file(java_executable(paths.runtime_folder), "java");
    write_file(runtime_record_path(paths.runtime_folder), runtime_record_text(paths.jre_version));
    write_file(paths.launcher, "jar");
    ASSERT_THAT(write_repair_record(paths.repair_record, {paths.jre_version, {"lib/tools.jar"}}),
                Succeeded());
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"verify_launcher", "run_launcher"}));
    EXPECT_EQ(steps.java_probes, 0u) << "a whole runtime's java was asked";
    EXPECT_EQ(file_kind(paths.repair_record), FileKind::absent);
}

TEST_F(AttemptLoop, RuntimeFoldersSetAsideEarlierAreRemoved) {
    make_outdated_runtime();
    // Makes the runtime current again, so the clean-up is tested without a swap that could touch
    // the same folder.
    write_runtime_record(paths.runtime_folder, paths.jre_version).value();
    write_file(paths.set_aside_folder / "1" / "bin" / "java", "java a launcher ran");
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(file_kind(paths.set_aside_folder), FileKind::absent);
}

// The system java has even lost its java file, which for an own runtime would call for a repair
// with a first run's patience. A runtime that isn't the program's own is neither fetched nor
// replaced, and the launcher is started with it.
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
    // Whether the new folder still holds a record after the run; true only where the swap was
    // refused.
    bool new_runtime_kept;
};

void nothing_more(const ProvisioningPaths&, RecordingSteps&) {}

Result<void> fails_with(const char* cause, const char* context) {
    return with_context(Result<void>(fail_with(cause)), context);
}

// Extracted as far as its `release` file, the archive gone before the record was written.
void half_new_runtime_without_archive(const ProvisioningPaths& paths) {
    // The `release` file already names the wanted version, and the folder still isn't accepted, as
    // it has no record. With no archive beside it the choice is the swap; that step leaves the old
    // runtime in place and the new one is then downloaded from the start.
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
         // Overwrites the record the test wrote just before, which turns the outdated runtime into
         // a current one.
         write_file(runtime_record_path(paths.runtime_folder), runtime_record_text("8u242+7"));
     },
     {"verify_launcher", "run_launcher"}, "8u242+7", false},
    {"an upgrade goes on from where the last run stopped",
     [](const ProvisioningPaths& paths, RecordingSteps& steps) {
         write_file(paths.new_runtime_archive, "new zip");
         write_file(paths.new_runtime_folder / "bin" / "half", "");
         // The default would leave archive and folder as they are and be chosen again until the
         // upgrade ran out of tries. Removing the half folder lets the extraction start over from
         // the archive.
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
         // The runtime's own path is now empty, which by itself would select `download_jre`. The
         // expected list starts with the swap instead, so the old folder has to be back in place
         // before the first choice.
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
         // Fails without renaming anything. The new runtime was complete by then, so it stays with
         // its record and a later run needs only the swap.
         steps.on_swap = [] { return fails_with("in use", "Can't replace jre"); };
     },
     {"download_new_jre", "check_download_new_archive", "swap_in_new_jre",
      "upgrade_postponed: Can't replace jre", "verify_launcher", "run_launcher"},
     "8u232+10", true},
    {"an archive that never matches leaves the last two attempts to the launcher",
     [](const ProvisioningPaths& paths, RecordingSteps& steps) {
         // Each round costs two attempts, a download and a check. After two rounds four of the six
         // are gone and the upgrade is given up; the notice itself costs none.
         steps.on_check_download_new = [&paths] {
             std::filesystem::remove(paths.new_runtime_archive);
             return Result<void>();
         };
         // The launcher's longest way: one attempt to reject the jar and one to download it again.
         // This shows that two attempts have to be kept back, and that two are enough.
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
         // The old runtime is set aside and the complete new one not yet moved in. The expected
         // calls name no swap, because this is finished before a step is chosen.
         std::filesystem::rename(paths.runtime_folder, paths.old_runtime_folder);
         write_file(java_executable(paths.new_runtime_folder), "new java");
         write_file(runtime_record_path(paths.new_runtime_folder), runtime_record_text("8u242+7"));
     },
     {"verify_launcher", "run_launcher"}, "8u242+7", false},
};

// Adds the table row to the loop's fixture, so each row runs as a test of its own with a fresh
// folder and fresh steps.
class Upgrade : public AttemptLoop, public ::testing::WithParamInterface<UpgradeRun> {};

TEST_P(Upgrade, EndsWithACompleteRuntimeAndTheLauncherStarted) {
    const UpgradeRun& run = GetParam();
    make_outdated_runtime();
    // Has to follow the outdated runtime, since some rows overwrite its record or rename its
    // folder.
    run.given(paths, steps);
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, run.calls);
    EXPECT_EQ(runtime_version(), run.version_after);
    // Looks for the record and not the folder, because the record is what marks a new runtime as
    // complete.
    EXPECT_EQ(std::filesystem::exists(runtime_record_path(paths.new_runtime_folder)),
              run.new_runtime_kept);
    EXPECT_FALSE(std::filesystem::exists(paths.new_runtime_archive));
    EXPECT_FALSE(std::filesystem::exists(paths.old_runtime_folder));
}

INSTANTIATE_TEST_SUITE_P(AttemptLoop, Upgrade, ::testing::ValuesIn(upgrade_runs),
                         [](const ::testing::TestParamInfo<UpgradeRun>& run) {
                             // GoogleTest accepts only letters, digits and underscores in such a
                             // name, so the row's sentence has to be converted; the names must
                             // also differ from one another.
                             return testing::test_name_of(run.param.name);
                         });

// Whatever the disk asks for beyond checking and starting the jar with the runtime as it is
// ends the run before it touches anything, and nothing on disk changes either way.
TEST_F(AttemptLoop, WithoutALockOnlyWhatLiesReadyIsStartedAsItIs) {
    const auto ready = [&] {
        write_file(java_executable(paths.runtime_folder), "java");
        write_file(runtime_record_path(paths.runtime_folder), runtime_record_text("8u242+7"));
        write_file(paths.launcher, "jar");
    };
    // The runtime's path is empty and the new folder has its record. A run with the lock would
    // finish this by renaming, which a run without it may not do.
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
        // Comes last and has a default, so only the row whose java can't start has to give it.
        bool java_starts = true;
    };
    const Case cases[] = {
        {"ready", ready, true, {"judge_launcher", "run_launcher"}},
        {"ready, jar rejected", ready, false, {"judge_launcher"}},
        {"empty", [] {}, true, {}},
        {"an unfinished extraction", [&] { ready(); write_file(paths.runtime_archive, "zip"); },
         true, {}},
        {"no jar", [&] { ready(); std::filesystem::remove(paths.launcher); }, true, {}},
        // The runtime as it is starts the launcher; its upgrade or repair waits for a run
        // that may write.
        {"an upgrade pending", [&] { make_outdated_runtime(); }, true,
         {"judge_launcher", "run_launcher"}},
        {"a repair pending",
         [&] {
             ready();
             make_damaged_runtime(paths.runtime_folder, paths.jre_version, false);
         },
         true, {"judge_launcher", "run_launcher"}},
        {"a repair of a runtime without java pending",
         [&] {
             ready();
             make_damaged_runtime(paths.runtime_folder, paths.jre_version, true);
             // `ready` has put a java there, and the damaged runtime's helper only refrains from
             // writing one, so it has to be removed by hand.
             std::filesystem::remove(java_executable(paths.runtime_folder));
         },
         true, {}},
        {"a repair of a runtime whose java can't start pending",
         [&] {
             ready();
             make_damaged_runtime(paths.runtime_folder, paths.jre_version, false);
         },
         true, {}, false},
        {"a swap stopped between its renames", swap_stopped_between_renames, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        std::filesystem::remove_all(data.path());
        std::filesystem::create_directories(data.path());
        c.prepare();
        // Taken once the row has laid out its files, so any difference afterwards is the run's
        // doing.
        const auto before = testing::folder_listing(data.path());
        RecordingSteps unlocked{paths};
        unlocked.java_starts = c.java_starts;
        unlocked.on_judge = [&] {
            return c.jar_accepted ? LauncherVerdict::accepted : LauncherVerdict::rejected;
        };
        // The only two-entry list is the judged and started launcher. A lone "judge_launcher" is a
        // rejected jar, and an empty list a disk that needed more than a start; both have to fail.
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
    // For an outdated runtime of the program's own this archive would be checked and extracted
    // next. Here it is ignored, and the `release` file read at the end shows that the system java
    // was not replaced.
    write_file(paths.new_runtime_archive, "new zip");
    EXPECT_THAT(run_attempts(paths, steps), Succeeded());
    EXPECT_EQ(steps.calls, (Calls{"verify_launcher", "run_launcher"}));
    EXPECT_EQ(read_file(system_java / "release"), "JAVA_VERSION=\"1.8.0_202\"\n");
}

} // namespace
} // namespace quorl
