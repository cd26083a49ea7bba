#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "net/response.h"
#include "net/stream_reader.h"

namespace quorl {

// Where the final response's body goes, piece by piece as it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Called once before the first piece, with the final response's head and the length it
    // announces, if any. A failure ends the exchange before any of the body is read.
    [[nodiscard]] virtual Result<void> begin(const ResponseHead& /*head*/,
                                             std::optional<std::uint64_t> /*length*/) {
        return {};
    }
    [[nodiscard]] virtual Result<void> write(std::span<const std::byte> data) = 0;
};

// Collects a body and its status in memory, for answers known to be small. A body longer
// than `limit` fails the write that would pass it, so a server can't make us hold an answer
// without end.
class TextSink final : public BodySink {
public:
    explicit TextSink(std::size_t limit) : limit_(limit) {}
    Result<void> begin(const ResponseHead& head, std::optional<std::uint64_t>) override {
        status = head.status;
        return {};
    }
    Result<void> write(std::span<const std::byte> data) override {
        if (data.size() > limit_ - text.size())
            return fail_with("Response body longer than " + std::to_string(limit_) + " bytes");
        text.append(reinterpret_cast<const char*>(data.data()), data.size());
        return {};
    }
    int status = 0; // the final response's
    std::string text;

private:
    std::size_t limit_;
};

enum class BodyFraming { none, chunked, length, until_close };

struct BodyLayout {
    BodyFraming framing = BodyFraming::until_close;
    std::uint64_t length = 0; // for BodyFraming::length
};

// 204 and 304 carry no body; otherwise a chunked transfer coding comes first, then a
// content-length (which must be an unsigned decimal number), then the end of the stream.
[[nodiscard]] Result<BodyLayout> body_layout_of(const ResponseHead& head);

// Passes the body to `sink`. Fails when the stream ends before the announced length or
// before the last chunk; the end of the stream is not awaited once the body is whole.
[[nodiscard]] Result<void> read_body(StreamReader& reader, const ResponseHead& head,
                                     BodySink& sink);

} // namespace quorl
