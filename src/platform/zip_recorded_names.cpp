/*
 * Reads the entry names straight from a ZIP file's central directory, without libzip's own
 * parsing, so that NUL bytes in them survive. The file's tail is searched for an end record that
 * agrees with its surroundings, directly or through a ZIP64 record; the directory it names is then
 * walked entry by entry. All reads go through a SourceReader on the caller's zip_source, which is
 * opened for the walk and closed again. Offsets and lengths come from the file, so each is checked
 * against a known bound before it is used.
 */
#include "platform/zip_recorded_names.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>

#include <zip.h>
#include <zlib.h>

namespace quorl {

namespace {

// Signatures as little_endian reads them: the bytes 50 4b 05 06 in the file give 0x06054b50.
constexpr std::uint32_t end_of_directory_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t directory_entry_signature = 0x02014b50;
// The sizes are those of the fixed parts alone; a comment, a name or extra fields may follow.
constexpr std::uint64_t end_of_directory_size = 22;
constexpr std::uint64_t zip64_locator_size = 20;
constexpr std::uint64_t zip64_end_size = 56;
constexpr std::uint64_t directory_entry_size = 46;
constexpr std::uint64_t unicode_path_field = 0x7075;
constexpr std::uint64_t longest_comment = 0xFFFF;

// Starts from the last byte, the most significant: 34 12 gives 0x12, then 0x1234. Takes up to
// eight bytes; more would push the first ones out of the value.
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

    // Leaves the source positioned at its end, which does no harm because read_at seeks before
    // each read.
    [[nodiscard]] Result<std::uint64_t> size() {
        if (zip_source_seek(source_, 0, SEEK_END) < 0)
            return std::unexpected(damaged("can't seek"));
        const zip_int64_t end = zip_source_tell(source_);
        if (end < 0)
            return std::unexpected(damaged("can't seek"));
        return static_cast<std::uint64_t>(end);
    }

    // Delivers exactly `length` bytes or fails; a short read counts as truncation. The memory is
    // allocated before reading, so callers pass only bounded lengths, the largest being a name and
    // extra fields of 65535 bytes each.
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

// Where the directory starts, counted from the first byte of the file, with its length and its
// number of entries, as an end record states them.
struct DirectoryPlace {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t entries;
};

// Whether the directory ends at or before `end`, where the record that names it begins.
bool lies_before(const DirectoryPlace& place, std::uint64_t end) {
    // Written without adding offset and size, which as 64-bit values from a ZIP64 record could
    // wrap around. With `end` at 1000, offset 900 and size 100 fit and size 101 does not. A place
    // that passes can be added up without overflow, as read_names does.
    return place.offset <= end && place.size <= end - place.offset;
}

// The directory that the end record at `at` in `tail` (the file's last bytes, from
// `tail_offset` on) names, or nothing when the record is not consistent: its comment must end
// exactly where the file ends, a ZIP64 record must end where its locator begins, and each record
// must lie after what it names. A record inside another's comment could name any directory.
Result<std::optional<DirectoryPlace>> directory_named_at(SourceReader& reader,
                                                         std::span<const std::uint8_t> tail,
                                                         std::uint64_t tail_offset,
                                                         std::uint64_t at) {
    // The caller guarantees that the 22 fixed bytes from `at` on lie within `tail`. A record with
    // a comment of 5 bytes must have exactly 27 bytes left.
    const std::span<const std::uint8_t> record = tail.subspan(at);
    if (end_of_directory_size + little_endian(record.subspan(20, 2)) != record.size())
        return std::nullopt;
    const std::uint64_t record_offset = tail_offset + at;
    // The first test also keeps the subtraction from wrapping. A record that passed the comment
    // check with fewer than 20 bytes before it can only be in a tail that is the whole file, so
    // there is no room for a locator.
    if (at < zip64_locator_size ||
        little_endian(tail.subspan(at - zip64_locator_size, 4)) != zip64_locator_signature) {
        const DirectoryPlace place{little_endian(record.subspan(16, 4)),
                                   little_endian(record.subspan(12, 4)),
                                   little_endian(record.subspan(10, 2))};
        return lies_before(place, record_offset) ? std::optional(place) : std::nullopt;
    }

    const std::uint64_t locator_offset = record_offset - zip64_locator_size;
    const std::uint64_t zip64_offset =
        little_endian(tail.subspan(at - zip64_locator_size + 8, 8));
    // Compared first, then subtracted, so a ZIP64 offset beyond the locator can't wrap into a huge
    // distance.
    if (zip64_offset > locator_offset || locator_offset - zip64_offset < zip64_end_size)
        return std::nullopt;
    // Read from the file, since the record may begin before the tail. For one at 1000 with its
    // locator at 1056, the size field must be 1056 - 1000 - 12 = 44.
    const std::vector<std::uint8_t> zip64 = TRY(reader.read_at(zip64_offset, zip64_end_size));
    const std::span<const std::uint8_t> fields(zip64);
    // The record's size leaves out its signature and the size field itself.
    if (little_endian(fields.first(4)) != zip64_end_signature ||
        little_endian(fields.subspan(4, 8)) != locator_offset - zip64_offset - 12)
        return std::nullopt;
    // Once a locator is present, all three values come from the ZIP64 record and those of the
    // plain end record are ignored.
    const DirectoryPlace place{little_endian(fields.subspan(48, 8)),
                               little_endian(fields.subspan(40, 8)),
                               little_endian(fields.subspan(32, 8))};
    return lies_before(place, zip64_offset) ? std::optional(place) : std::nullopt;
}

// The first consistent end record from the start of the file's tail, as libzip takes it: a
// record hidden in the real one's comment comes after it.
Result<DirectoryPlace> find_directory(SourceReader& reader) {
    const std::uint64_t file_size = TRY(reader.size());
    if (file_size < end_of_directory_size)
        return std::unexpected(damaged("no end record"));
    // Enough for an end record with the longest comment and a locator before it: 22 + 65535 + 20 =
    // 65577 bytes. A file of 100000 bytes is thus searched from 34423 on.
    const std::uint64_t tail_size =
        std::min(file_size, end_of_directory_size + longest_comment + zip64_locator_size);
    const std::uint64_t tail_offset = file_size - tail_size;
    const std::vector<std::uint8_t> tail = TRY(reader.read_at(tail_offset, tail_size));
    const std::span<const std::uint8_t> bytes(tail);

    for (std::uint64_t at = 0; at + end_of_directory_size <= tail_size; ++at) {
        if (little_endian(bytes.subspan(at, 4)) != end_of_directory_signature)
            continue;
        // An inconsistent candidate only moves the search on, but a failed read ends it with an
        // error.
        if (const std::optional<DirectoryPlace> place =
                TRY(directory_named_at(reader, bytes, tail_offset, at)))
            return *place;
    }
    return std::unexpected(damaged("no end record"));
}

// The name from an Info-ZIP Unicode path field, which libzip reads in place of the recorded
// one while that field's CRC-32 still matches the recorded name.
std::optional<std::string> unicode_path_name(std::span<const std::uint8_t> recorded_name,
                                             std::span<const std::uint8_t> extra) {
    // Each field has a 2-byte id, a 2-byte length and its data. A length that runs past the end
    // stops the search, and the recorded name is used.
    while (extra.size() >= 4) {
        const std::uint64_t id = little_endian(extra.first(2));
        const std::uint64_t length = little_endian(extra.subspan(2, 2));
        if (length > extra.size() - 4)
            break;
        const std::span<const std::uint8_t> data = extra.subspan(4, length);
        if (id == unicode_path_field) {
            // The data holds a version byte, the CRC-32 and then the name, so a length of 12
            // leaves a name of 7 bytes. The length is tested first because the other tests read
            // those five bytes. The first such field decides: if it doesn't fit, no later one is
            // tried.
            if (length < 5 || data[0] != 1 ||
                little_endian(data.subspan(1, 4)) !=
                    crc32(0, recorded_name.data(), static_cast<uInt>(recorded_name.size())))
                return std::nullopt;
            return std::string(data.begin() + 5, data.end());
        }
        extra = extra.subspan(4 + length);
    }
    return std::nullopt;
}

Result<std::vector<std::string>> read_names(SourceReader& reader) {
    const DirectoryPlace place = TRY(find_directory(reader));
    // Can't overflow, because lies_before has accepted the place. `offset` never passes `end` in
    // the loop, which keeps `end - offset` from wrapping.
    const std::uint64_t end = place.offset + place.size;
    std::vector<std::string> names;
    std::uint64_t offset = place.offset;
    // The entry count is only a claim of the file, so no memory is reserved for it. Every entry
    // uses up at least 46 bytes, and too high a count fails when the directory runs out.
    for (std::uint64_t index = 0; index < place.entries; ++index) {
        if (end - offset < directory_entry_size)
            return std::unexpected(damaged("entry beyond the directory"));
        const std::vector<std::uint8_t> header = TRY(reader.read_at(offset, directory_entry_size));
        const std::span<const std::uint8_t> fields(header);
        if (little_endian(fields.first(4)) != directory_entry_signature)
            return std::unexpected(damaged("bad entry header"));
        const std::uint64_t name_length = little_endian(fields.subspan(28, 2));
        const std::uint64_t extra_length = little_endian(fields.subspan(30, 2));
        // The entry's comment counts here but is never read. A name of 8 bytes with no extra field
        // or comment makes an entry of 54.
        const std::uint64_t entry_size =
            directory_entry_size + name_length + extra_length + little_endian(fields.subspan(32, 2));
        if (end - offset < entry_size)
            return std::unexpected(damaged("entry beyond the directory"));
        const std::vector<std::uint8_t> variable =
            TRY(reader.read_at(offset + directory_entry_size, name_length + extra_length));
        const std::span<const std::uint8_t> name = std::span(variable).first(name_length);
        // Both names are built from byte ranges, not C strings, so a NUL doesn't cut them short.
        names.push_back(unicode_path_name(name, std::span(variable).subspan(name_length))
                            .value_or(std::string(name.begin(), name.end())));
        offset += entry_size;
    }
    return names;
}

} // namespace

// The reading is done in read_names so that its early returns still come back here and the source
// is closed on failure as well. The source remains the caller's in either case: ZipArchive::open
// frees it after an error or passes it on to libzip.
Result<std::vector<std::string>> recorded_entry_names(zip_source* source) {
    if (zip_source_open(source) < 0)
        return std::unexpected(damaged("can't open"));
    SourceReader reader(source);
    Result<std::vector<std::string>> names = read_names(reader);
    zip_source_close(source);
    return names;
}

} // namespace quorl
