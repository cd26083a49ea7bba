/*
 * Tests the run log: the plain functions that format its lines and decide on rotation, then RunLog
 * itself on a real folder. A run opens the log, takes its turn, reports events and finishes.
 * Opening appends a header at once, even while another copy may be writing; only take_turn with
 * the lock held may move a full file to launcher.log.1 or go over to a new one. The file tests
 * check both names, because lines in the wrong file are the likeliest mistake.
 */
#include "bootstrap/run_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_folder.h"

namespace quorl {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// The limit is checked with room for a block set aside: a size of exactly run_log_limit -
// run_log_block_room still fits, and one byte more rotates. An empty file never does.
TEST(RunLogRotation, MovesTheFileAsideWhenItLeavesNoRoomForABlockBelowTheLimit) {
    struct Case {
        std::uint64_t size;
        bool rotates;
    };
    for (const Case& c : {Case{0, false}, Case{run_log_limit - run_log_block_room, false},
                          Case{run_log_limit - run_log_block_room + 1, true},
                          Case{run_log_limit, true}, Case{run_log_limit + 4096, true}})
        EXPECT_EQ(run_log_needs_rotation(c.size), c.rotates) << "size " << c.size;
}

TEST(RunLogErrorChain, EveryLayerOnItsOwnLineWithTheSystemsCodeWhereThereIsOne) {
    // Built from the inside out, printed from the outside in. Only the innermost layer was made
    // with a system code, so only its line ends in one.
    Result<void> failure = with_context(
        with_context(Result<void>(std::unexpected(wrap_os_error(
                         "Can't connect to localhost:443: Connection refused", 111))),
                     "Can't fetch the release"),
        "Can't download jre");
    EXPECT_EQ(error_chain_lines(failure.error()),
              "Error: Can't download jre\n"
              "  caused by: Can't fetch the release\n"
              "  caused by: Can't connect to localhost:443: Connection refused [os error 111]\n");
}

// The leading newline separates blocks and stays bare. The tag goes before a line's own
// indentation, which is kept: two spaces after "[7] " make three.
TEST(RunLogLines, EveryLineButBlankOnesCarriesTheProcessId) {
    EXPECT_EQ(tagged_lines("\nStart-Date: x\nProgram: y\n", 42),
              "\n[42] Start-Date: x\n[42] Program: y\n");
    EXPECT_EQ(tagged_lines("  +0.001 s net: GET /\n", 7), "[7]   +0.001 s net: GET /\n");
}

TEST(RunLogHeader, NamesTheConfigurationAndTheConsole) {
    const std::string header = run_log_header_lines({
        .start_time = "2026-12-16 10:02:03 +0100",
        .program = "QUORLLauncher 0.1.1",
        .system = "Windows 10.0.19045 x64",
        .data_directory = "C:\\Users\\player\\AppData\\Roaming\\QUORL",
        .config = {"QUORL", "8u232+10", "https://download.quorl.net/QUORL.jar", true, std::nullopt,
                   std::nullopt, std::nullopt},
        .interactive = false,
    });
    // An absent user agent is printed as "none", while absent signing settings are left out
    // altogether.
    EXPECT_EQ(header, "\nStart-Date: 2026-12-16 10:02:03 +0100\n"
                      "Program: QUORLLauncher 0.1.1\n"
                      "System: Windows 10.0.19045 x64\n"
                      "Data-Directory: C:\\Users\\player\\AppData\\Roaming\\QUORL\n"
                      "Config: project_name \"QUORL\", jre_version \"8u232+10\", launcher_url "
                      "\"https://download.quorl.net/QUORL.jar\", check_jre true, user_agent none\n"
                      "Console: not interactive\n");
}

TEST(RunLogHeader, NamesTheSigningOfASignedJar) {
    const std::string header = run_log_header_lines({
        .start_time = "",
        .program = "",
        .system = "",
        .data_directory = "",
        .config = {"QUORL", "8u232+10", "https://download.quorl.net/QUORL.jar", true, std::nullopt,
                   P256PublicKey{}, "https://download.quorl.net/QUORL.jar.sig"},
        .interactive = false,
    });
    // The key is named by its kind alone; its bytes don't go into the log.
    EXPECT_THAT(header, HasSubstr("check_jre true, user_agent none, launcher_signing_key P-256, "
                                  "launcher_signature_url "
                                  "\"https://download.quorl.net/QUORL.jar.sig\"\n"));
}

class RunLogFile : public ::testing::Test {
protected:
    std::string log_text() { return read_file(folder / "launcher.log"); }
    TempFolder folder;
    Config config{"QUORL",  "8u232+10",   "https://download.quorl.net/QUORL.jar", false,
                  "agent", std::nullopt, std::nullopt};
};

TEST_F(RunLogFile, AFullLogMovesAsideWhenTheRunTakesItsTurnAndOneOlderFileIsKept) {
    // Ten bytes short of the limit: "Start-Date: " alone has twelve, so the header written by open
    // carries the file past it and take_turn finds it full.
    const std::string full(run_log_limit - 10, 'x');
    write_file(folder / "launcher.log", full);
    write_file(folder / "launcher.log.1", "oldest");
    RunLog log(RunLog::Clock::now(), "QUORLLauncher test");
    log.open(folder.path(), config, false);
    // Another copy may still work here: the header goes on the end, past the limit.
    EXPECT_THAT(log_text(), HasSubstr("Start-Date: "));
    // Opening must not rotate, so the older file is still the one from before.
    EXPECT_EQ(read_file(folder / "launcher.log.1"), "oldest");

    log.take_turn(true);
    log.on_event("net", "GET https://download.quorl.net/QUORL.jar");
    EXPECT_THAT(read_file(folder / "launcher.log.1"), HasSubstr("Start-Date: "));
    // The old text comes first and this run's header after it, which shows the file was moved
    // whole. The "oldest" content is gone, as only one older file is kept.
    EXPECT_EQ(read_file(folder / "launcher.log.1").substr(0, full.size()), full);
    EXPECT_THAT(log_text(), HasSubstr("net: GET https://download.quorl.net/QUORL.jar\n"));
    // The block's header comes again at the top of the new file.
    EXPECT_EQ(log_text().find("\n["), 0u);
    EXPECT_THAT(log_text(), HasSubstr("Config: project_name \"QUORL\""));
    EXPECT_THAT(log_text(), Not(HasSubstr("xxx")));

    log.finish_failed(wrap_error("Can't download launcher"));
    EXPECT_THAT(log_text(), HasSubstr("Shown: Can't download launcher\n"));
    EXPECT_THAT(log_text(), HasSubstr("(failed after "));
}

// Moving it aside is for the holder of the lock alone, and for the moment it takes its turn
// alone: a copy that writes its last lines after letting go never races the next one.
TEST_F(RunLogFile, AFullLogStaysWithoutTheLockAndNoLineMovesItAsideAfterTheTurn) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "lock held" : "no lock");
        // Without the lock the file is full from the start and must stay. With it, the file is
        // empty at the turn and the long line fills it only afterwards, so neither pass may leave
        // a launcher.log.1.
        write_file(folder / "launcher.log", held ? "" : std::string(run_log_limit, 'x'));
        RunLog log(RunLog::Clock::now(), "QUORLLauncher test");
        log.open(folder.path(), config, false);
        log.take_turn(held);
        log.on_event("net", std::string(run_log_limit, 'y'));
        log.finish_started();
        EXPECT_FALSE(std::filesystem::exists(folder / "launcher.log.1"));
        EXPECT_THAT(log_text(), HasSubstr("launcher started after "));
    }
}

// Another copy had the turn while this one waited for it, and moved the file this one had
// opened aside: the rest of the block goes to the new file by the log's name, and begins
// there again with what this copy wrote before its turn.
TEST_F(RunLogFile, ALogMovedAsideBeforeTheTurnIsOpenedAgainByName) {
    write_file(folder / "launcher.log", "an earlier block\n");
    RunLog log(RunLog::Clock::now(), "QUORLLauncher test");
    log.open(folder.path(), config, false);
    log.on_event("lock", "another copy holds launcher.lock, waiting");
    // Stands in for the other copy's rotation. An open file stays the same file through a rename,
    // so without opening it again by name this run's later lines would land in launcher.log.1.
    std::filesystem::rename(folder / "launcher.log", folder / "launcher.log.1");

    log.take_turn(true);
    log.on_event("net", "GET https://download.quorl.net/QUORL.jar");
    log.finish_started();

    const std::string older = read_file(folder / "launcher.log.1");
    EXPECT_THAT(older, HasSubstr("an earlier block\n"));
    EXPECT_THAT(older, Not(HasSubstr("net: GET")));
    EXPECT_THAT(older, Not(HasSubstr("End-Date")));
    // The new file starts with the blank line and the tag of a block header, so nothing comes
    // before the repeated block.
    EXPECT_EQ(log_text().find("\n["), 0u);
    EXPECT_THAT(log_text(), HasSubstr("Start-Date: "));
    // Logged before the turn, so it can be here only if the run remembers its earlier lines and
    // writes them again.
    EXPECT_THAT(log_text(), HasSubstr("lock: another copy holds launcher.lock, waiting\n"));
    EXPECT_THAT(log_text(), HasSubstr("net: GET https://download.quorl.net/QUORL.jar\n"));
    EXPECT_THAT(log_text(), HasSubstr("End-Date: "));
}

TEST_F(RunLogFile, ALogThatCantBeOpenedIsLeftAloneAndWritesNothing) {
    // A folder under the log's name makes opening fail. The calls after it must then do nothing:
    // no path is reported, nothing is put into the folder, and take_turn doesn't move it aside
    // although the lock is held.
    std::filesystem::create_directories(folder / "launcher.log");
    RunLog log(RunLog::Clock::now(), "QUORLLauncher test");
    log.open(folder.path(), config, true);
    log.take_turn(true);
    log.on_event("net", "GET /");
    log.finish_started();
    EXPECT_FALSE(log.path());
    EXPECT_TRUE(std::filesystem::is_empty(folder / "launcher.log"));
    EXPECT_FALSE(std::filesystem::exists(folder / "launcher.log.1"));
}

} // namespace
} // namespace quorl
