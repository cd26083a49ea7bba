/*
 * Tests UTF-8 checking and repair over one table, so that both functions are held to the same view
 * of which bytes are valid.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace quorl {
namespace {

TEST(Utf8, ValidityAndReplacement) {
    struct Row {
        std::string bytes;
        bool valid;
        std::string replaced;
    };
    // One replacement covers a sequence's valid start, so E2 82 gives one. Bytes that can't belong
    // to a sequence get one each: ED doesn't allow A0 next, so ED A0 80 gives three.
    const std::string fffd = "\xEF\xBF\xBD";
    const Row rows[] = {
        {"plain", true, "plain"},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFFz", false, "a" + fffd + "z"},
        {"\xC0\xAF", false, fffd + fffd},             // overlong
        {"\xED\xA0\x80", false, fffd + fffd + fffd},  // surrogate
        {"\xE2\x82", false, fffd},                    // cut short: one replacement
        {"\xE2\x82x", false, fffd + "x"},
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd}, // above U+10FFFF
    };
    for (const Row& row : rows) {
        EXPECT_EQ(is_valid_utf8(row.bytes), row.valid) << row.bytes;
        EXPECT_EQ(replace_invalid_utf8(row.bytes), row.replaced) << row.bytes;
    }
}

} // namespace
} // namespace quorl
