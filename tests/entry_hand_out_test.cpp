/*
 * Checks how take() shares out entry indexes between threads and which failure outcome() reports
 * in the end. A thread loops on take() until it gives nullopt and calls done() for each index it
 * got; after failed(), take() gives nothing more.
 */
#include "jre/entry_hand_out.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "result_matchers.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::Succeeded;

TEST(EntryHandOut, EachEntryGoesToOneThreadOnly) {
    constexpr std::uint64_t count = 5000;
    EntryHandOut hand_out(count);
    std::vector<std::uint64_t> taken[2];
    {
        // Each thread fills its own vector, so they need no lock; the jthread joins at the end of
        // this block, before both are read.
        std::jthread second([&] {
            while (auto index = hand_out.take()) {
                taken[1].push_back(*index);
                hand_out.done();
            }
        });
        while (auto index = hand_out.take()) {
            taken[0].push_back(*index);
            hand_out.done();
        }
    }
    std::set<std::uint64_t> all(taken[0].begin(), taken[0].end());
    all.insert(taken[1].begin(), taken[1].end());
    EXPECT_EQ(taken[0].size() + taken[1].size(), count);
    EXPECT_EQ(all.size(), count);
    // 5000 distinct indexes with 4999 as the largest can only be 0 to 4999, so none was skipped.
    EXPECT_EQ(*all.rbegin(), count - 1);
    EXPECT_EQ(hand_out.done_count(), count);
    EXPECT_THAT(hand_out.outcome(), Succeeded());
}

TEST(EntryHandOut, AfterAFailureNothingIsHandedOutAndTheEarliestFailureIsKept) {
    EntryHandOut hand_out(10);
    for (std::uint64_t expected = 0; expected < 4; ++expected)
        ASSERT_EQ(hand_out.take(), expected);
    // Entry 3 fails first; entry 1, taken earlier by another thread, fails after it.
    hand_out.failed(3, wrap_error("third"));
    EXPECT_EQ(hand_out.take(), std::nullopt);
    // Entries taken before the failure may still fail: the lowest index wins, so 1 replaces 3 and
    // 2 then changes nothing.
    hand_out.failed(1, wrap_error("first"));
    hand_out.failed(2, wrap_error("second"));

    EXPECT_THAT(hand_out.outcome(), FailedWith("first"));
}

} // namespace
} // namespace quorl
