/*
 * Decodes chunked bodies with a state machine that keeps its place between calls, so the input may
 * be cut anywhere, even inside a size line. `feed` passes chunk data on in spans and gives the
 * other bytes to `step` one at a time. Both share `remaining_`, which `step` builds up digit by
 * digit and `feed` then counts down.
 */
#include "net/chunked.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/hex_digit.h"

namespace quorl {

bool ChunkedDecoder::last_chunk_seen() const {
    // These states are reached only by way of a size of 0, so the chunk data is complete in each
    // of them.
    return state_ == State::trailer_line_start || state_ == State::trailer_line ||
           state_ == State::trailer_end_line_feed || state_ == State::done;
}

Result<std::size_t> ChunkedDecoder::feed(std::span<const std::byte> input, BodySink& sink) {
    std::size_t consumed = 0;
    while (consumed < input.size() && state_ != State::done) {
        if (state_ == State::data) {
            auto piece = input.subspan(consumed, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                     remaining_, input.size() - consumed)));
            TRY(sink.write(piece));
            consumed += piece.size();
            remaining_ -= piece.size();
            // The data state is entered only with a size above 0, so each pass takes at least one
            // byte. It is left with `remaining_` back at 0, which the next size line relies on, as
            // nothing else resets it.
            if (remaining_ == 0)
                state_ = State::data_carriage_return;
        } else {
            TRY(step(static_cast<char>(input[consumed])));
            ++consumed;
        }
    }
    return consumed;
}

void ChunkedDecoder::end_size_line() {
    state_ = remaining_ == 0 ? State::trailer_line_start : State::data;
}

Result<void> ChunkedDecoder::step(char c) {
    switch (state_) {
    case State::size_start:
    case State::size:
        if (auto digit = hex_digit_value(c)) {
            // Another digit shifts the size by 4 bits, which would push out any of the top four
            // that is set.
            if (remaining_ > std::numeric_limits<std::uint64_t>::max() >> 4)
                return fail_with("Chunk size too large");
            // "1A" gives 1, then 1 << 4 | 10 = 26.
            remaining_ = remaining_ << 4 | *digit;
            state_ = State::size;
        } else if (state_ == State::size && (c == ';' || c == ' ' || c == '\t')) {
            // Reached only after a digit: a size line that starts with an extension, a blank or a
            // line end is refused below.
            state_ = State::size_extension;
        } else if (state_ == State::size && c == '\r') {
            state_ = State::size_line_feed;
        } else if (state_ == State::size && c == '\n') {
            end_size_line();
        } else {
            return fail_with("Invalid chunk size");
        }
        return {};
    case State::size_extension:
        if (c == '\n')
            end_size_line();
        return {};
    case State::size_line_feed:
        if (c != '\n')
            return fail_with("Invalid chunk size");
        end_size_line();
        return {};
    case State::data_carriage_return:
        if (c == '\r')
            state_ = State::data_line_feed;
        else if (c == '\n')
            state_ = State::size_start;
        else
            return fail_with("Chunk data longer than its size");
        return {};
    case State::data_line_feed:
        if (c != '\n')
            return fail_with("Chunk data longer than its size");
        state_ = State::size_start;
        return {};
    case State::trailer_line_start:
        // A line end right at the start of a line is the empty line that closes the body.
        state_ = c == '\r'   ? State::trailer_end_line_feed
                 : c == '\n' ? State::done
                             : State::trailer_line;
        return {};
    case State::trailer_end_line_feed:
        // A carriage return without its line feed doesn't end the trailer; what follows is dropped
        // as part of a trailer line.
        state_ = c == '\n' ? State::done : State::trailer_line;
        return {};
    case State::trailer_line:
        if (c == '\n')
            state_ = State::trailer_line_start;
        return {};
    // `feed` handles data itself and stops at done, so it doesn't call `step` in either state.
    case State::data:
    case State::done:
        break;
    }
    return {};
}

} // namespace quorl
