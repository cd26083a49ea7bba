/*
 * Checks how failures travel through Result: with_context puts a new outer text over a failure and
 * keeps the old one as its cause, while TRY hands a failure up as it is. Two small digit functions
 * supply the values and failures.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "result_matchers.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::Succeeded;

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9')
        return fail_with("not a digit");
    return c - '0';
}

// TRY leaves the function on a failure, so the sum is formed only when both digits parsed.
Result<int> sum_of_digits(char a, char b) { return TRY(parse_digit(a)) + TRY(parse_digit(b)); }

TEST(ErrorChain, ContextOwnsItsCauseAndOnlyTheOutermostTextIsTheFailureText) {
    Result<int> outcome = with_context(parse_digit('x'), "Can't read digit");
    ASSERT_THAT(outcome, FailedWith("Can't read digit"));
    // The Result that parse_digit returned is gone by now, so the cause has to live inside
    // outcome.
    const Error* cause = outcome.error().cause();
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->text(), "not a digit");
    EXPECT_EQ(cause->cause(), nullptr);
}

TEST(ErrorChain, ContextLeavesASuccessAlone) {
    Result<int> outcome = with_context(parse_digit('7'), "Can't read digit");
    ASSERT_THAT(outcome, Succeeded());
    EXPECT_EQ(*outcome, 7);
}

TEST(ErrorChain, TryPassesValuesOnAndReturnsTheFirstFailure) {
    EXPECT_EQ(sum_of_digits('3', '4').value(), 7);
    EXPECT_THAT(sum_of_digits('3', 'z'), FailedWith("not a digit"));
}

TEST(ErrorChain, WrappingMovesTheWholeChain) {
    Result<void> inner = with_context(Result<void>(std::unexpected(wrap_error("disk full"))),
                                      "Can't write");
    Result<void> outer = with_context(std::move(inner), "Can't extract jre");
    ASSERT_THAT(outer, FailedWith("Can't extract jre"));
    EXPECT_EQ(outer.error().cause()->text(), "Can't write");
    EXPECT_EQ(outer.error().cause()->cause()->text(), "disk full");
    // An Error can't be copied, so a chain is passed on by moving it, as inner is above.
    static_assert(!std::is_copy_constructible_v<Error>);
}

} // namespace
} // namespace quorl
