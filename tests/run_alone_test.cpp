#include "bootstrap/run_alone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "bootstrap/attempts.h"
#include "bootstrap/data_directory.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::TempFolder;

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void never_waits() { ADD_FAILURE() << "waited for a lock nobody held"; }

TEST(RunAlone, OneHolderAtATimeEvenInOneProcess) {
    TempFolder folder;
    Path data = folder / "QUORL";
    std::unique_ptr<FileLock> turn = hold_data_directory(data, never_waits);
    ASSERT_TRUE(turn);

    std::unique_ptr<FileLock> second = open_file_lock(lock_file_path(data));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->try_hold(), LockTry::busy);
    turn.reset();
    EXPECT_EQ(second->try_hold(), LockTry::held);
}

TEST(RunAlone, TheLockFileIsNoneOfTheEntriesTheAttemptsLookAt) {
    TempFolder folder;
    Path data = folder / "QUORL";
    std::unique_ptr<FileLock> turn = hold_data_directory(data, never_waits);
    ASSERT_TRUE(turn);
    EXPECT_EQ(file_kind(lock_file_path(data)), FileKind::regular);

    ProvisioningPaths paths{runtime_archive_path(data), own_runtime_folder(data),
                            launcher_path(data), true};
    EXPECT_EQ(select_attempt_case(read_disk_state(paths)), AttemptCase::download_jre);
}

TEST(RunAlone, ASecondCopyWaitsWithoutSpinningUntilTheFirstLetsGo) {
    TempFolder folder;
    Path data = folder / "QUORL";
    std::unique_ptr<FileLock> first = hold_data_directory(data, never_waits);
    ASSERT_TRUE(first);

    std::atomic<int> waits_announced = 0;
    std::atomic<bool> first_let_go = false;
    bool turn_came_after_the_first = false;
    double cpu_while_waiting = 0;
    std::thread second([&] {
        double before = thread_cpu_seconds();
        std::unique_ptr<FileLock> turn = hold_data_directory(data, [&] { ++waits_announced; });
        cpu_while_waiting = thread_cpu_seconds() - before;
        turn_came_after_the_first = turn && first_let_go;
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    first_let_go = true;
    first.reset();
    second.join();

    EXPECT_TRUE(turn_came_after_the_first);
    EXPECT_EQ(waits_announced, 1) << "the player is not told why nothing moves";
    EXPECT_LT(cpu_while_waiting, 0.1) << "the wait keeps the processor busy";
}

TEST(RunAlone, WithoutRoomForTheLockFileTheRunGoesOnUnlocked) {
    TempFolder folder;
    testing::write_file(folder / "file", "x");
    EXPECT_EQ(hold_data_directory(folder / "file" / "QUORL", never_waits), nullptr);
}

} // namespace
} // namespace quorl
