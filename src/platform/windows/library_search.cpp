#include "platform/library_search.h"

#include "platform/windows/system_library.h"

namespace quorl {

// Every library we load ourselves comes from the system folder anyway (load_system_library);
// this keeps the libraries that Windows loads on our behalf there too, where the system can
// be told so. It only fails on a malformed flag, so its answer is not looked at.
void restrict_library_search() {
    if (const auto set_default_dll_directories = find_set_default_dll_directories())
        set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace quorl
