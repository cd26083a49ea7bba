#include <gtest/gtest.h>

#include "net/timeout.h"

namespace quorl {
namespace {

TEST(HttpTimeoutTest, OnlyAWholeNumberOfSecondsSetsATimeout) {
    EXPECT_EQ(parse_http_timeout("30"), std::chrono::seconds(30));
    EXPECT_EQ(parse_http_timeout("0"), std::chrono::seconds(0));
    EXPECT_EQ(parse_http_timeout(std::nullopt), std::nullopt);
    for (const char* setting : {"", "5s", " 5", "-5", "+5", "2.5", "99999999999999999999"})
        EXPECT_EQ(parse_http_timeout(setting), std::nullopt) << '"' << setting << '"';
}

TEST(HttpTimeoutTest, WithoutASettingAStalledConnectionFailsAfterTwoMinutes) {
    using std::chrono::seconds;
    EXPECT_EQ(http_timeouts_of(std::nullopt), (HttpTimeouts{std::nullopt, seconds(120)}));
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
    EXPECT_EQ(http_timeouts_of("300", Patience::brief), (HttpTimeouts{seconds(300), seconds(15)}));
    EXPECT_EQ(http_timeouts_of("300", Patience::full), (HttpTimeouts{seconds(300), std::nullopt}));
}

} // namespace
} // namespace quorl
