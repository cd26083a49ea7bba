#include "jre/extraction.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/run_events.h"
#include "jre/entry_hand_out.h"
#include "jre/entry_paths.h"
#include "jre/file_chunks.h"
#include "jre/runtime_manifest.h"
#include "jre/runtime_record.h"
#include "jre/runtime_removal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/zip_archive.h"

namespace quorl {

namespace {

constexpr std::size_t copy_buffer_size = 64 * 1024;

std::optional<Path> target_path_of(const ZipEntry& entry, const Path& runtime_folder) {
    const std::optional<std::string> enclosed = enclosed_name(entry.name());
    if (!enclosed)
        return std::nullopt;
    return entry_target_path(runtime_folder, *enclosed);
}

Result<void> extract_file(ZipEntry& entry, const Path& target, std::span<std::byte> buffer,
                          TreeFlush& flush) {
    const Path parent = target.parent_path();
    if (file_kind(parent) != FileKind::folder)
        TRY(create_folders(parent));
    const auto file = TRY(create_for_writing(target, entry.executable()));
    for (;;) {
        const std::size_t got = TRY(entry.read(buffer));
        if (got == 0)
            break;
        TRY(file->write_all(std::span<const std::byte>(buffer).first(got)));
    }
    return flush.close(*file);
}

Result<void> extract_entry(ZipArchive& archive, std::uint64_t index, const Path& runtime_folder,
                           std::span<std::byte> buffer, TreeFlush& flush) {
    ZipEntry entry = TRY(archive.open_entry(index));
    const std::optional<Path> target = target_path_of(entry, runtime_folder);
    if (!target)
        return fail_with("Invalid file path");
    if (is_folder_entry(entry.name()))
        return create_folders(*target);
    return extract_file(entry, *target, buffer, flush);
}

// One thread's share: the entries it takes until none is left; `after_each` follows each.
template <typename AfterEach>
void extract_taken_entries(ZipArchive& archive, const Path& runtime_folder, TreeFlush& flush,
                           EntryHandOut& hand_out, AfterEach after_each) {
    const auto storage = std::make_unique_for_overwrite<std::byte[]>(copy_buffer_size);
    const std::span<std::byte> buffer(storage.get(), copy_buffer_size);
    while (const std::optional<std::uint64_t> index = hand_out.take()) {
        Result<void> extracted = extract_entry(archive, *index, runtime_folder, buffer, flush);
        if (!extracted) {
            hand_out.failed(*index, std::move(extracted).error());
            return;
        }
        hand_out.done();
        after_each();
    }
}

// Whether a second thread may extract alongside the first: inflating is most of an
// extraction's time and entries are independent, unless two of them share a place.
bool worth_a_second_thread(ZipArchive& archive) {
    if (archive.entry_count() < 2 || std::thread::hardware_concurrency() < 2)
        return false;
    std::vector<std::string> names;
    for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
        Result<std::string> name = archive.entry_name(index);
        if (!name)
            return false;
        names.push_back(std::move(*name));
    }
    return entries_land_apart(names);
}

// A second thread with an archive handle of its own (libzip's are not shared between threads).
// Without one, the first thread extracts everything.
class SecondExtractor {
public:
    SecondExtractor(const Path& archive_path, const Path& runtime_folder, TreeFlush& flush,
                    EntryHandOut& hand_out) {
        try {
            thread_ = std::thread([&archive_path, &runtime_folder, &flush, &hand_out] {
                Result<ZipArchive> archive = ZipArchive::open(archive_path);
                if (archive)
                    extract_taken_entries(*archive, runtime_folder, flush, hand_out, [] {});
            });
        } catch (const std::system_error&) {
        }
    }
    bool started() const { return thread_.joinable(); }
    ~SecondExtractor() {
        if (thread_.joinable())
            thread_.join();
    }
    SecondExtractor(const SecondExtractor&) = delete;
    SecondExtractor& operator=(const SecondExtractor&) = delete;

private:
    std::thread thread_;
};

// The names were UTF-8 in the archive, so they convert back.
std::string relative_text(const Path& target, const Path& runtime_folder) {
    return path_to_utf8(target.lexically_relative(runtime_folder)).value_or(std::string());
}

// The files the archive put into the runtime folder, as its directory describes them.
Result<std::vector<ManifestFile>> extracted_files(ZipArchive& archive, const Path& runtime_folder) {
    std::vector<ManifestFile> files;
    for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
        ZipDirectoryEntry entry = TRY(archive.directory_entry(index));
        const std::optional<std::string> enclosed = enclosed_name(entry.name);
        if (is_folder_entry(entry.name) || !enclosed)
            continue;
        const std::optional<Path> target = entry_target_path(runtime_folder, *enclosed);
        if (!target)
            continue;
        std::string path =
            relative_text(target->lexically_normal(), runtime_folder.lexically_normal());
        std::ranges::replace(path, '\\', '/');
        files.push_back({std::move(path), entry.size, entry.crc32});
    }
    return manifest_of(std::move(files), native_name_case);
}

// The manifest, then the record: the record is the extraction's last write, once all else is
// on disk, so a new runtime counts as complete only with it.
Result<void> write_records(ZipArchive& archive, const Path& runtime_folder,
                           std::string_view jre_version) {
    const std::vector<ManifestFile> manifest = TRY(extracted_files(archive, runtime_folder));
    TRY(write_runtime_manifest(runtime_folder, manifest));
    return write_runtime_record(runtime_folder, jre_version);
}

Result<void> extract_entries(const Path& archive_path, const Path& runtime_folder,
                             std::string_view jre_version, ProgressSink& progress) {
    if (file_kind(runtime_folder) == FileKind::absent)
        TRY(create_folders(runtime_folder));
    ZipArchive archive = TRY(ZipArchive::open(archive_path));
    const std::uint64_t count = archive.entry_count();
    report_event("jre", "extracting " + std::to_string(count) + " entries of " +
                            std::to_string(size_of_file(archive_path).value_or(0)) +
                            " archive bytes");
    TreeFlush flush(runtime_folder);
    EntryHandOut hand_out(count);
    // Figures come from this thread only, one for each entry done by either.
    std::uint64_t shown = 0;
    const auto show_done = [&] {
        for (const std::uint64_t done = hand_out.done_count(); shown < done;)
            progress.on_items(++shown, count);
    };
    {
        std::optional<SecondExtractor> second;
        if (worth_a_second_thread(archive)) {
            second.emplace(archive_path, runtime_folder, flush, hand_out);
            if (second->started())
                report_event("jre", "extracting on two threads");
        }
        extract_taken_entries(archive, runtime_folder, flush, hand_out, show_done);
    }
    TRY(hand_out.outcome());
    show_done();
    TRY(flush.finish());
    TRY(write_records(archive, runtime_folder, jre_version));
    report_event("jre", "extracted " + std::to_string(count) + " entries");
    // The archive is opened with delete sharing, so it can go while still open; it is the
    // last act, which marks the runtime folder as complete, so everything is on disk first.
    return delete_file(archive_path);
}

// Succeeds when every file that the archive describes matches it and is on disk; then
// `when_whole` runs with the archive still open.
template <typename WhenWhole>
Result<void> compare_with_archive(const Path& archive_path, const Path& runtime_folder,
                                  ProgressSink& progress, WhenWhole when_whole) {
    // A killed run may have left the files in the system's cache; the archive's deletion
    // vouches for them.
    TreeFlush flush(runtime_folder);
    ZipArchive archive = TRY(ZipArchive::open(archive_path));
    for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
        progress.on_items(index, archive.entry_count());
        const ZipEntry entry = TRY(archive.open_entry(index));
        // Extraction refuses such an entry, folder or not, so a folder made from this archive
        // can't be whole.
        const std::optional<Path> target = target_path_of(entry, runtime_folder);
        if (!target)
            return fail_with("Invalid file path");
        if (is_folder_entry(entry.name()))
            continue;
        if (TRY(crc32_of_file(*target)) != entry.recorded_crc32())
            return fail_with("File \"" + relative_text(*target, runtime_folder) +
                             "\" has invalid hash");
        TRY(flush.add_existing(*target));
    }
    TRY(flush.finish());
    return when_whole(archive);
}

// Finishes the check: a passing folder gets the extraction's last act, the archive's deletion.
Result<void> settle_check(const Result<void>& verdict, const Path& archive,
                          const Path& runtime_folder, const Path& set_aside_folder) {
    if (verdict) {
        report_event("jre", "runtime folder matches the archive");
        return with_context(delete_file(archive), "Can't delete file");
    }
    // The reason is dropped unseen: the next attempt extracts the archive again.
    report_event("jre", "runtime folder rejected (" + failure_text(verdict.error()) +
                            "), removing it");
    // A folder may hold a runtime a launcher still runs from, so it goes whole; anything else
    // there holds none.
    return with_context(file_kind(runtime_folder) == FileKind::folder
                            ? remove_runtime_folder(runtime_folder, set_aside_folder)
                            : remove_folder_tree(runtime_folder),
                        "Can't delete file");
}

} // namespace

Result<void> extract_jre(const Path& archive, const Path& runtime_folder,
                         std::string_view jre_version, ProgressSink& progress) {
    print_line("Extract JRE\n");
    return with_context(extract_entries(archive, runtime_folder, jre_version, progress),
                        "Can't extract jre");
}

Result<void> check_extracted_jre(const Path& archive, const Path& runtime_folder,
                                 const Path& set_aside_folder, std::string_view jre_version,
                                 ProgressSink& progress) {
    print_line("Check Extracted JRE\n");
    // Completed here, the runtime gets what the extraction would have written, so that its
    // repairs and upgrades work as for any other. Its version is the configured one only when
    // its own `release` file says so: the archive may be one an earlier build left.
    const auto write_missing_records = [&](ZipArchive& zip) -> Result<void> {
        if (runtime_folder_recorded_as(runtime_folder, jre_version) ||
            !runtime_folder_holds(runtime_folder, jre_version))
        {
            const std::vector<ManifestFile> manifest = TRY(extracted_files(zip, runtime_folder));
            return write_runtime_manifest(runtime_folder, manifest);
        }
        return write_records(zip, runtime_folder, jre_version);
    };
    return settle_check(compare_with_archive(archive, runtime_folder, progress,
                                             write_missing_records),
                        archive, runtime_folder, set_aside_folder);
}

Result<void> check_extracted_new_jre(const Path& archive, const Path& runtime_folder,
                                     const Path& set_aside_folder, std::string_view jre_version,
                                     ProgressSink& progress) {
    print_line("Check Extracted JRE\n");
    const bool finished = runtime_folder_recorded_as(runtime_folder, jre_version);
    return settle_check(finished ? compare_with_archive(archive, runtime_folder, progress,
                                                        [](ZipArchive&) { return Result<void>(); })
                                 : Result<void>(fail_with("No record of a finished extraction")),
                        archive, runtime_folder, set_aside_folder);
}

} // namespace quorl
