#include "net/download_tries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "result_matchers.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FailedWith;
using testing::Succeeded;

// How a scripted try ends: whole, or cut at `reached`.
struct Step {
    bool whole = false;
    std::uint64_t reached = 0;
    bool brought_bytes = true;
    bool can_resume = true;
    bool started_over = false;
};

Step whole() { return Step{true}; }
Step cut_at(std::uint64_t reached) { return Step{false, reached}; }
Step refused(std::uint64_t kept) { return Step{false, kept, false}; }

// Plays the script's tries in turn and records the pauses asked for between them.
struct ScriptedTries {
    explicit ScriptedTries(std::vector<Step> script) : steps(std::move(script)) {}

    Result<void> run() {
        return try_until_whole(
            [this] {
                const Step step = steps.at(tries++);
                TryEnd end{{}, step.reached, step.brought_bytes, step.can_resume,
                           step.started_over};
                if (!step.whole)
                    end.outcome = fail_with("cut " + std::to_string(tries));
                return end;
            },
            [this](std::chrono::seconds pause) { pauses.push_back(pause); });
    }

    std::vector<Step> steps;
    std::size_t tries = 0;
    std::vector<std::chrono::seconds> pauses;
};

TEST(DownloadTriesTest, TriesAgainAtOnceWhileEachTryGetsFurther) {
    ScriptedTries script({cut_at(10), cut_at(20), cut_at(30), whole()});
    EXPECT_THAT(script.run(), Succeeded());
    EXPECT_EQ(script.tries, 4u);
    EXPECT_THAT(script.pauses, IsEmpty());
}

TEST(DownloadTriesTest, GivesUpAfterFiveTriesInARowThatBringNothingNew) {
    // A refused connection, a try that breaks off before the furthest point: neither counts.
    ScriptedTries script({cut_at(10), refused(10), cut_at(10), refused(10), refused(10),
                          refused(10), whole()});
    EXPECT_THAT(script.run(), FailedWith("cut 6"));
    EXPECT_EQ(script.tries, 6u);
    EXPECT_THAT(script.pauses, ElementsAre(1s, 2s, 4s, 8s));
}

TEST(DownloadTriesTest, ATryThatGetsFurtherStartsTheCountAndThePausesAfresh) {
    ScriptedTries script({cut_at(10), refused(10), refused(10), refused(10), refused(10),
                          cut_at(11), refused(11), refused(11), whole()});
    EXPECT_THAT(script.run(), Succeeded());
    EXPECT_EQ(script.tries, 9u);
    EXPECT_THAT(script.pauses, ElementsAre(1s, 2s, 4s, 8s, 1s, 2s));
}

TEST(DownloadTriesTest, AFirstTryWithoutABodyByteIsTheEnd) {
    ScriptedTries fresh({Step{false, 0, false, false}, whole()});
    EXPECT_THAT(fresh.run(), FailedWith("cut 1"));
    EXPECT_EQ(fresh.tries, 1u);
    // Also when an earlier run kept bytes that the next try could go on from.
    ScriptedTries resumed({refused(500), whole()});
    EXPECT_THAT(resumed.run(), FailedWith("cut 1"));
    EXPECT_EQ(resumed.tries, 1u);
    EXPECT_THAT(resumed.pauses, IsEmpty());
}

TEST(DownloadTriesTest, NothingLeftToResumeIsTheEnd) {
    ScriptedTries script({cut_at(10), Step{false, 0, true, false}, whole()});
    EXPECT_THAT(script.run(), FailedWith("cut 2"));
    EXPECT_EQ(script.tries, 2u);
}

TEST(DownloadTriesTest, AFileStartedOverMeasuresFromItsOwnBytes) {
    Step over = cut_at(30);
    over.started_over = true;
    ScriptedTries script({cut_at(50), over, cut_at(40), whole()});
    EXPECT_THAT(script.run(), Succeeded());
    EXPECT_THAT(script.pauses, IsEmpty());
}

} // namespace
} // namespace quorl
