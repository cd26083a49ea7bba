/*
 * Finds which files of a runtime folder need fetching again, by holding the manifest kept in the
 * folder against the state the file system reports for each listed file. The result is a list of
 * paths relative to the folder. An empty list means either that no damage was found or that the
 * folder could not be judged, so callers must not read it as proof of a whole runtime.
 */
#include "jre/runtime_health.h"

#include <optional>
#include <span>

#include "base/error.h"
#include "base/run_events.h"
#include "jre/runtime_manifest.h"
#include "jre/runtime_record.h"
#include "jre/system_java.h"
#include "platform/file_states.h"
#include "platform/files.h"
#include "platform/process.h"

namespace quorl {
namespace {

// Both lists grow together, one entry each per damaged file: the paths go to the caller, the
// findings to the log.
struct Damage {
    std::vector<std::string> files;
    std::vector<std::string> findings;
};

// The first file whose state can't be had ends the whole check with that error, and the damage
// found so far is dropped, so no partial list gets out.
Result<Damage> damage_below(const Path& runtime_folder, std::span<const ManifestFile> manifest) {
    FileInspector inspector = TRY(FileInspector::open(runtime_folder));
    Damage damage;
    for (const ManifestFile& file : manifest) {
        const FileState state = TRY(inspector.state_of(file.path));
        if (std::optional<std::string> finding = damage_of(file, state)) {
            damage.files.push_back(file.path);
            damage.findings.push_back(std::move(*finding));
        }
    }
    return damage;
}

} // namespace

std::vector<std::string> damaged_runtime_files(const Path& runtime_folder) {
    const std::optional<std::vector<ManifestFile>> manifest = read_runtime_manifest(runtime_folder);
    if (!manifest) {
        // Without a list only the one file the launcher surely needs can be judged: a runtime
        // that lost its java would otherwise fail to start the launcher on every run.
        if (runtime_has_java(runtime_folder))
            return {};
        // Built with "/" on every platform, the form manifest paths have.
        const std::string java =
            "bin/" + path_to_utf8(executable_file_name("java")).value_or("java");
        report_event("jre", "runtime folder without a manifest damaged: missing " + java);
        return {java};
    }
    Result<Damage> damage = damage_below(runtime_folder, *manifest);
    if (!damage) {
        report_event("jre", "runtime folder not judged: " + failure_text(damage.error()));
        return {};
    }
    if (!damage->files.empty())
        report_event("jre", "runtime folder damaged (" + std::to_string(damage->files.size()) +
                                " of " + std::to_string(manifest->size()) +
                                " files): " + damage_report(damage->findings));
    // The log lines above read the list, so the move comes last.
    return std::move(damage->files);
}

bool runtime_has_java(const Path& runtime_folder) {
    // Only the kind is checked: a folder named java fails, while an empty file passes.
    return file_kind(java_executable(runtime_folder)) == FileKind::regular;
}

} // namespace quorl
