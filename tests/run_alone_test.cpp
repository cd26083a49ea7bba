/*
 * Tests how copies of the program take turns on one data directory through a lock file.
 * hold_data_directory opens the lock and hands back a turn that owns it, so destroying the lock
 * ends the turn; the first tests use real files and, in one, a second thread. The last test drives
 * take_turn with a scripted lock to reach answers that real files don't readily give.
 */
#include "bootstrap/run_alone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bootstrap/attempts.h"
#include "bootstrap/data_directory.h"
#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::Succeeded;
using testing::TempFolder;

// This clock counts only the calling thread's processor time, so a blocked thread adds almost
// nothing and a polling one shows up.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void never_waits() { ADD_FAILURE() << "waited for a lock nobody held"; }

std::unique_ptr<FileLock> held_turn(const Path& data) {
    Result<DataDirectoryTurn> turn = hold_data_directory(data, never_waits);
    EXPECT_THAT(turn, Succeeded());
    // The caller owns the lock and with it the turn; null means failure, or a turn without a lock.
    return turn ? std::move(turn->lock) : nullptr;
}

TEST(RunAlone, OneHolderAtATimeEvenInOneProcess) {
    TempFolder folder;
    Path data = folder / "QUORL";
    std::unique_ptr<FileLock> turn = held_turn(data);
    ASSERT_TRUE(turn);

    // A second handle on the same file in the same process must still be refused, so the lock has
    // to belong to the handle and not to the process.
    Result<std::unique_ptr<FileLock>> second = open_file_lock(lock_file_path(data));
    ASSERT_THAT(second, Succeeded());
    EXPECT_EQ((*second)->try_hold(), LockTry::busy);
    turn.reset();
    EXPECT_EQ((*second)->try_hold(), LockTry::held);
}

TEST(RunAlone, TheLockFileIsNoneOfTheEntriesTheAttemptsLookAt) {
    TempFolder folder;
    Path data = folder / "QUORL";
    std::unique_ptr<FileLock> turn = held_turn(data);
    ASSERT_TRUE(turn);
    EXPECT_EQ(file_kind(lock_file_path(data)), FileKind::regular);

    ProvisioningPaths paths{runtime_archive_path(data), own_runtime_folder(data),
                            launcher_path(data), true};
    // With the lock file already there, the directory must still count as one where nothing has
    // been downloaded.
    EXPECT_EQ(select_attempt_case(read_disk_state(paths)), AttemptCase::download_jre);
}

TEST(RunAlone, ASecondCopyWaitsWithoutSpinningUntilTheFirstLetsGo) {
    TempFolder folder;
    Path data = folder / "QUORL";
    std::unique_ptr<FileLock> first = held_turn(data);
    ASSERT_TRUE(first);

    std::atomic<int> waits_announced = 0;
    std::atomic<bool> first_let_go = false;
    bool turn_came_after_the_first = false;
    double cpu_while_waiting = 0;
    std::thread second([&] {
        // Both readings are taken on the waiting thread itself, since the clock is per thread.
        double before = thread_cpu_seconds();
        Result<DataDirectoryTurn> turn = hold_data_directory(data, [&] { ++waits_announced; });
        cpu_while_waiting = thread_cpu_seconds() - before;
        turn_came_after_the_first = turn && turn->lock && first_let_go;
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Set before the lock is released: the other way round, the second thread could get its turn
    // and still read false.
    first_let_go = true;
    first.reset();
    // The two plain variables are written by the second thread, so they may be read only after the
    // join.
    second.join();

    EXPECT_TRUE(turn_came_after_the_first);
    EXPECT_EQ(waits_announced, 1) << "the player is not told why nothing moves";
    EXPECT_LT(cpu_while_waiting, 0.1) << "the wait keeps the processor busy";
}

TEST(RunAlone, WithoutALockToBeHadTheTurnComesWithoutItAndSaysWhy) {
    TempFolder folder;
    testing::write_file(folder / "file", "x");
    std::filesystem::create_directories(folder / "folder-as-lock" / "QUORL" / "launcher.lock");
    // In the first folder a regular file stands where a parent folder is needed; in the second a
    // folder has the lock file's name.
    for (const Path& data : {folder / "file" / "QUORL", folder / "folder-as-lock" / "QUORL"}) {
        SCOPED_TRACE(data.string());
        Result<DataDirectoryTurn> turn = hold_data_directory(data, never_waits);
        ASSERT_THAT(turn, Succeeded());
        EXPECT_FALSE(turn->lock);
        ASSERT_TRUE(turn->no_lock);
        EXPECT_EQ(failure_text(*turn->no_lock), "Can't lock data directory");
        EXPECT_TRUE(turn->no_lock->cause());
    }
}

// Answers as told and records what the run asked of it.
class RecordingLock final : public FileLock {
public:
    RecordingLock(LockTry try_answer, bool hold_answer, std::vector<std::string>& calls)
        : try_answer_(try_answer), hold_answer_(hold_answer), calls_(calls) {}
    LockTry try_hold() override {
        calls_.push_back("try");
        return try_answer_;
    }
    bool hold() override {
        calls_.push_back("hold");
        return hold_answer_;
    }

private:
    LockTry try_answer_;
    bool hold_answer_;
    // Shared with the announce callback, so one list shows the order of both; it must outlive the
    // lock.
    std::vector<std::string>& calls_;
};

TEST(RunAlone, TakesItsTurnOnlyWhenTheLockIsReallyHeld) {
    using Calls = std::vector<std::string>;
    struct Case {
        LockTry try_answer;
        bool hold_answer;
        std::optional<TurnTaken> turn; // nothing: a failure
        Calls calls;
    };
    const Case cases[] = {
        {LockTry::held, true, TurnTaken::held, {"try"}},
        {LockTry::busy, true, TurnTaken::held, {"try", "announce", "hold"}},
        // Another copy is at work: going on without the lock could meet its half-done work.
        {LockTry::busy, false, std::nullopt, {"try", "announce", "hold"}},
        {LockTry::unavailable, true, TurnTaken::unavailable, {"try"}},
    };
    for (const auto& [try_answer, hold_answer, expected_turn, expected_calls] : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(try_answer) << " " << hold_answer);
        Calls calls;
        RecordingLock lock(try_answer, hold_answer, calls);
        Result<TurnTaken> turn = take_turn(lock, [&calls] { calls.push_back("announce"); });
        // A failure becomes nullopt, so one comparison covers both outcomes.
        EXPECT_EQ(turn ? std::optional(*turn) : std::nullopt, expected_turn);
        EXPECT_EQ(calls, expected_calls);
    }
}

} // namespace
} // namespace quorl
