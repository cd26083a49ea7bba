/*
 * Finds the settings files of a runtime whose content differs from the archive's and copies them
 * into a new runtime of the same version. carry_changed_settings picks the manifest to compare
 * with, gets the list from changed_settings and hands it to carry_settings. A failed comparison or
 * copy fails the whole step, while a missing manifest or another version is logged and counts as
 * success.
 */
#include "jre/settings_carry.h"

#include <optional>

#include "base/run_events.h"
#include "jre/file_chunks.h"
#include "jre/runtime_record.h"
#include "jre/runtime_settings.h"
#include "platform/file_states.h"
#include "platform/files.h"

namespace quorl {
namespace {

std::string joined(std::span<const std::string> files) {
    std::string text;
    for (const std::string& file : files)
        text += (text.empty() ? "" : ", ") + file;
    return text;
}

// Written beside its place and renamed over the new runtime's copy, so a cut leaves one whole.
Result<void> carry_setting(const Path& from, const Path& to) {
    TRY(create_folders(to.parent_path()));
    const Path temporary = temporary_of(to);
    {
        const auto written = TRY(create_for_writing(temporary));
        TRY(for_each_file_chunk(from, [&written](std::span<const std::byte> chunk) {
            return written->write_all(chunk);
        }));
        // The content must be on disk before the rename, or a power loss could leave the final
        // name on a file with missing data. The block also ends the writer's life before the file
        // is renamed.
        TRY(written->flush_to_disk());
        TRY(written->close());
    }
    TRY(replace_file(temporary, to));
    return flush_folder_entries(to.parent_path());
}

// Manifest paths are joined with "/"; make_preferred turns that into the platform's own separator.
Path in_runtime(const Path& runtime_folder, const std::string& file) {
    return runtime_folder / path_from_utf8(file).make_preferred();
}

} // namespace

Result<std::vector<std::string>> changed_settings(const Path& runtime_folder,
                                                  std::span<const ManifestFile> archive_copy) {
    FileInspector inspector = TRY(FileInspector::open(runtime_folder));
    std::vector<std::string> changed;
    for (const ManifestFile& file : archive_copy) {
        if (!checked_for_presence_only(file.path))
            continue;
        const FileState state = TRY(inspector.state_of(file.path));
        // Whatever else stands under the name is passed over, just as a missing file is.
        if (state.kind != FileState::Kind::regular)
            continue;
        // The file is read for its CRC-32 only when the sizes agree. A read error leaves the
        // function through TRY, so one unreadable file fails the whole comparison.
        if (state.size != file.size ||
            TRY(crc32_of_file(in_runtime(runtime_folder, file.path))) != file.crc32)
            changed.push_back(file.path);
    }
    return changed;
}

Result<void> carry_settings(const Path& from_runtime, const Path& to_runtime,
                            std::span<const std::string> files) {
    // Stops at the first failure; files carried before it stay replaced in `to_runtime`.
    for (const std::string& file : files) {
        Result<void> carried =
            carry_setting(in_runtime(from_runtime, file), in_runtime(to_runtime, file));
        if (!carried) {
            report_event("jre", "setting " + file + " not carried: " +
                                    failure_chain_text(carried.error()));
            return carried;
        }
    }
    return {};
}

Result<void> carry_changed_settings(const Path& own_runtime, const Path& new_runtime,
                                    std::string_view jre_version) {
    const bool repair = runtime_folder_holds(own_runtime, jre_version);
    std::optional<std::vector<ManifestFile>> archive_copy = read_runtime_manifest(own_runtime);
    // The new runtime's manifest can stand in only for the same version; with another, files that
    // merely differ between versions would pass for changed settings.
    if (!archive_copy && repair)
        archive_copy = read_runtime_manifest(new_runtime);
    if (!archive_copy) {
        report_event("jre", "settings not compared: no manifest tells the archive's copies");
        return {};
    }
    const std::vector<std::string> changed = TRY(changed_settings(own_runtime, *archive_copy));
    if (changed.empty())
        return {};
    // The comparison ran for another version too, so that the log can name what is left behind.
    if (!repair) {
        report_event("jre", "settings changed from the archive's and not carried into version " +
                                std::string(jre_version) + ": " + joined(changed));
        return {};
    }
    TRY(carry_settings(own_runtime, new_runtime, changed));
    report_event("jre", "settings changed from the archive's, carried into the repaired "
                        "runtime: " + joined(changed));
    return {};
}

} // namespace quorl
