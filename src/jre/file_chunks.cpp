#include "jre/file_chunks.h"

#include <memory>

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

} // namespace quorl
