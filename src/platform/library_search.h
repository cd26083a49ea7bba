#pragma once

namespace quorl {

// Lets this process load libraries from the system's own folder only, so that a library
// of the same name lying beside the program (in a Downloads folder, say) is never loaded
// in its place. Called first thing in main. Nothing to do where the loader does not look
// in the program's folder.
void restrict_library_search();

} // namespace quorl
