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

} // namespace
} // namespace quorl
