#include "bootstrap/attempts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::FailedWith;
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

// Steps that record their calls and change the disk the way the real ones
// do, unless a test swaps in other behaviour.
class RecordingSteps final : public ProvisioningSteps {
public:
    explicit RecordingSteps(const ProvisioningPaths& paths) : paths_(paths) {}

    std::vector<std::string> calls;
    std::function<Result<void>()> on_check_extracted = [] { return Result<void>(); };
    std::function<Result<void>()> on_check_download = [this] {
        std::filesystem::create_directories(paths_.runtime_folder / "bin");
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

    Result<void> check_extracted_jre() override { return record("check_extracted_jre", on_check_extracted); }
    Result<void> check_download_archive() override {
        return record("check_download_archive", on_check_download);
    }
    Result<void> download_jre() override { return record("download_jre", on_download_jre); }
    Result<void> download_launcher() override {
        return record("download_launcher", on_download_launcher);
    }
    Result<LauncherVerdict> verify_launcher() override { return record("verify_launcher", on_verify); }
    Result<void> run_launcher() override {
        calls.push_back("run_launcher");
        return {};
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
    ProvisioningPaths paths{data / "launcher-jre.zip", data / "launcher-jre", data / "Launcher.jar", true};
    RecordingSteps steps{paths};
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

} // namespace
} // namespace quorl
