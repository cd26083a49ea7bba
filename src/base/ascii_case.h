#pragma once

#include <string>
#include <string_view>

namespace quorl {

// Lower case for ASCII letters alone: protocol names and the keys under which file names are
// compared must not change with the user's locale.
[[nodiscard]] constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string ascii_lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        c = ascii_lower(c);
    return lowered;
}

} // namespace quorl
