/*
 * Checks how a timeout setting in text form becomes the limits of a connection, and how points in
 * time narrow them. HttpTimeouts holds, in this order, a limit for the whole connection, a limit
 * for a stall and, when ending_by adds one, a fixed end. A TimeBudget supplies such an end, shared
 * by the requests that draw on it.
 */
#include <gtest/gtest.h>

#include "net/timeout.h"

namespace quorl {
namespace {

TEST(HttpTimeoutTest, OnlyAWholeNumberOfSecondsSetsATimeout) {
    EXPECT_EQ(parse_http_timeout("30"), std::chrono::seconds(30));
    // Zero is a valid setting and differs from no setting, which gives nullopt.
    EXPECT_EQ(parse_http_timeout("0"), std::chrono::seconds(0));
    EXPECT_EQ(parse_http_timeout(std::nullopt), std::nullopt);
    // The whole text must be digits: a sign, a blank, a unit or a fraction voids it instead of
    // being skipped. The last value does not fit into 64 bits and is refused, not wrapped or
    // clamped.
    for (const char* setting : {"", "5s", " 5", "-5", "+5", "2.5", "99999999999999999999"})
        EXPECT_EQ(parse_http_timeout(setting), std::nullopt) << '"' << setting << '"';
}

TEST(HttpTimeoutTest, WithoutASettingAStalledConnectionFailsAfterTwoMinutes) {
    using std::chrono::seconds;
    EXPECT_EQ(http_timeouts_of(std::nullopt), (HttpTimeouts{std::nullopt, seconds(120)}));
    // A setting that cannot be parsed counts as none, so the stall limit stays in force.
    for (const char* setting : {"", "soon", "-5"})
        EXPECT_EQ(http_timeouts_of(setting), (HttpTimeouts{std::nullopt, seconds(120)}))
            << '"' << setting << '"';
    // A setting keeps its meaning: the whole connection within that time, and nothing else.
    EXPECT_EQ(http_timeouts_of("300"), (HttpTimeouts{seconds(300), std::nullopt}));
    EXPECT_EQ(http_timeouts_of("5"), (HttpTimeouts{seconds(5), std::nullopt}));
}

// An upgrade gives up on a stalled server soon, whatever the setting; a setting still bounds
// the whole connection too.
TEST(HttpTimeoutTest, BriefPatienceWaitsFifteenSecondsForAByte) {
    using std::chrono::seconds;
    EXPECT_EQ(http_timeouts_of(std::nullopt, Patience::brief),
              (HttpTimeouts{std::nullopt, seconds(15)}));
    EXPECT_EQ(http_timeouts_of("soon", Patience::brief),
              (HttpTimeouts{std::nullopt, seconds(15)}));
    // Brief patience adds its stall limit beside the setting, while full patience lets the setting
    // replace it.
    EXPECT_EQ(http_timeouts_of("300", Patience::brief), (HttpTimeouts{seconds(300), seconds(15)}));
    EXPECT_EQ(http_timeouts_of("300", Patience::full), (HttpTimeouts{seconds(300), std::nullopt}));
}

// A small answer's total limit and a budget's end meet: the earlier holds.
TEST(HttpTimeoutTest, AnExchangeEndsByTheEarlierOfItsEnds) {
    using namespace std::chrono_literals;
    // Taken once, so that the given and the expected ends are equal to the tick.
    const auto now = std::chrono::steady_clock::now();
    const HttpTimeouts idle{std::nullopt, 15s};
    EXPECT_EQ(ending_by(idle, now + 30s), (HttpTimeouts{std::nullopt, 15s, now + 30s}));
    // Both orders of the two ends must give 10s: the minimum holds, not the end set last.
    EXPECT_EQ(ending_by(ending_by(idle, now + 30s), now + 10s),
              (HttpTimeouts{std::nullopt, 15s, now + 10s}));
    EXPECT_EQ(ending_by(ending_by(idle, now + 10s), now + 30s),
              (HttpTimeouts{std::nullopt, 15s, now + 10s}));
}

TEST(HttpTimeoutTest, ABudgetBeginsWhenFirstDrawnOnAndIsShared) {
    using namespace std::chrono_literals;
    TimeBudget budget(60s);
    EXPECT_FALSE(budget.spent());
    // Read after the budget is built but before end() is first called: a budget that started at
    // construction would end too early for the check below.
    const auto before = std::chrono::steady_clock::now();
    const auto end = budget.end();
    EXPECT_GE(end, before + 60s);
    EXPECT_EQ(budget.end(), end) << "a later request got more time";
    EXPECT_FALSE(budget.spent());

    // With 0s the end is the moment of the first call, and the steady clock never runs backwards,
    // so the budget is spent right away.
    TimeBudget none(0s);
    (void)none.end();
    EXPECT_TRUE(none.spent());
}

} // namespace
} // namespace quorl
