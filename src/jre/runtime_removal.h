#pragma once

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

// Removes a runtime folder of the data directory (the own one, the new or the old one, an
// unfinished one) without ever leaving it half-deleted: a launcher may still run from it. It is
// moved whole into `set_aside_folder` under a free number and deleted there; a folder that
// can't be moved now stays as it is, for a later run, and this fails.
[[nodiscard]] Result<void> remove_runtime_folder(const Path& runtime_folder,
                                                 const Path& set_aside_folder);

// Deletes what earlier removals set aside and could not delete then (a file a program still
// held), silently: what is still held stays for the next run.
void remove_set_aside_runtimes(const Path& set_aside_folder);

} // namespace quorl
