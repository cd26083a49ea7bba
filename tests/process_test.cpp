#include "platform/process.h"

#include <gtest/gtest.h>

#include <thread>

#include "result_matchers.h"
#include "support/fake_java.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::install_fake_java;
using testing::read_file;
using testing::read_invocation;
using testing::ScopedCurrentFolder;
using testing::ScopedVariable;
using testing::Succeeded;
using testing::TempFolder;
using testing::utf8_of;
using testing::write_file;

#ifdef _WIN32
constexpr char path_separator = ';';
#else
constexpr char path_separator = ':';
#endif

std::string search_path(std::initializer_list<std::filesystem::path> folders) {
    std::string joined;
    for (const auto& folder : folders)
        joined += utf8_of(folder) + path_separator;
    return joined;
}

// Far more than the fixture needs to answer, for the tests that are not about the limit.
constexpr std::chrono::milliseconds ample_time = std::chrono::minutes(5);

// A fake java on a PATH of its own, with every fixture variable cleared.
struct FakeJavaOnPath : ::testing::Test {
    TempFolder folder;
    std::filesystem::path java = install_fake_java(folder / "bin");
    ScopedVariable own_path{"PATH", search_path({folder / "bin"})};
    ScopedVariable record{"FAKE_JAVA_RECORD", std::nullopt};
    ScopedVariable standard_output{"FAKE_JAVA_STDOUT_FILE", std::nullopt};
    ScopedVariable standard_error{"FAKE_JAVA_STDERR_FILE", std::nullopt};
    ScopedVariable flood{"FAKE_JAVA_FLOOD_BYTES", std::nullopt};
    ScopedVariable exit_code{"FAKE_JAVA_EXIT_CODE", std::nullopt};
    ScopedVariable probe_wait{"FAKE_JAVA_PROBE_WAIT_FOR", std::nullopt};
    ScopedVariable probe_linger{"FAKE_JAVA_PROBE_LINGER", std::nullopt};
};

using RunAndCapture = FakeJavaOnPath;

TEST_F(RunAndCapture, KeepsTheTwoStreamsApartAndIgnoresTheExitStatus) {
    write_file(folder / "out", "java.home = /out\r\nmore\n");
    write_file(folder / "err", "java.home = /err\n");
    ScopedVariable out("FAKE_JAVA_STDOUT_FILE", utf8_of(folder / "out"));
    ScopedVariable err("FAKE_JAVA_STDERR_FILE", utf8_of(folder / "err"));
    ScopedVariable status("FAKE_JAVA_EXIT_CODE", "7");

    auto captured = run_and_capture("java", {"-version"}, ample_time);

    ASSERT_THAT(captured, Succeeded());
    EXPECT_EQ(captured->standard_output, "java.home = /out\r\nmore\n");
    EXPECT_EQ(captured->standard_error, "java.home = /err\n");
}

// The child fills the error pipe before it writes any output, then fills the output pipe:
// reading either stream to its end before the other would wait for ever.
TEST_F(RunAndCapture, DrainsBothPipesTogether) {
    constexpr std::size_t flood_bytes = 1 << 20;
    ScopedVariable bytes("FAKE_JAVA_FLOOD_BYTES", std::to_string(flood_bytes));

    auto captured = run_and_capture("java", {}, ample_time);

    ASSERT_THAT(captured, Succeeded());
    EXPECT_EQ(captured->standard_output, std::string(flood_bytes, 'x'));
    EXPECT_EQ(captured->standard_error, std::string(flood_bytes, 'x'));
}

// Past the bound each stream is still read to its end, or the child would block on a
// full pipe and never end; what is kept is the beginning.
TEST_F(RunAndCapture, KeepsTheBeginningOfEachStreamUpToItsBound) {
    write_file(folder / "out", "first line\n");
    ScopedVariable out("FAKE_JAVA_STDOUT_FILE", utf8_of(folder / "out"));
    ScopedVariable bytes("FAKE_JAVA_FLOOD_BYTES", std::to_string(3 * captured_stream_limit));

    auto captured = run_and_capture("java", {}, ample_time);

    ASSERT_THAT(captured, Succeeded());
    EXPECT_EQ(captured->standard_output,
              "first line\n" + std::string(captured_stream_limit - 11, 'x'));
    EXPECT_EQ(captured->standard_error, std::string(captured_stream_limit, 'x'));
}

// The call returns only once the child is gone: one that was not stopped would be waited
// for without end.
TEST_F(RunAndCapture, StopsAProgramThatHasNotEndedWithinTheTimeLimit) {
    ScopedVariable never("FAKE_JAVA_PROBE_WAIT_FOR", utf8_of(folder / "never made"));

    EXPECT_THAT(run_and_capture("java", {"-XshowSettings:properties", "-version"},
                                std::chrono::milliseconds(500)),
                FailedWith("No end within 0.500 s, so stopped"));
}

// A program that closes its output has not ended: it is stopped at the limit all the same,
// and so is the child it started, though neither holds a pipe of ours.
TEST_F(RunAndCapture, StopsAProgramThatClosedItsOutputWithEverythingItStarted) {
    const auto lines = folder / "lingering";
    ScopedVariable linger("FAKE_JAVA_PROBE_LINGER", utf8_of(lines));

    EXPECT_THAT(run_and_capture("java", {"-XshowSettings:properties", "-version"},
                                std::chrono::milliseconds(2000)),
                FailedWith("No end within 2.000 s, so stopped"));

    const std::string written = read_file(lines);
    EXPECT_NE(written.find("java\n"), std::string::npos);
    EXPECT_NE(written.find("child\n"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(read_file(lines).size(), written.size()) << "a process of the program lives on";
}

TEST_F(RunAndCapture, PassesEveryArgumentUnchanged) {
    ScopedVariable recording("FAKE_JAVA_RECORD", utf8_of(folder / "record"));
    const std::vector<std::string> arguments = {
        "-XshowSettings:properties", "", "two words", "tab\there", R"(say "hi")",
        R"(a\\"b)", R"(C:\My Dir\\)", R"(back\slash\)", "\xC3\xA4\xE2\x82\xAC"};

    ASSERT_THAT(run_and_capture("java", arguments, ample_time), Succeeded());

    auto invocation = read_invocation(folder / "record");
    ASSERT_EQ(invocation.argv.size(), arguments.size() + 1);
    EXPECT_EQ(invocation.argv[0], utf8_of(java));
    EXPECT_EQ(std::vector(invocation.argv.begin() + 1, invocation.argv.end()), arguments);
}

TEST_F(RunAndCapture, TakesTheFirstPathFolderThatHoldsTheProgram) {
    ScopedVariable recording("FAKE_JAVA_RECORD", utf8_of(folder / "record"));
    std::filesystem::create_directories(folder / "empty");
    std::filesystem::create_directories(folder / "folder-named-java" / executable_file_name("java"));
    const auto first = install_fake_java(folder / "first");
    install_fake_java(folder / "second");
    ScopedVariable other_path("PATH", search_path({folder / "empty", folder / "folder-named-java",
                                             folder / "first", folder / "second"}));

    ASSERT_THAT(run_and_capture("java", {}, ample_time), Succeeded());

    EXPECT_EQ(read_invocation(folder / "record").argv.at(0), utf8_of(first));
}

#ifndef _WIN32
TEST_F(RunAndCapture, PassesOverAFileThatIsNotExecutable) {
    ScopedVariable recording("FAKE_JAVA_RECORD", utf8_of(folder / "record"));
    write_file(folder / "plain" / "java", "#!/bin/sh\n");
    ScopedVariable other_path("PATH", search_path({folder / "plain", folder / "bin"}));

    ASSERT_THAT(run_and_capture("java", {}, ample_time), Succeeded());

    EXPECT_EQ(read_invocation(folder / "record").argv.at(0), utf8_of(java));
}
#endif

// An empty PATH entry must not stand for the current folder, nor may the current folder be
// searched on its own account.
TEST_F(RunAndCapture, NeverLooksInTheCurrentFolder) {
    install_fake_java(folder / "current");
    std::filesystem::create_directories(folder / "empty");
    ScopedCurrentFolder current(folder / "current");
    ScopedVariable other_path("PATH", std::string(1, path_separator) + utf8_of(folder / "empty"));

    EXPECT_THAT(run_and_capture("java", {}, ample_time), FailedWith("Can't find program java"));
}

// "." and "bin" name folders under the current one; a java found there is whatever lies
// where the program was started from.
TEST_F(RunAndCapture, PassesOverRelativePathEntries) {
    install_fake_java(folder / "current");
    install_fake_java(folder / "current" / "bin");
    std::filesystem::create_directories(folder / "empty");
    ScopedCurrentFolder current(folder / "current");
    for (const std::string entry : {".", "bin", "./bin", ""}) {
        ScopedVariable other_path("PATH", entry + path_separator + utf8_of(folder / "empty"));
        EXPECT_THAT(run_and_capture("java", {}, ample_time), FailedWith("Can't find program java"))
            << "PATH entry \"" << entry << "\"";
    }
}

#ifdef _WIN32
// Windows takes a PATH entry in double quotes (a habit for folders with blanks) without them.
TEST_F(RunAndCapture, FindsTheProgramInAQuotedPathEntry) {
    ScopedVariable recording("FAKE_JAVA_RECORD", utf8_of(folder / "record"));
    const auto quoted = install_fake_java(folder / "Java Home" / "bin");
    ScopedVariable other_path("PATH", "\"" + utf8_of(folder / "Java Home" / "bin") + "\";");

    ASSERT_THAT(run_and_capture("java", {}, ample_time), Succeeded());

    EXPECT_EQ(read_invocation(folder / "record").argv.at(0), utf8_of(quoted));
}
#endif

TEST_F(RunAndCapture, FailsWithoutAPath) {
    ScopedVariable other_path("PATH", std::nullopt);
    EXPECT_THAT(run_and_capture("java", {}, ample_time), FailedWith("Can't find program java"));
}

using StartDetached = FakeJavaOnPath;

TEST_F(StartDetached, StartsTheProgramWithExactlyItsArgumentsInOurCurrentFolder) {
    ScopedVariable recording("FAKE_JAVA_RECORD", utf8_of(folder / "record"));
    std::filesystem::create_directories(folder / "start here");
    ScopedCurrentFolder current(folder / "start here");
    const std::vector<std::string> arguments = {"-jar", R"(C:\a "b"\c d\Launcher.jar)", ""};

    ASSERT_THAT(start_detached(java, arguments), Succeeded());

    ASSERT_TRUE(testing::wait_for_file(folder / "record"));
    auto invocation = read_invocation(folder / "record");
    EXPECT_EQ(invocation.current_folder, utf8_of(std::filesystem::current_path()));
    EXPECT_EQ(invocation.argv, (std::vector<std::string>{utf8_of(java), "-jar",
                                                         R"(C:\a "b"\c d\Launcher.jar)", ""}));
}

TEST_F(StartDetached, FailsWhenTheProgramIsMissing) {
    EXPECT_FALSE(start_detached(folder / "no-such-folder" / executable_file_name("java"), {}));
}

#ifdef _WIN32
// Needs a console to detach from: ctest runs this once more under a pseudo terminal, which
// gives the Wine process one, and then asks for it with QUORL_TEST_EXPECT_CONSOLE.
TEST(ProcessConsole, TheDetachedChildHasNoConsole) {
    TempFolder folder;
    const auto java = install_fake_java(folder / "bin");
    ScopedVariable record("FAKE_JAVA_CONSOLE_RECORD", utf8_of(folder / "console"));
    // A child started the ordinary way shares our console, if we have one.
    ASSERT_EQ(std::system(("\"" + utf8_of(java) + "\"").c_str()), 0);
    if (testing::read_file(folder / "console") != "console\n") {
        if (std::getenv("QUORL_TEST_EXPECT_CONSOLE"))
            FAIL() << "this test process was to have a console, and has none";
        GTEST_SKIP() << "this test process has no console";
    }
    std::filesystem::remove(folder / "console");

    ASSERT_THAT(start_detached(java, {}), Succeeded());

    ASSERT_TRUE(testing::wait_for_file(folder / "console"));
    EXPECT_EQ(testing::read_file(folder / "console"), "no console\n");
}
#endif

} // namespace
} // namespace quorl
