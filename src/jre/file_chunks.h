#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

using ChunkConsumer = std::function<Result<void>(std::span<const std::byte>)>;

// Hands the file's content to `consume` piece by piece, so that memory stays bounded
// whatever the file's size. Stops at the first failure of reading or of `consume`.
[[nodiscard]] Result<void> for_each_file_chunk(const Path& path, const ChunkConsumer& consume);

// The CRC-32 of the file's content, as a ZIP archive records it.
[[nodiscard]] Result<std::uint32_t> crc32_of_file(const Path& path);

} // namespace quorl
