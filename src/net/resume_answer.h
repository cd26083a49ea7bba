#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/response.h"

namespace quorl {

// The validator an answer offers for resuming it: its ETag when that is a strong one, else its
// Last-Modified. A weak ETag can't promise that two answers' bytes are the same.
[[nodiscard]] std::optional<std::string> resume_validator_of(const ResponseHead& head);

// What a download needs to keep a cut body for resuming: an answer of status 200 with a
// validator and a length above zero.
struct KeepableBody {
    std::string validator;
    std::uint64_t length = 0;
};
[[nodiscard]] std::optional<KeepableBody> keepable_body(const ResponseHead& head,
                                                        std::optional<std::uint64_t> body_length);

// What to do with the answer to a request for a file's rest from byte `from` of `length`.
enum class ResumedAnswer {
    append,          // 206 with exactly that rest
    start_over,      // 200: the file changed or the server ignores ranges; this is all of it
    ask_whole_again, // 416, a 206 of another part or file, another status: the kept bytes go
    refuse,          // a 206 whose range can't be read or disagrees with its own length
    try_later,       // the server is busy or failing for now; the kept bytes stay
};
[[nodiscard]] ResumedAnswer judge_resumed_answer(const ResponseHead& head,
                                                 std::optional<std::uint64_t> body_length,
                                                 std::uint64_t from, std::uint64_t length);

} // namespace quorl
