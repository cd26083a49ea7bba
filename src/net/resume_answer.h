#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/response.h"
#include "net/resume_record.h"

namespace quorl {

// The validator a whole answer offers for resuming it: its ETag when that is a strong one;
// with no ETag at all, its Last-Modified when its Date is at least a second later (a file
// changed within the second it was served could change again under the same date). A weak
// ETag can't promise that two answers' bytes are the same, so it offers nothing.
[[nodiscard]] std::optional<std::string> resume_validator_of(const ResponseHead& head);

// What a download needs to keep a cut body for resuming: an answer of status 200 with a
// validator and a length above zero.
struct KeepableBody {
    std::string validator;
    std::uint64_t length = 0;
};
[[nodiscard]] std::optional<KeepableBody> keepable_body(const ResponseHead& head,
                                                        std::optional<std::uint64_t> body_length);

// What to do with the answer to a request for the rest of the file `asked` records.
enum class ResumedAnswer {
    append,     // a 206 of exactly that rest, of the same version, unencoded
    start_over, // 200: the file changed or the server ignores ranges; this is all of it
    ask_whole,  // anything else that answers: the kept bytes go and the file is asked whole
    try_later,  // the server is busy or failing for now; the kept bytes stay, also when the
                // download gives up on it
    keep,       // an error page (to a request for the rest, any 4xx but 416), or to a request
                // without a range any answer that is not the file: the kept bytes stay and the
                // try ends
};
[[nodiscard]] ResumedAnswer judge_resumed_answer(const ResponseHead& head,
                                                 std::optional<std::uint64_t> body_length,
                                                 const ResumeRecord& asked);

// Whether a status says that the server is busy or failing for now (408, 429, 5xx): worth
// waiting for, and no reason to give up what was kept.
[[nodiscard]] bool is_busy_status(int status);

// What to do with the answer to a request without a range sent while bytes are kept (once
// requests for the rest were refused as busy, or could not go on from them): only a 200 is the
// file from its start, which replaces them; busy, the server is waited for; any other status
// (an error page, a refusal) says nothing about the kept bytes, which stay.
[[nodiscard]] ResumedAnswer judge_plain_answer(const ResponseHead& head);

} // namespace quorl
