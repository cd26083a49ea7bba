// The response head and the body (content-length, chunked, until-close), read once from
// the whole answer and once delivered in pieces of fuzzer-chosen sizes: both readings
// must agree on the head, the body and whether and how they fail.
//
// Input: one byte k, then k % 16 piece sizes (each byte + 1; none means one byte at a
// time, taken in turn and repeated), then the bytes the server sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "net/body.h"
#include "net/http.h"
#include "net/response.h"
#include "net/stream_reader.h"

namespace {

using namespace quorl;

class PiecedStream final : public Stream {
public:
    PiecedStream(std::span<const std::byte> data, std::vector<std::size_t> pieces)
        : data_(data), pieces_(std::move(pieces)) {}

    Result<std::size_t> read_some(std::span<std::byte> buffer) override {
        std::size_t wanted = buffer.size();
        if (!pieces_.empty())
            wanted = std::min(wanted, pieces_[next_piece_++ % pieces_.size()]);
        const std::size_t count = std::min(wanted, data_.size());
        std::copy_n(data_.begin(), count, buffer.begin());
        data_ = data_.subspan(count);
        return count;
    }
    Result<void> write_all(std::span<const std::byte>) override { return {}; }

private:
    std::span<const std::byte> data_;
    std::vector<std::size_t> pieces_;
    std::size_t next_piece_ = 0;
};

struct Reading {
    std::optional<ResponseHead> head;
    std::string body;
    std::optional<std::string> failure;
};

Reading read_answer(std::span<const std::byte> data, std::vector<std::size_t> pieces) {
    PiecedStream stream(data, std::move(pieces));
    StreamReader reader(stream);
    Reading reading;
    auto head = read_response_head(reader);
    if (!head) {
        reading.failure = failure_text(head.error());
        return reading;
    }
    reading.head = std::move(*head);
    TextSink sink(text_body_limit);
    auto body = read_body(reader, *reading.head, sink);
    reading.body = std::move(sink.text);
    if (!body)
        reading.failure = failure_text(body.error());
    return reading;
}

bool same_head(const ResponseHead& a, const ResponseHead& b) {
    return a.status == b.status &&
           std::ranges::equal(a.headers, b.headers, [](const HeaderField& x, const HeaderField& y) {
               return x.name == y.name && x.value == y.value;
           });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::span<const std::byte> input(reinterpret_cast<const std::byte*>(bytes), size);
    if (input.empty())
        return 0;
    const std::size_t piece_count = std::to_integer<std::size_t>(input[0]) % 16;
    input = input.subspan(1);
    if (input.size() < piece_count)
        return 0;
    std::vector<std::size_t> pieces;
    for (std::byte piece : input.first(piece_count))
        pieces.push_back(std::to_integer<std::size_t>(piece) + 1);
    if (pieces.empty())
        pieces.push_back(1);
    const std::span<const std::byte> answer = input.subspan(piece_count);

    const Reading whole = read_answer(answer, {});
    const Reading pieced = read_answer(answer, pieces);
    require(whole.head.has_value() == pieced.head.has_value(), "both readings find a head");
    if (whole.head)
        require(same_head(*whole.head, *pieced.head), "both readings give the same head");
    require(whole.body == pieced.body, "both readings give the same body");
    require(whole.failure == pieced.failure, "both readings fail alike");
    return 0;
}
