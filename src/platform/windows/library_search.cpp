#include "platform/library_search.h"

#include <windows.h>

namespace quorl {

// Every library we load ourselves names the system folder anyway (system_libraries.h); this
// keeps the libraries that Windows loads on our behalf there too. It only fails on a
// malformed flag, so its answer is not looked at.
void restrict_library_search() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

} // namespace quorl
