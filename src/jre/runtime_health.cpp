#include "jre/runtime_health.h"

#include <optional>
#include <vector>

#include "base/run_events.h"
#include "jre/runtime_manifest.h"
#include "jre/runtime_record.h"
#include "platform/file_tree.h"
#include "platform/files.h"

namespace quorl {

bool runtime_folder_damaged(const Path& runtime_folder) {
    const std::optional<std::vector<ManifestFile>> manifest = read_runtime_manifest(runtime_folder);
    if (!manifest)
        return false;
    Result<std::vector<TreeFile>> listing = list_file_tree(runtime_folder);
    if (!listing) {
        report_event("jre", "runtime folder not judged: " + failure_text(listing.error()));
        return false;
    }
    const std::vector<std::string> damage = runtime_damage(*manifest, *listing, native_name_case);
    if (damage.empty())
        return false;
    report_event("jre", "runtime folder damaged (" + std::to_string(damage.size()) +
                            " of " + std::to_string(manifest->size()) +
                            " files): " + damage_report(damage));
    return true;
}

Result<void> remove_damaged_runtime(const Path& runtime_folder) {
    report_event("jre", "removing the damaged runtime folder, to fetch it again");
    return with_context(remove_folder_tree(runtime_folder), "Can't delete file");
}

} // namespace quorl
