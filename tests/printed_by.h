#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quorl::testing {

// What a step printed on standard output.
inline std::string printed_by(auto step) {
    ::testing::internal::CaptureStdout();
    step();
    return ::testing::internal::GetCapturedStdout();
}

} // namespace quorl::testing
