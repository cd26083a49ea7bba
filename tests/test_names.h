#pragma once

#include <cctype>
#include <string>

namespace quorl::testing {

// A table row's sentence as a test name: "a kill between the renames" gives
// "AKillBetweenTheRenames", so that each row reads in the test list as it does in the table.
inline std::string test_name_of(const char* sentence) {
    std::string name;
    bool word_start = true;
    for (const char* c = sentence; *c; ++c) {
        const auto letter = static_cast<unsigned char>(*c);
        if (!std::isalnum(letter)) {
            word_start = true;
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(letter)) : *c;
        word_start = false;
    }
    return name;
}

} // namespace quorl::testing
