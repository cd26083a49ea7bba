/*
 * Runs three launcher steps on real files: verify_launcher on files of chosen sizes,
 * download_launcher against a local HTTP server whose port comes from the environment, and
 * run_launcher with a fake java that records how it was started. The tests work in temporary
 * folders. Where a step is expected to get through, the line it prints is captured and compared
 * too.
 */
#include "launcher/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jre/system_java.h"
#include "platform/environment.h"
#include "printed_by.h"
#include "result_matchers.h"
#include "support/fake_java.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::install_fake_java;
using testing::printed_by;
using testing::ScopedVariable;
using testing::Succeeded;
using testing::TempFolder;
using testing::utf8_of;

// Only the size matters to these tests, so the file is created empty and then stretched with
// zeros. resize_file needs an existing file, hence the write first.
void make_jar(const std::filesystem::path& path, std::uintmax_t size) {
    testing::write_file(path, "");
    std::filesystem::resize_file(path, size);
}

// The bound is inclusive: 17'999'999 bytes are rejected and the file is gone afterwards, while
// 18'000'000 bytes are accepted and the file stays.
TEST(VerifyLauncher, JudgesByTheMinimumSizeAndDeletesARejectedCopy) {
    const struct {
        std::uintmax_t size;
        LauncherVerdict verdict;
    } cases[] = {{0, LauncherVerdict::rejected},
                 {17'999'999, LauncherVerdict::rejected},
                 {18'000'000, LauncherVerdict::accepted},
                 {18'000'001, LauncherVerdict::accepted}};
    for (const auto& c : cases) {
        TempFolder folder;
        const auto jar = folder / "Launcher.jar";
        make_jar(jar, c.size);
        // Starts out as a failure, so a lambda that never stored an answer could not pass.
        Result<LauncherVerdict> verdict = fail_with("not run");

        EXPECT_EQ(printed_by([&] { verdict = verify_launcher(jar); }), "Verify Launcher\n");

        ASSERT_THAT(verdict, Succeeded()) << c.size;
        EXPECT_EQ(*verdict, c.verdict) << c.size;
        EXPECT_EQ(std::filesystem::exists(jar), c.verdict == LauncherVerdict::accepted) << c.size;
    }
}

#ifdef _WIN32
TEST(VerifyLauncher, FailsWhenARejectedCopyCannotBeDeleted) {
    TempFolder folder;
    const auto jar = folder / "Launcher.jar";
    make_jar(jar, 100);
    // The read-only attribute is what makes the deletion fail here. POSIX systems go by the
    // folder's permissions instead, so the test is for Windows alone.
    std::filesystem::permissions(jar, std::filesystem::perms::owner_read);

    auto verdict = verify_launcher(jar);

    EXPECT_THAT(verdict, FailedWith("Can't remove invalid launcher"));
    EXPECT_TRUE(std::filesystem::exists(jar));
    std::filesystem::permissions(jar, std::filesystem::perms::owner_all);
}
#endif

// Runs against tests/support/test_server.py (see tests/net.cmake), which answers
// /echo-request with the request it got, padded to a length when asked.
std::string echo_request_url(const std::string& padded_to = "") {
    const auto port = environment_variable("QUORL_TEST_HTTP_PORT");
    // ADD_FAILURE marks the test as failed but lets it go on, so port 0 stands in to keep the URL
    // well formed.
    if (!port)
        ADD_FAILURE() << "QUORL_TEST_HTTP_PORT is not set; run the Live tests through with-test-servers";
    return "http://127.0.0.1:" + port.value_or("0") +
           (padded_to.empty() ? "/echo-request" : "/echo-request-padded/" + padded_to);
}

TEST(LiveDownloadLauncher, StoresTheAnswerAndSendsTheUserAgent) {
    TempFolder folder;
    // The data folder does not exist yet, so the download has to create it.
    const auto jar = folder / "data" / "Launcher.jar";
    Result<void> downloaded = fail_with("not run");

    EXPECT_EQ(printed_by([&] {
                  downloaded = download_launcher(
                      {echo_request_url("18000000"), "QUORL test", std::nullopt}, jar);
              }),
              "Download Launcher\n");

    ASSERT_THAT(downloaded, Succeeded());
    EXPECT_EQ(std::filesystem::file_size(jar), 18'000'000u);
    // The stored body holds the request itself. The line breaks on both sides make sure that a
    // whole header line matches.
    EXPECT_THAT(testing::read_file(jar), ::testing::HasSubstr("\r\nUser-Agent: QUORL test\r\n"));
}

// An error page, or any answer too small for a launcher jar, never takes the jar's name.
TEST(LiveDownloadLauncher, FailsAndKeepsNothingOfAnAnswerTooSmallForALauncher) {
    for (const std::string padded_to : {"", "17999999"}) {
        TempFolder folder;
        EXPECT_THAT(download_launcher({echo_request_url(padded_to), std::nullopt, std::nullopt},
                                      folder / "Launcher.jar"),
                    FailedWith("Can't download launcher"))
            << padded_to;
        // Looks at the whole folder, so a partial file left under another name would fail the test
        // too.
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << padded_to;
    }
}

TEST(LiveDownloadLauncher, FailsWhenAFolderHasTheJarsName) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "Launcher.jar");

    EXPECT_THAT(download_launcher({echo_request_url(), std::nullopt, std::nullopt}, folder / "Launcher.jar"),
                FailedWith("Can't download launcher"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Launcher.jar"));
}

// Members are initialised in order, so folder must stay ahead of the paths and variables built
// from it. Clearing the other variables keeps values from the outer environment away from the fake
// java.
struct RunLauncher : ::testing::Test {
    TempFolder folder;
    std::filesystem::path runtime_folder = folder / "Java Home";
    ScopedVariable record{"FAKE_JAVA_RECORD", utf8_of(folder / "record")};
    ScopedVariable standard_output{"FAKE_JAVA_STDOUT_FILE", std::nullopt};
    ScopedVariable standard_error{"FAKE_JAVA_STDERR_FILE", std::nullopt};
    ScopedVariable flood{"FAKE_JAVA_FLOOD_BYTES", std::nullopt};
    // The launcher failing at once is none of our business.
    ScopedVariable exit_code{"FAKE_JAVA_EXIT_CODE", "3"};
};

TEST_F(RunLauncher, StartsTheRuntimesJavaWithTheJarInOurCurrentFolder) {
    install_fake_java(runtime_folder / "bin");
    // Blanks and double quotes in the path show whether the argument survives quoting. No jar is
    // created, as only its path is passed on.
    const auto launcher_path = folder / "Jo \"Do\" Data" / "Launcher.jar";
    std::filesystem::create_directories(folder / "started from");
    testing::ScopedCurrentFolder current(folder / "started from");
    Result<void> started = fail_with("not run");

    EXPECT_EQ(printed_by([&] { started = run_launcher(runtime_folder, launcher_path); }),
              "Run Launcher\n");

    ASSERT_THAT(started, Succeeded());
    // The child may still be starting when run_launcher returns, so its record is awaited.
    ASSERT_TRUE(testing::wait_for_file(folder / "record"));
    auto invocation = testing::read_invocation(folder / "record");
    EXPECT_EQ(invocation.argv, (std::vector<std::string>{utf8_of(java_executable(runtime_folder)),
                                                         "-jar", utf8_of(launcher_path)}));
    EXPECT_EQ(invocation.current_folder, utf8_of(std::filesystem::current_path()));
}

TEST_F(RunLauncher, FailsWithoutAJavaInTheRuntimeFolder) {
    std::filesystem::create_directories(runtime_folder / "bin");
    EXPECT_THAT(run_launcher(runtime_folder, folder / "Launcher.jar"),
                FailedWith("Can't run launcher"));
}

TEST_F(RunLauncher, FailsOnALauncherPathThatIsNotUnicode) {
    install_fake_java(runtime_folder / "bin");
#ifdef _WIN32
    // A high surrogate with no low one after it has no UTF-8 form.
    const Path launcher_path = folder.path() / std::wstring{L'L', wchar_t(0xD800), L'.', L'j'};
#else
    // The byte 0xFF never occurs in UTF-8.
    const Path launcher_path = folder.path() / "L\xFF.jar";
#endif

    auto started = run_launcher(runtime_folder, launcher_path);

    ASSERT_THAT(started, FailedWith("Can't run launcher"));
    // The outer text names the step that failed and the cause says why. The pointer is checked
    // before it is followed.
    ASSERT_NE(started.error().cause(), nullptr);
    EXPECT_EQ(started.error().cause()->text(), "Can't convert path to string");
}

} // namespace
} // namespace quorl
