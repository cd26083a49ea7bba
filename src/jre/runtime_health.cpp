#include "jre/runtime_health.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/run_events.h"
#include "jre/runtime_manifest.h"
#include "jre/runtime_record.h"
#include "platform/file_states.h"
#include "platform/files.h"

namespace quorl {
namespace {

Result<std::vector<std::string>> damage_below(const Path& runtime_folder,
                                              std::span<const ManifestFile> manifest) {
    FileInspector inspector = TRY(FileInspector::open(runtime_folder));
    std::vector<std::string> damage;
    for (const ManifestFile& file : manifest) {
        const FileState state = TRY(inspector.state_of(file.path));
        if (std::optional<std::string> finding = damage_of(file, state))
            damage.push_back(std::move(*finding));
    }
    return damage;
}

} // namespace

bool runtime_folder_damaged(const Path& runtime_folder) {
    const std::optional<std::vector<ManifestFile>> manifest = read_runtime_manifest(runtime_folder);
    if (!manifest)
        return false;
    Result<std::vector<std::string>> damage = damage_below(runtime_folder, *manifest);
    if (!damage) {
        report_event("jre", "runtime folder not judged: " + failure_text(damage.error()));
        return false;
    }
    if (damage->empty())
        return false;
    report_event("jre", "runtime folder damaged (" + std::to_string(damage->size()) + " of " +
                            std::to_string(manifest->size()) +
                            " files): " + damage_report(*damage));
    return true;
}

Result<void> remove_damaged_runtime(const Path& runtime_folder) {
    report_event("jre", "removing the damaged runtime folder, to fetch it again");
    return with_context(remove_folder_tree(runtime_folder), "Can't delete file");
}

} // namespace quorl
