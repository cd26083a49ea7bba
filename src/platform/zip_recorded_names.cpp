#include "platform/zip_recorded_names.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include <zip.h>

namespace quorl {

namespace {

constexpr std::uint32_t end_of_directory_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t directory_entry_signature = 0x02014b50;
constexpr std::uint64_t end_of_directory_size = 22;
constexpr std::uint64_t zip64_locator_size = 20;
constexpr std::uint64_t longest_comment = 0xFFFF;

std::uint64_t little_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

Error damaged(const char* what) {
    return wrap_error(std::string("read central directory: ") + what);
}

class SourceReader {
public:
    explicit SourceReader(zip_source* source) : source_(source) {}

    [[nodiscard]] Result<std::uint64_t> size() {
        if (zip_source_seek(source_, 0, SEEK_END) < 0)
            return std::unexpected(damaged("can't seek"));
        const zip_int64_t end = zip_source_tell(source_);
        if (end < 0)
            return std::unexpected(damaged("can't seek"));
        return static_cast<std::uint64_t>(end);
    }

    [[nodiscard]] Result<std::vector<std::uint8_t>> read_at(std::uint64_t offset,
                                                           std::uint64_t length) {
        std::vector<std::uint8_t> bytes(length);
        if (zip_source_seek(source_, static_cast<zip_int64_t>(offset), SEEK_SET) < 0 ||
            zip_source_read(source_, bytes.data(), length) != static_cast<zip_int64_t>(length))
            return std::unexpected(damaged("truncated"));
        return bytes;
    }

private:
    zip_source* source_;
};

struct DirectoryPlace {
    std::uint64_t offset;
    std::uint64_t entries;
};

// The end record nearest to the end of the file, and the ZIP64 record it points to if any.
Result<DirectoryPlace> find_directory(SourceReader& reader) {
    const std::uint64_t file_size = TRY(reader.size());
    if (file_size < end_of_directory_size)
        return std::unexpected(damaged("no end record"));
    const std::uint64_t tail_size =
        std::min(file_size, end_of_directory_size + longest_comment + zip64_locator_size);
    const std::uint64_t tail_offset = file_size - tail_size;
    const std::vector<std::uint8_t> tail = TRY(reader.read_at(tail_offset, tail_size));
    const std::span<const std::uint8_t> bytes(tail);

    for (std::uint64_t at = tail_size - end_of_directory_size + 1; at-- > 0;) {
        if (little_endian(bytes.subspan(at, 4)) != end_of_directory_signature)
            continue;
        DirectoryPlace place{little_endian(bytes.subspan(at + 16, 4)),
                             little_endian(bytes.subspan(at + 10, 2))};
        if (at >= zip64_locator_size &&
            little_endian(bytes.subspan(at - zip64_locator_size, 4)) == zip64_locator_signature) {
            const std::uint64_t record = little_endian(bytes.subspan(at - zip64_locator_size + 8, 8));
            const std::vector<std::uint8_t> zip64 = TRY(reader.read_at(record, 56));
            if (little_endian(std::span(zip64).first(4)) != zip64_end_signature)
                return std::unexpected(damaged("bad ZIP64 end record"));
            place = {little_endian(std::span(zip64).subspan(48, 8)),
                     little_endian(std::span(zip64).subspan(32, 8))};
        }
        return place;
    }
    return std::unexpected(damaged("no end record"));
}

Result<std::vector<std::string>> read_names(SourceReader& reader) {
    const DirectoryPlace place = TRY(find_directory(reader));
    std::vector<std::string> names;
    std::uint64_t offset = place.offset;
    for (std::uint64_t index = 0; index < place.entries; ++index) {
        const std::vector<std::uint8_t> header = TRY(reader.read_at(offset, 46));
        const std::span<const std::uint8_t> fields(header);
        if (little_endian(fields.first(4)) != directory_entry_signature)
            return std::unexpected(damaged("bad entry header"));
        const std::uint64_t name_length = little_endian(fields.subspan(28, 2));
        const std::vector<std::uint8_t> name = TRY(reader.read_at(offset + 46, name_length));
        names.emplace_back(name.begin(), name.end());
        offset += 46 + name_length + little_endian(fields.subspan(30, 2)) +
                  little_endian(fields.subspan(32, 2));
    }
    return names;
}

} // namespace

Result<std::vector<std::string>> recorded_entry_names(zip_source* source) {
    if (zip_source_open(source) < 0)
        return std::unexpected(damaged("can't open"));
    SourceReader reader(source);
    Result<std::vector<std::string>> names = read_names(reader);
    zip_source_close(source);
    return names;
}

} // namespace quorl
