#pragma once

#include <string>
#include <vector>

#include "base/error.h"

struct zip_source;

namespace quorl {

// Every entry's name as the central directory records it, bytes unchanged, in directory
// order; an Info-ZIP Unicode path field takes the name's place where libzip would take it.
// libzip turns a NUL byte inside a name into a blank, which can make a hostile name look
// harmless; these show it. Only an end record whose comment ends the file and which follows
// the directory it names is taken, the first in the file's tail. The source is opened and
// closed again.
[[nodiscard]] Result<std::vector<std::string>> recorded_entry_names(zip_source* source);

} // namespace quorl
