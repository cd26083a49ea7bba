#pragma once

#include <string_view>

namespace quorl {

// Writes the text to standard output as it is and flushes it; each OS half has one.
void write_standard_output(std::string_view text);

} // namespace quorl
