/*
 * Keeps two small texts inside a runtime folder: the record of its configured version and the
 * manifest of its files. The functions here settle where each lies and how much of it may be read,
 * and leave the wording and parsing to the text functions they call. Because the record marks a
 * finished extraction, the manifest has to be written before it.
 */
#include "jre/runtime_record.h"

#include <optional>
#include <string>

#include "base/run_events.h"
#include "jre/runtime_version.h"
#include "platform/files.h"

namespace quorl {
namespace {

// Far more than a record or a `release` file holds; a larger file is not one of them.
constexpr std::size_t small_text_limit = 64 * 1024;
// A runtime has a few thousand files, some 100 bytes a line: far below this.
constexpr std::size_t manifest_limit = 8 * 1024 * 1024;

// The view points into the caller's string, which must outlive it, as the two locals in
// runtime_folder_holds do.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return std::string_view(*text);
}

std::optional<std::string> record_text_in(const Path& runtime_folder) {
    return read_small_file(runtime_record_path(runtime_folder), small_text_limit);
}

} // namespace

Path runtime_record_path(const Path& runtime_folder) {
    return runtime_folder / "quorl-runtime-version";
}

Result<void> write_runtime_record(const Path& runtime_folder, std::string_view jre_version) {
    return write_small_file(runtime_record_path(runtime_folder), runtime_record_text(jre_version));
}

Path runtime_manifest_path(const Path& runtime_folder) {
    return runtime_folder / "quorl-runtime-manifest";
}

Result<void> write_runtime_manifest(const Path& runtime_folder,
                                    std::span<const ManifestFile> files) {
    return write_small_file(runtime_manifest_path(runtime_folder), runtime_manifest_text(files));
}

// No text and a text that doesn't parse both end as nothing, upon which damaged_runtime_files
// judges the folder by its java alone.
std::optional<std::vector<ManifestFile>> read_runtime_manifest(const Path& runtime_folder) {
    const std::optional<std::string> text =
        read_small_file(runtime_manifest_path(runtime_folder), manifest_limit);
    if (!text)
        return std::nullopt;
    return parse_runtime_manifest(*text);
}

// Passes on whatever could be read of both files, and runtime_holds_version decides, even when one
// or both are missing.
bool runtime_folder_holds(const Path& runtime_folder, std::string_view jre_version) {
    const std::optional<std::string> record = record_text_in(runtime_folder);
    const std::optional<std::string> release =
        read_small_file(runtime_folder / "release", small_text_limit);
    return runtime_holds_version(view_of(record), view_of(release), jre_version);
}

// Stricter than runtime_folder_holds: the `release` file is not consulted, so a folder without a
// readable record is refused.
bool runtime_folder_recorded_as(const Path& runtime_folder, std::string_view jre_version) {
    const std::optional<std::string> record = record_text_in(runtime_folder);
    return record && jre_version_in_record(*record) == jre_version;
}

// Takes the final paths from the same functions the writers use, so the two can't drift apart.
// Each removal is logged by itself, and a folder name that has no UTF-8 form changes only the
// log's wording.
void remove_record_leftover(const Path& runtime_folder) {
    for (const Path& record :
         {runtime_record_path(runtime_folder), runtime_manifest_path(runtime_folder)})
        if (remove_temporary_of(record))
            report_event("jre", "removed a record's temporary left in " +
                                    path_to_utf8(runtime_folder).value_or("(not Unicode)"));
}

} // namespace quorl
