#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/stream.h"

namespace quorl {

// Buffers what a stream delivers, so that the response head can be read line by line
// and the body piece by piece with a fixed amount of memory.
class StreamReader {
public:
    explicit StreamReader(Stream& stream);

    // The bytes received and not consumed yet, reading more when there are none; empty
    // once the stream has ended.
    [[nodiscard]] Result<std::span<const std::byte>> available();
    void consume(std::size_t count);
    // How many bytes were received and not consumed yet, without reading.
    [[nodiscard]] std::size_t buffered() const { return end_ - begin_; }

    // The next line, up to a line feed, without the line feed and the byte before it.
    // Nothing when the stream ends before the line's first byte; fails when it ends later,
    // before the line feed, and for a line longer than `max_length`.
    [[nodiscard]] Result<std::optional<std::string>> read_line(std::size_t max_length);

private:
    Stream& stream_;
    std::vector<std::byte> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace quorl
