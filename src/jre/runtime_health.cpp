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

// Tells the run log what the judgement found; whether the folder is damaged.
bool report_runtime_judgement(const RuntimeJudgement& judgement) {
    if (judgement.not_judged)
        report_event("jre", "runtime folder not judged: " + *judgement.not_judged);
    if (judgement.damage.empty())
        return false;
    report_event("jre", "runtime folder damaged (" + std::to_string(judgement.damage.size()) +
                            " of " + std::to_string(judgement.listed) +
                            " files): " + damage_report(judgement.damage));
    return true;
}

} // namespace

RuntimeJudgement judge_runtime_folder(const Path& runtime_folder) {
    const std::optional<std::vector<ManifestFile>> manifest = read_runtime_manifest(runtime_folder);
    if (!manifest)
        return {};
    Result<std::vector<std::string>> damage = damage_below(runtime_folder, *manifest);
    if (!damage)
        return {manifest->size(), {}, failure_text(damage.error())};
    return {manifest->size(), std::move(*damage), std::nullopt};
}

bool runtime_folder_damaged(const Path& runtime_folder) {
    return report_runtime_judgement(judge_runtime_folder(runtime_folder));
}

Result<void> remove_damaged_runtime(const Path& runtime_folder) {
    report_event("jre", "removing the damaged runtime folder, to fetch it again");
    return with_context(remove_folder_tree(runtime_folder), "Can't delete file");
}

} // namespace quorl
