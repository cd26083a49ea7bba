#include "net/staging_files.h"

#include <algorithm>
#include <array>
#include <string>

#include "net/http.h"
#include "platform/files.h"

namespace quorl {
namespace {

// Far more than a record of any real address needs; a larger file is not one of ours.
constexpr std::size_t record_size_limit = 16 * 1024;

Path with_suffix(const Path& path, const char* suffix) {
    Path result = path;
    result += suffix;
    return result;
}

Result<void> delete_if_present(const Path& path) {
    if (file_kind(path) == FileKind::absent)
        return {};
    return delete_file(path);
}

} // namespace

StagingFiles::StagingFiles(const Path& target)
    : staging_(with_suffix(target, ".part")), record_(with_suffix(target, ".part.resume")),
      record_temporary_(temporary_of(record_)) {}

std::optional<ResumeRecord> StagingFiles::read_record() const {
    const std::optional<std::string> text = read_small_file(record_, record_size_limit);
    return text ? parse_resume_record(*text) : std::nullopt;
}

std::optional<ResumeRecord> StagingFiles::resumable_for(std::string_view url) const {
    std::optional<ResumeRecord> record = kept();
    if (!record || record->url != url)
        return std::nullopt;
    return record;
}

std::optional<ResumeRecord> StagingFiles::kept() const {
    std::optional<ResumeRecord> record = read_record();
    if (!record || file_kind(staging_) != FileKind::regular)
        return std::nullopt;
    auto size = size_of_file(staging_);
    if (!size || *size < record->on_disk)
        return std::nullopt;
    return record;
}

std::optional<KeptDownload> kept_download(const Path& target) {
    const std::optional<ResumeRecord> record = StagingFiles(target).kept();
    if (!record)
        return std::nullopt;
    return KeptDownload{record->on_disk, record->length};
}

Result<void> StagingFiles::write_record(const ResumeRecord& record) const {
    return write_small_file(record_, resume_record_text(record));
}

Result<void> StagingFiles::discard() const {
    // The record goes first: a staging file without one is never resumed.
    TRY(drop_record());
    return delete_if_present(staging_);
}

Result<void> StagingFiles::drop_record() const {
    TRY(delete_if_present(record_));
    return delete_if_present(record_temporary_);
}

bool StagingFiles::count_whole() const {
    std::optional<ResumeRecord> record = read_record();
    const auto size = size_of_file(staging_);
    if (!record || !size || *size != record->length)
        return false;
    record->on_disk = record->length;
    return write_record(*record).has_value();
}

void StagingFiles::forget_record() const {
    // One left behind names a staging file that is gone, so it is never used.
    (void)delete_if_present(record_);
    // Nor may the temporary of a write that a killed run stopped part-way stay for good.
    (void)delete_if_present(record_temporary_);
}

Result<void> StagingFiles::read_back(std::uint64_t count, DownloadObserver& observer) const {
    auto file = TRY(open_for_reading(staging_));
    std::array<std::byte, 64 * 1024> buffer;
    while (count > 0) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        const std::size_t got = TRY(file->read(std::span(buffer).first(wanted)));
        if (got == 0)
            return fail_with("Staging file ended before its counted bytes");
        TRY(observer.bytes(std::span(buffer).first(got)));
        count -= got;
    }
    return {};
}

} // namespace quorl
