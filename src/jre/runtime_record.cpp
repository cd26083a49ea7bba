#include "jre/runtime_record.h"

#include <optional>
#include <string>

#include "jre/file_chunks.h"
#include "jre/runtime_version.h"
#include "platform/files.h"

namespace quorl {
namespace {

// Far more than a record or a `release` file holds; a larger file is not one of them.
constexpr std::size_t small_text_limit = 64 * 1024;

std::optional<std::string> read_small_text(const Path& path) {
    std::string text;
    const Result<void> read = for_each_file_chunk(path, [&text](std::span<const std::byte> chunk) {
        if (text.size() + chunk.size() > small_text_limit)
            return Result<void>(fail_with("too large"));
        text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return Result<void>();
    });
    if (!read)
        return std::nullopt;
    return text;
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return std::string_view(*text);
}

} // namespace

Path runtime_record_path(const Path& runtime_folder) {
    return runtime_folder / "quorl-runtime-version";
}

Result<void> write_runtime_record(const Path& runtime_folder, std::string_view jre_version) {
    const Path record = runtime_record_path(runtime_folder);
    Path temporary = record;
    temporary += ".tmp";
    const std::string text = runtime_record_text(jre_version);
    const auto file = TRY(create_for_writing(temporary));
    TRY(file->write_all(std::as_bytes(std::span(text))));
    TRY(file->flush_to_disk());
    TRY(file->close());
    TRY(replace_file(temporary, record));
    return flush_folder_entries(runtime_folder);
}

bool runtime_folder_holds(const Path& runtime_folder, std::string_view jre_version) {
    const std::optional<std::string> record = read_small_text(runtime_record_path(runtime_folder));
    const std::optional<std::string> release = read_small_text(runtime_folder / "release");
    return runtime_holds_version(view_of(record), view_of(release), jre_version);
}

} // namespace quorl
