/*
 * Tests BCrypt status codes and words failing ones as errors.
 */
#pragma once

#include <windows.h>

#include <charconv>
#include <iterator>
#include <string>

#include "base/error.h"

namespace quorl {

// Warnings (0x8...) and errors (0xC...) have the top bit set, so both are negative and count as
// failures.
inline bool bcrypt_succeeded(NTSTATUS status) { return status >= 0; }

// `operation`'s failure with BCrypt's status code.
inline Error bcrypt_error(const std::string& operation, NTSTATUS status) {
    char digits[8];
    const auto end =
        std::to_chars(std::begin(digits), std::end(digits), static_cast<unsigned long>(status), 16)
            .ptr;
    return wrap_error(operation + ": status 0x" + std::string(digits, end));
}

} // namespace quorl
