#pragma once

#include <string>
#include <vector>

namespace quorl {

// Flattens an argument list into one Windows command line that CommandLineToArgvW and the
// Microsoft C runtime split back into exactly these arguments. The first one, the program,
// is always quoted and written as it is: Windows file names hold no double quote.
[[nodiscard]] std::wstring windows_command_line(const std::vector<std::wstring>& arguments);

} // namespace quorl
