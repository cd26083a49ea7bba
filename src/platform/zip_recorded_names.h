#pragma once

#include <string>
#include <vector>

#include "base/error.h"

struct zip_source;

namespace quorl {

// Every entry's name as the central directory records it, bytes unchanged, in directory
// order. libzip turns a NUL byte inside a name into a blank, which can make a hostile name
// look harmless; these show it. The source is opened and closed again.
[[nodiscard]] Result<std::vector<std::string>> recorded_entry_names(zip_source* source);

} // namespace quorl
