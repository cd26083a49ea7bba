#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/path.h"

// libzip's own types, kept opaque here.
struct zip;
struct zip_error;
struct zip_file;
struct zip_source;
struct zip_stat;

namespace quorl {

// One entry of an open archive, its data decompressed while it is read. It must be
// released before the archive it came from.
class ZipEntry {
public:
    ZipEntry(ZipEntry&&) noexcept;
    ZipEntry& operator=(ZipEntry&&) noexcept;
    ~ZipEntry();

    // UTF-8: taken as recorded when the entry's language-encoding flag is set, else
    // converted from code page 437. A NUL byte in the recorded name is kept.
    const std::string& name() const { return name_; }
    // The CRC-32 that the central directory records for the entry.
    std::uint32_t recorded_crc32() const { return recorded_crc32_; }
    // Made on Unix with the owner-execute permission.
    bool executable() const { return executable_; }

    // Up to buffer.size() bytes; 0 at the end of the data. Reaching the end compares the
    // CRC-32 of what was delivered with the recorded one; a mismatch fails the read. Data
    // beyond the recorded size fails the read too.
    [[nodiscard]] Result<std::size_t> read(std::span<std::byte> buffer);

private:
    friend class ZipArchive;
    struct FileCloser {
        void operator()(zip_file* file) const;
    };
    ZipEntry(zip_file* file, std::string name, std::uint32_t recorded_crc32,
             std::uint64_t recorded_size, bool executable);

    std::unique_ptr<zip_file, FileCloser> file_;
    std::string name_;
    std::uint32_t recorded_crc32_;
    std::uint64_t unread_size_; // what the central directory still owes
    bool executable_;
};

// What the central directory says of an entry.
struct ZipDirectoryEntry {
    std::string name; // as ZipEntry::name() gives it
    std::uint64_t size;
    std::uint32_t crc32;
};

// A ZIP archive (with ZIP64) opened for reading. The file underneath is opened with read,
// write and delete sharing, so it can be deleted while the archive is still open.
class ZipArchive {
public:
    [[nodiscard]] static Result<ZipArchive> open(const Path& path);

    [[nodiscard]] std::uint64_t entry_count() const;

    // The entry's name as ZipEntry::name() gives it, read from the central directory only.
    [[nodiscard]] Result<std::string> entry_name(std::uint64_t index);
    // Its name, size and CRC-32, read from the central directory only.
    [[nodiscard]] Result<ZipDirectoryEntry> directory_entry(std::uint64_t index);

    // Entries are numbered in central-directory order. Fails for an encrypted entry, a
    // compression method other than stored, deflate or bzip2, and a damaged local header.
    [[nodiscard]] Result<ZipEntry> open_entry(std::uint64_t index);

private:
    struct ArchiveCloser {
        void operator()(zip* archive) const;
    };
    ZipArchive(zip* archive, std::vector<std::string> recorded_names)
        : archive_(archive), recorded_names_(std::move(recorded_names)) {}

    [[nodiscard]] Result<zip_stat> stat_entry(std::uint64_t index);
    std::string name_of(std::uint64_t index, const zip_stat& status) const;

    // The OS half: a libzip data source reading the file through a shared handle.
    [[nodiscard]] static Result<zip_source*> open_shared_source(const Path& path);
    // Takes libzip's error over and releases it.
    [[nodiscard]] static Error libzip_failure(std::string_view what, zip_error* error);

    std::unique_ptr<zip, ArchiveCloser> archive_;
    // As the central directory records them, NUL bytes included.
    std::vector<std::string> recorded_names_;
};

} // namespace quorl
