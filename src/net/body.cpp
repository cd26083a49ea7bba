/*
 * Works out from a response's head where its body ends, then moves the body from the stream to a
 * sink. `read_body` settles the layout first and shows the sink the head and any known length, so
 * that either can still end the exchange before reading starts. The readers share one pattern:
 * take what is available, pass it on, then consume it, with an empty span meaning that the stream
 * has ended.
 */
#include "net/body.h"

#include <algorithm>
#include <charconv>

#include "net/chunked.h"
#include "net/header_text.h"

namespace quorl {
namespace {

Result<void> read_chunked(StreamReader& reader, BodySink& sink) {
    ChunkedDecoder decoder;
    while (!decoder.finished()) {
        auto data = TRY(reader.available());
        if (data.empty()) {
            // The chunk of size 0 has been read, so all the data has reached the sink: a close
            // inside the trailer loses nothing of the body.
            if (decoder.last_chunk_seen())
                return {};
            return fail_with("Connection closed before the last chunk");
        }
        reader.consume(TRY(decoder.feed(data, sink)));
    }
    return {};
}

Result<void> read_length(StreamReader& reader, std::uint64_t length, BodySink& sink) {
    while (length > 0) {
        auto data = TRY(reader.available());
        if (data.empty())
            return fail_with("Connection closed before the whole body arrived");
        // With 10 bytes owed and 4096 available the piece is 10, and the rest stays in the reader.
        // The comparison is made in 64 bits, so a length too big for `size_t` isn't cut first.
        auto piece =
            data.first(static_cast<std::size_t>(std::min<std::uint64_t>(length, data.size())));
        TRY(sink.write(piece));
        reader.consume(piece.size());
        length -= piece.size();
    }
    return {};
}

// Whole only at a true end of the stream: a TLS stream fails its read instead when the
// transport ends without the peer's close alert.
Result<void> read_until_close(StreamReader& reader, BodySink& sink) {
    for (;;) {
        auto data = TRY(reader.available());
        if (data.empty())
            return {};
        TRY(sink.write(data));
        reader.consume(data.size());
    }
}

std::optional<std::uint64_t> announced_length(const BodyLayout& layout) {
    // No body is a known length of 0, unlike the empty result below, which means that only reading
    // will tell.
    if (layout.framing == BodyFraming::none)
        return 0;
    if (layout.framing == BodyFraming::length)
        return layout.length;
    return std::nullopt;
}

} // namespace

Result<BodyLayout> body_layout_of(const ResponseHead& head) {
    if (head.status == 204 || head.status == 304)
        return BodyLayout{BodyFraming::none};
    if (auto coding = head.header("transfer-encoding");
        coding && equals_ignoring_case(trim_blanks(*coding), "chunked"))
        return BodyLayout{BodyFraming::chunked};
    if (auto length_text = head.header("content-length")) {
        std::string_view digits = trim_blanks(*length_text);
        BodyLayout layout{BodyFraming::length};
        auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), layout.length);
        // `from_chars` stops at a stray character without an error, so "12x" is caught by `end`
        // alone; a number past 64 bits sets `error`.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return fail_with("Invalid content-length " + std::string(*length_text));
        return layout;
    }
    return BodyLayout{BodyFraming::until_close};
}

Result<void> read_body(StreamReader& reader, const ResponseHead& head, BodySink& sink) {
    BodyLayout layout = TRY(body_layout_of(head));
    TRY(sink.begin(head, announced_length(layout)));
    switch (layout.framing) {
    case BodyFraming::none:
        return {};
    case BodyFraming::chunked:
        return read_chunked(reader, sink);
    case BodyFraming::length:
        return read_length(reader, layout.length, sink);
    case BodyFraming::until_close:
        return read_until_close(reader, sink);
    }
    return {};
}

} // namespace quorl
