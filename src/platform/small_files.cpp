#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "platform/files.h"

namespace quorl {
namespace {

Result<void> write_and_flush(const Path& path, std::string_view text) {
    const auto file = TRY(create_for_writing(path));
    TRY(file->write_all(std::as_bytes(std::span(text))));
    TRY(file->flush_to_disk());
    return file->close();
}

} // namespace

Path temporary_of(const Path& path) {
    Path temporary = path;
    temporary += ".tmp";
    return temporary;
}

bool remove_temporary_of(const Path& path) {
    const Path temporary = temporary_of(path);
    return file_kind(temporary) != FileKind::absent && delete_file(temporary).has_value();
}

Result<void> write_small_file(const Path& path, std::string_view text) {
    const Path temporary = temporary_of(path);
    Result<void> written = write_and_flush(temporary, text);
    if (written)
        written = replace_file(temporary, path);
    if (!written) {
        // Whatever stopped the write, nothing half-written may stay behind for a reader.
        remove_temporary_of(path);
        return written;
    }
    return flush_folder_entries(path.has_parent_path() ? path.parent_path() : Path("."));
}

std::optional<std::string> read_small_file(const Path& path, std::size_t limit) {
    auto file = open_for_reading(path);
    if (!file)
        return std::nullopt;
    // Read in place into a buffer of the size the file has now, one byte more to see it end,
    // so that a record of many lines fills one buffer instead of copying a growing one; one
    // that grew meanwhile grows the buffer.
    const std::size_t expected = std::min<std::uint64_t>(size_of_file(path).value_or(0), limit);
    std::string text(expected + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == text.size())
            text.resize(std::min(2 * text.size(), limit + 1));
        const auto got = (*file)->read(std::as_writable_bytes(std::span(text).subspan(used)));
        if (!got)
            return std::nullopt;
        if (*got == 0)
            break;
        used += *got;
        if (used > limit)
            return std::nullopt;
    }
    text.resize(used);
    return text;
}

} // namespace quorl
