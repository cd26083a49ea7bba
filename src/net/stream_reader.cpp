/*
 * Hands out views into one fixed buffer and reads from the stream only once everything in it has
 * been consumed, so a span from available() holds only until a later call refills the buffer.
 * Lines are read through available() and consume() too, so the body starts right after the last
 * line feed taken.
 */
#include "net/stream_reader.h"

#include <algorithm>

namespace quorl {
namespace {

constexpr std::size_t buffer_size = 64 * 1024;

} // namespace

StreamReader::StreamReader(Stream& stream) : stream_(stream), buffer_(buffer_size) {}

Result<std::span<const std::byte>> StreamReader::available() {
    if (begin_ == end_) {
        begin_ = 0;
        end_ = TRY(stream_.read_some(buffer_));
    }
    return std::span<const std::byte>(buffer_).subspan(begin_, end_ - begin_);
}

void StreamReader::consume(std::size_t count) { begin_ += std::min(count, end_ - begin_); }

Result<std::optional<std::string>> StreamReader::read_line(std::size_t max_length) {
    std::string line;
    for (bool started = false;; started = true) {
        auto data = TRY(available());
        if (data.empty()) {
            if (started)
                return fail_with("Connection closed inside the response head");
            return std::nullopt;
        }
        auto line_feed = std::ranges::find(data, std::byte{'\n'});
        auto taken = static_cast<std::size_t>(line_feed - data.begin());
        line.append(reinterpret_cast<const char*>(data.data()), taken);
        // Checked after each piece, so a line without an end costs at most one buffer beyond the
        // limit. The byte before the line feed counts towards it.
        if (line.size() > max_length)
            return fail_with("Response head too long");
        if (line_feed != data.end()) {
            consume(taken + 1);
            if (!line.empty())
                line.pop_back();
            return std::optional(std::move(line));
        }
        // Emptying the buffer is what makes the next available() read on.
        consume(taken);
    }
}

} // namespace quorl
