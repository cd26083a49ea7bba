#include "platform/library_search.h"

namespace quorl {

// The dynamic loader searches only the system's folders and those the program was linked
// with; the program's own folder is not among them.
void restrict_library_search() {}

} // namespace quorl
