#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "net/body.h"

namespace quorl {

// Decodes the chunked transfer coding as the bytes arrive, in pieces of any size: size
// lines in hexadecimal (extensions after ";" ignored), chunk data each followed by a line
// end, the last chunk of size 0, then trailer lines up to an empty one, which are dropped.
class ChunkedDecoder {
public:
    // Consumes coded bytes and passes the chunk data to `sink`. Stops at the end of the
    // body, so it may consume fewer bytes than `input` holds.
    [[nodiscard]] Result<std::size_t> feed(std::span<const std::byte> input, BodySink& sink);

    // Whether the last chunk has been read; its trailer may still be under way.
    [[nodiscard]] bool last_chunk_seen() const;
    [[nodiscard]] bool finished() const { return state_ == State::done; }

private:
    enum class State {
        size_start,
        size,
        size_extension,
        size_line_feed,
        data,
        data_carriage_return,
        data_line_feed,
        trailer_line_start,
        trailer_line,
        trailer_end_line_feed,
        done,
    };

    [[nodiscard]] Result<void> step(char c);
    void end_size_line();

    State state_ = State::size_start;
    std::uint64_t remaining_ = 0; // the chunk size being read, then the chunk data left
};

} // namespace quorl
