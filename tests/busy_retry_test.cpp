/*
 * Checks that retry_while_busy repeats a try only while its result counts as busy, with pauses
 * taken from the table busy_file_pauses. Tries plays back scripted results and records the pauses
 * instead of sleeping, so a run takes no real time. A second test bounds the table itself.
 */
#include "platform/busy_retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace quorl {
namespace {

using std::chrono::milliseconds;

constexpr int busy = 1;
constexpr int other_failure = 2;
constexpr int done = 0;

struct Tries {
    std::vector<int> results; // one per try; the last one repeats
    std::vector<milliseconds> pauses;
    std::size_t tries = 0;

    int run() {
        return retry_while_busy(
            [this] { return results[std::min(tries++, results.size() - 1)]; },
            [](int result) { return result == busy; },
            [this](milliseconds pause) { pauses.push_back(pause); });
    }
};

TEST(BusyRetry, TriesAgainOnlyWhileBusyAndGivesTheLastResult) {
    // A pause lies between two tries, so n pauses allow n + 1 tries; a run that stays busy uses
    // them all.
    const std::size_t all = busy_file_pauses.size() + 1;
    struct Case {
        std::vector<int> results;
        int outcome;
        std::size_t tries;
    };
    const Case cases[] = {
        {{done}, done, 1},
        {{other_failure}, other_failure, 1},
        {{busy, busy, done}, done, 3},
        {{busy, other_failure}, other_failure, 2},
        {{busy}, busy, all},
    };
    for (const auto& [results, outcome, tries] : cases) {
        Tries run{results, {}, 0};
        EXPECT_EQ(run.run(), outcome) << tries;
        EXPECT_EQ(run.tries, tries);
        // Must end the test on a mismatch: std::equal below reads one table entry for each
        // recorded pause and would run past the table's end if there were more.
        ASSERT_EQ(run.pauses.size(), tries - 1);
        EXPECT_TRUE(std::equal(run.pauses.begin(), run.pauses.end(), busy_file_pauses.begin()));
    }
}

TEST(BusyRetry, PausesGrowAndEndWithinAFewSeconds) {
    EXPECT_TRUE(std::is_sorted(busy_file_pauses.begin(), busy_file_pauses.end()));
    milliseconds total = std::accumulate(busy_file_pauses.begin(), busy_file_pauses.end(),
                                         milliseconds(0));
    EXPECT_GE(total, milliseconds(2000));
    EXPECT_LE(total, milliseconds(6000));
}

} // namespace
} // namespace quorl
