#include "platform/zip_archive.h"

#include <algorithm>

#include <zip.h>

#include "platform/zip_recorded_names.h"

namespace quorl {

namespace {

// libzip reads the names of entries without the language-encoding flag as code page 437
// under this flag, instead of guessing UTF-8 from their bytes.
constexpr zip_flags_t name_encoding = ZIP_FL_ENC_STRICT;

constexpr zip_uint32_t unix_owner_execute = 0100;

Error zip_failure(std::string_view what, const char* reason) {
    return wrap_error(std::string(what) + ": " + reason);
}

bool supported_method(zip_int32_t method) {
    return method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE || method == ZIP_CM_BZIP2;
}

// Whether libzip read the same directory as `recorded_entry_names`. A NUL in a recorded name
// is a blank in libzip's; any other difference means the two took different end records, and
// the guard against hidden NULs would be checking names that are not extracted.
bool reads_recorded_names(zip* archive, const std::vector<std::string>& recorded) {
    if (static_cast<zip_uint64_t>(zip_get_num_entries(archive, 0)) != recorded.size())
        return false;
    for (zip_uint64_t index = 0; index < recorded.size(); ++index) {
        const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        std::string expected = recorded[index];
        std::ranges::replace(expected, '\0', ' ');
        if (!name || expected != name)
            return false;
    }
    return true;
}

} // namespace

void ZipEntry::FileCloser::operator()(zip_file* file) const { zip_fclose(file); }

ZipEntry::ZipEntry(zip_file* file, std::string name, std::uint32_t recorded_crc32,
                   std::uint64_t recorded_size, bool executable)
    : file_(file), name_(std::move(name)), recorded_crc32_(recorded_crc32),
      unread_size_(recorded_size), executable_(executable) {}
ZipEntry::ZipEntry(ZipEntry&&) noexcept = default;
ZipEntry& ZipEntry::operator=(ZipEntry&&) noexcept = default;
ZipEntry::~ZipEntry() = default;

Result<std::size_t> ZipEntry::read(std::span<std::byte> buffer) {
    const zip_int64_t got = zip_fread(file_.get(), buffer.data(), buffer.size());
    if (got < 0)
        return std::unexpected(zip_failure("read entry " + name_, zip_file_strerror(file_.get())));
    // libzip delivers whatever the compressed data expands to, so a few bytes of it could
    // otherwise fill the disk behind a small recorded size.
    if (static_cast<std::uint64_t>(got) > unread_size_)
        return std::unexpected(wrap_error("read entry " + name_ + ": more data than recorded"));
    unread_size_ -= static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

Error ZipArchive::libzip_failure(std::string_view what, zip_error* error) {
    Error failure = zip_failure(what, zip_error_strerror(error));
    zip_error_fini(error);
    return failure;
}

void ZipArchive::ArchiveCloser::operator()(zip* archive) const {
    // Opened read-only: there is nothing to write back.
    zip_discard(archive);
}

Result<ZipArchive> ZipArchive::open(const Path& path) {
    zip_source* source = TRY(open_shared_source(path));
    Result<std::vector<std::string>> recorded_names = recorded_entry_names(source);
    if (!recorded_names) {
        zip_source_free(source);
        return std::unexpected(std::move(recorded_names).error());
    }
    zip_error_t error;
    zip_error_init(&error);
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(source);
        return std::unexpected(libzip_failure("open archive", &error));
    }
    zip_error_fini(&error);
    ZipArchive opened(archive, std::move(*recorded_names));
    if (!reads_recorded_names(archive, opened.recorded_names_))
        return std::unexpected(wrap_error("open archive: inconsistent central directory"));
    return opened;
}

std::uint64_t ZipArchive::entry_count() const {
    return static_cast<std::uint64_t>(zip_get_num_entries(archive_.get(), 0));
}

Result<zip_stat_t> ZipArchive::stat_entry(std::uint64_t index) {
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(archive_.get(), index, name_encoding, &status) != 0)
        return std::unexpected(zip_failure("read entry", zip_strerror(archive_.get())));
    return status;
}

std::string ZipArchive::name_of(std::uint64_t index, const zip_stat_t& status) const {
    std::string name = status.name;
    // libzip reads a NUL inside a name as a blank; the name keeps its NUL, so that no check
    // takes it for a harmless one.
    if (recorded_names_[index].find('\0') != std::string::npos)
        name.push_back('\0');
    return name;
}

Result<std::string> ZipArchive::entry_name(std::uint64_t index) {
    const zip_stat_t status = TRY(stat_entry(index));
    return name_of(index, status);
}

Result<ZipDirectoryEntry> ZipArchive::directory_entry(std::uint64_t index) {
    const zip_stat_t status = TRY(stat_entry(index));
    return ZipDirectoryEntry{name_of(index, status), status.size, status.crc};
}

Result<ZipEntry> ZipArchive::open_entry(std::uint64_t index) {
    zip* archive = archive_.get();
    const zip_stat_t status = TRY(stat_entry(index));
    std::string name = name_of(index, status);
    if (!supported_method(status.comp_method))
        return std::unexpected(wrap_error("unsupported compression method " +
                                          std::to_string(status.comp_method) + " of " + name));

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return std::unexpected(zip_failure("read entry " + name, zip_strerror(archive)));
    // Unix keeps the file mode in the high 16 bits.
    const bool executable = system == ZIP_OPSYS_UNIX && ((attributes >> 16) & unix_owner_execute);

    zip_file* file = zip_fopen_index(archive, index, 0);
    if (!file)
        return std::unexpected(zip_failure("open entry " + name, zip_strerror(archive)));
    return ZipEntry(file, std::move(name), status.crc, status.size, executable);
}

} // namespace quorl
