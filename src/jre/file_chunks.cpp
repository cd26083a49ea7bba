#include "jre/file_chunks.h"

#include <memory>

#include <zlib.h>

#include "platform/files.h"

namespace quorl {

namespace {
constexpr std::size_t chunk_size = 64 * 1024;
}

Result<void> for_each_file_chunk(const Path& path, const ChunkConsumer& consume) {
    const auto file = TRY(open_for_reading(path));
    // Left uninitialised: zeroing it would touch all of its pages, which costs a later run more
    // than reading the few bytes of a runtime's record does.
    const auto storage = std::make_unique_for_overwrite<std::byte[]>(chunk_size);
    const std::span<std::byte> buffer(storage.get(), chunk_size);
    for (;;) {
        const std::size_t got = TRY(file->read(buffer));
        if (got == 0)
            return {};
        TRY(consume(buffer.first(got)));
    }
}

Result<std::uint32_t> crc32_of_file(const Path& path) {
    uLong crc = crc32(0, nullptr, 0);
    TRY(for_each_file_chunk(path, [&crc](std::span<const std::byte> chunk) -> Result<void> {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()),
                    static_cast<uInt>(chunk.size()));
        return {};
    }));
    return static_cast<std::uint32_t>(crc);
}

} // namespace quorl
