#include "net/download_tries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "result_matchers.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using testing::FailedWith;
using testing::Succeeded;

constexpr std::uint64_t MB = 1'000'000;
constexpr std::uint64_t file_length = 20 * MB;

// How a scripted try ends: whole, or cut at `reached`.
struct Step {
    bool whole = false;
    std::uint64_t reached = 0;
    bool brought_bytes = true;
    bool can_resume = true;
    bool started_over = false;
    std::uint64_t received = 0;
    bool server_busy = false;
};

Step whole() { return Step{true}; }
// A resumed try that got from `from` to `reached`.
Step cut(std::uint64_t from, std::uint64_t reached) {
    return Step{false, reached, true, true, false, reached - from};
}
Step refused(std::uint64_t kept) { return Step{false, kept, false}; }
// The server answered that it is busy or failing; `kept` bytes stay.
Step busy(std::uint64_t kept) { return Step{false, kept, false, true, false, 0, true}; }
// A try that dropped the kept bytes and got `reached` of the file from its first byte.
Step over_to(std::uint64_t reached) { return Step{false, reached, true, true, true, reached}; }

// Plays the script's tries in turn (the last repeats) and records the pauses asked for.
struct ScriptedTries {
    explicit ScriptedTries(std::vector<Step> script) : steps(std::move(script)) {}

    Result<void> run(TryLimits limits = {}, SteadyClock now = std::chrono::steady_clock::now) {
        TryPolicy policy(std::move(limits), [] { return 0.5; }, std::move(now));
        return try_until_whole(
            [this] {
                const Step step = steps.at(std::min(tries++, steps.size() - 1));
                TryEnd end{{},           step.reached, step.brought_bytes, step.can_resume,
                           step.started_over, step.received, 1, file_length, step.server_busy};
                if (!step.whole)
                    end.outcome = fail_with("cut " + std::to_string(tries));
                return end;
            },
            [this](std::chrono::milliseconds pause) { pauses.push_back(pause); }, policy);
    }

    std::vector<Step> steps;
    std::size_t tries = 0;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST(DownloadTriesTest, FollowsItsScheduleToTheEnd) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::size_t tries;    // how many were made
        bool whole;           // whether the last one made the file whole
        std::vector<std::chrono::milliseconds> pauses; // with jitter drawing half of each
    };
    const Case cases[] = {
        {"each try a step further: again at once",
         {cut(0, 2 * MB), cut(2 * MB, 4 * MB), cut(4 * MB, 6 * MB), whole()}, 4, true, {}},
        {"five fruitless tries in a row: the end",
         {cut(0, 2 * MB), refused(2 * MB), cut(2 * MB, 2 * MB), refused(2 * MB),
          refused(2 * MB), refused(2 * MB), whole()},
         6, false, {500ms, 1000ms, 2000ms, 4000ms}},
        {"a step further starts the count and the pauses afresh",
         {cut(0, 2 * MB), refused(2 * MB), refused(2 * MB), refused(2 * MB), refused(2 * MB),
          cut(2 * MB, 3 * MB), refused(3 * MB), refused(3 * MB), whole()},
         9, true, {500ms, 1000ms, 2000ms, 4000ms, 500ms, 1000ms}},
        {"a first try without a body byte is the end",
         {Step{false, 0, false, false}, whole()}, 1, false, {}},
        {"also when an earlier run kept bytes", {refused(500), whole()}, 1, false, {}},
        {"a busy server is waited for, also on a first try", {busy(500), busy(500), whole()}, 3,
         true, {500ms, 1000ms}},
        {"and given up on like any fruitless try", {busy(500)}, 5, false,
         {500ms, 1000ms, 2000ms, 4000ms}},
        {"nothing left to resume is the end",
         {cut(0, 2 * MB), Step{false, 0, true, false}, whole()}, 2, false, {}},
        {"less than a step further is no progress",
         {cut(0, 2 * MB), cut(2 * MB, 2 * MB + 999'999), cut(2 * MB + 999'999, 3 * MB),
          whole()},
         4, true, {500ms, 1000ms}},
        {"a start-over counts once it passes the furthest byte",
         {cut(0, 5 * MB), over_to(3 * MB), cut(3 * MB, 5 * MB), cut(5 * MB, 6 * MB), whole()},
         5, true, {500ms, 1000ms}},
        {"a server that ignores ranges behind a link that cuts each answer half-way",
         {cut(0, 10 * MB), over_to(10 * MB)}, 6, false, {500ms, 1000ms, 2000ms, 4000ms}},
    };
    for (const Case& c : cases) {
        ScriptedTries script(c.steps);
        const Result<void> outcome = script.run();
        EXPECT_EQ(outcome.has_value(), c.whole) << c.what;
        EXPECT_EQ(script.tries, c.tries) << c.what;
        EXPECT_THAT(script.pauses, ElementsAreArray(c.pauses)) << c.what;
    }
}

TEST(DownloadTriesTest, ReceivesAtMostTwiceTheFileAndItsAllowance) {
    // Every try starts over and is cut just before the end: never progress after the first,
    // but the fruitless count alone would stop it only after five.
    TryLimits limits;
    limits.fruitless_limit = 1000;
    ScriptedTries script({over_to(file_length - 1)});
    EXPECT_THAT(script.run(limits), FailedWith("cut 6"));
    // 2 x 20 MB + 64 MiB = 107.1 MB: the sixth try's 20 MB passes it.
    EXPECT_EQ(script.tries, 6u);
}

TEST(DownloadTriesTest, SendsAtMostItsConnectionLimit) {
    TryLimits limits;
    limits.fruitless_limit = 1000;
    ScriptedTries script({refused(MB)});
    script.steps.insert(script.steps.begin(), cut(0, MB));
    EXPECT_THAT(script.run(limits), FailedWith("cut 60"));
}

TEST(DownloadTriesTest, NoTryBeginsAndNoPauseEndsAfterTheDeadline) {
    // The clock stands still 1.5 s before the deadline: a try that made progress goes on at
    // once, pauses of 0.5 and 1 s fit, one of 2 s would end past the deadline.
    const auto start = std::chrono::steady_clock::time_point() + 1h;
    TryLimits limits;
    limits.deadline = start + 1500ms;
    ScriptedTries script({cut(0, 2 * MB), refused(2 * MB), refused(2 * MB), refused(2 * MB),
                          whole()});
    EXPECT_THAT(script.run(limits, [&] { return start; }), FailedWith("cut 4"));
    EXPECT_THAT(script.pauses, ElementsAreArray({500ms, 1000ms}));

    limits.deadline = start;
    ScriptedTries late({cut(0, 2 * MB), whole()});
    EXPECT_THAT(late.run(limits, [&] { return start; }), FailedWith("cut 1"));
}

TEST(DownloadTriesTest, PausesAreARandomShareOfTheStep) {
    const double draws[] = {0.0, 0.25, 0.999};
    std::size_t drawn = 0;
    TryPolicy policy(TryLimits{}, [&] { return draws[drawn++]; });
    const TryEnd fruitless{fail_with("cut"), 0, false, true, false, 0, 1, file_length};
    // A draw of nothing still pauses: the next try never comes at once after a fruitless one.
    EXPECT_EQ(policy.after_failed_try(fruitless), 1ms);
    EXPECT_EQ(policy.after_failed_try(fruitless), 500ms);
    EXPECT_EQ(policy.after_failed_try(fruitless), 3996ms);
}

// The download makes the last try a busy server gets a plain request: it is the fifth of five
// fruitless tries in a row, whichever came before them.
TEST(DownloadTriesTest, TellsWhenTheNextTryIsTheLastOfTheFruitlessOnes) {
    const TryEnd cut_at_2{fail_with("cut"), 2 * MB, true, true, false, 2 * MB, 1, file_length};
    const TryEnd busy_at_2{fail_with("busy"), 2 * MB, false, true, false, 0, 1, file_length, true};
    const TryEnd cut_at_4{fail_with("cut"), 4 * MB, true, true, false, 2 * MB, 1, file_length};
    struct Case {
        const char* what;
        std::vector<const TryEnd*> tries;
        bool last_next;
    };
    const Case cases[] = {
        {"before any try", {}, false},
        {"after a try that got further", {&cut_at_2}, false},
        {"after three busy answers", {&cut_at_2, &busy_at_2, &busy_at_2, &busy_at_2}, false},
        {"after four", {&cut_at_2, &busy_at_2, &busy_at_2, &busy_at_2, &busy_at_2}, true},
        {"after four and a try that got further",
         {&cut_at_2, &busy_at_2, &busy_at_2, &busy_at_2, &busy_at_2, &cut_at_4}, false},
    };
    for (const Case& c : cases) {
        TryPolicy policy(TryLimits{}, [] { return 0.0; });
        for (const TryEnd* end : c.tries)
            ASSERT_TRUE(policy.after_failed_try(*end).has_value()) << c.what;
        EXPECT_EQ(policy.last_fruitless_try_next(), c.last_next) << c.what;
    }
}

TEST(DownloadTriesTest, TheOldScheduleIsOneSetOfLimits) {
    // 1, 2, 4, 8 s without jitter, and a start-over measured from its own first byte: the
    // server that ignores ranges behind a cutting link is tried for ever.
    ScriptedTries endless(
        {cut(0, 10 * MB), over_to(10 * MB), over_to(10 * MB), over_to(10 * MB), whole()});
    EXPECT_THAT(endless.run(TryLimits::unbounded_without_jitter()), Succeeded());
    EXPECT_TRUE(endless.pauses.empty());

    ScriptedTries fruitless({cut(0, 10), refused(10), refused(10), refused(10), refused(10),
                             refused(10), whole()});
    EXPECT_THAT(fruitless.run(TryLimits::unbounded_without_jitter()), FailedWith("cut 6"));
    EXPECT_THAT(fruitless.pauses, ElementsAreArray({1000ms, 2000ms, 4000ms, 8000ms}));
}

} // namespace
} // namespace quorl
