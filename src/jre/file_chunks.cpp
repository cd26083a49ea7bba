#include "jre/file_chunks.h"

#include <vector>

#include "platform/files.h"

namespace quorl {

namespace {
constexpr std::size_t chunk_size = 64 * 1024;
}

Result<void> for_each_file_chunk(const Path& path, const ChunkConsumer& consume) {
    const auto file = TRY(open_for_reading(path));
    std::vector<std::byte> buffer(chunk_size);
    for (;;) {
        const std::size_t got = TRY(file->read(buffer));
        if (got == 0)
            return {};
        TRY(consume(std::span<const std::byte>(buffer).first(got)));
    }
}

} // namespace quorl
