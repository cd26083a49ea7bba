/*
 * Provides matchers for results that hold either a value or an error. Both read the error only
 * after the result has tested false, and FailedWith wants the whole failure text to be equal, not
 * just a part.
 */
#pragma once

#include <gmock/gmock.h>

#include "base/error.h"

namespace quorl::testing {

// EXPECT_THAT(outcome, Succeeded()) / EXPECT_THAT(outcome, FailedWith("Can't ...")).
MATCHER(Succeeded, "succeeded") {
    if (arg)
        return true;
    *result_listener << "failed with \"" << failure_text(arg.error()) << "\"";
    return false;
}

MATCHER_P(FailedWith, text, "failed with \"" + std::string(text) + "\"") {
    if (arg) {
        *result_listener << "succeeded";
        return false;
    }
    *result_listener << "failed with \"" << failure_text(arg.error()) << "\"";
    return failure_text(arg.error()) == text;
}

} // namespace quorl::testing
