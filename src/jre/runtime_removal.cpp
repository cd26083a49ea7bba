#include "jre/runtime_removal.h"

#include <string>

#include "base/run_events.h"
#include "platform/files.h"

namespace quorl {
namespace {

// Numbers run from 1; each removal takes the first one free, so a few at most are ever used.
Path free_place_aside(const Path& set_aside_folder) {
    for (unsigned number = 1;; ++number) {
        Path place = set_aside_folder / std::to_string(number);
        if (file_kind(place) == FileKind::absent)
            return place;
    }
}

} // namespace

Result<void> remove_runtime_folder(const Path& runtime_folder, const Path& set_aside_folder) {
    Result<void> removed = remove_folder_whole(runtime_folder, free_place_aside(set_aside_folder));
    if (!removed) {
        report_event("jre", "a runtime folder can't be removed now, kept as it is: " +
                                failure_chain_text(removed.error()));
        return removed;
    }
    // Empty unless something set aside is still held, which stays for a later run.
    (void)remove_folder_tree(set_aside_folder);
    return {};
}

void remove_set_aside_runtimes(const Path& set_aside_folder) {
    if (file_kind(set_aside_folder) != FileKind::folder)
        return;
    const Result<void> removed = remove_folder_tree(set_aside_folder);
    report_event("jre", removed ? std::string("removed runtime folders set aside earlier")
                                : "runtime folders set aside earlier still can't all go: " +
                                      failure_text(removed.error()));
}

} // namespace quorl
