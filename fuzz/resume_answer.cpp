// The answer to a request for the rest of a download, as any server or intermediary may send
// it. Whatever it holds, an answer that is appended names the recorded version itself (the
// recorded strong ETag byte for byte, or with no ETag the recorded Last-Modified), is not
// encoded, and carries exactly the rest the record asked for: bytes of another version or
// another place are never joined to the kept ones. A server that says it is busy or failing
// never costs the kept bytes, whether it was asked for the rest or, after such refusals, for the
// whole file; and an answer to that plain request is never appended.
//
// Input: lines of text. The first is the recorded validator, the second the status, the third
// "FROM LENGTH BODY" (BODY "-" when the answer has no length), the others header lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "net/content_range.h"
#include "net/header_text.h"
#include "net/resume_answer.h"

namespace {

std::string_view next_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

std::optional<std::uint64_t> number(std::string_view& line) {
    const std::size_t end = line.find(' ');
    const auto value = quorl::plain_decimal(line.substr(0, end));
    line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace quorl;
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    ResumeRecord asked{"u", std::string(next_line(text)), 0, 0};
    std::string_view status_line = next_line(text);
    const auto status = plain_decimal(status_line);
    std::string_view numbers = next_line(text);
    const auto from = number(numbers);
    const auto length = number(numbers);
    const auto body_length = plain_decimal(numbers);
    if (!status || *status > 999 || !from || !length || *from >= *length)
        return 0;
    asked.on_disk = *from;
    asked.length = *length;
    ResponseHead head{static_cast<int>(*status), {}, std::string(status_line)};
    while (!text.empty()) {
        const std::string_view line = next_line(text);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name(line.substr(0, colon));
        for (char& c : name)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        head.headers.push_back(HeaderField{name, std::string(line.substr(colon + 1))});
    }

    const ResumedAnswer plain = judge_plain_answer(head);
    require(plain != ResumedAnswer::append, "an answer to a plain request is never appended");
    require(plain != ResumedAnswer::start_over || head.status == 200,
            "only a 200 to a plain request replaces the kept bytes");
    const ResumedAnswer verdict = judge_resumed_answer(head, body_length, asked);
    if (is_busy_status(head.status)) {
        require(verdict == ResumedAnswer::try_later && plain == ResumedAnswer::try_later,
                "a busy server keeps the bytes for a later try");
    }
    if (verdict != ResumedAnswer::append)
        return 0;
    require(head.status == 206, "only a 206 is appended");
    const auto etag = head.header("etag");
    const auto modified = head.header("last-modified");
    require(etag ? trim_blanks(*etag) == asked.validator
                 : modified && trim_blanks(*modified) == asked.validator,
            "the answer names the recorded version");
    require(!etag || asked.validator.starts_with('"'), "a date recorded is never met by a tag");
    const auto encoding = head.header("content-encoding");
    require(!encoding || equals_ignoring_case(trim_blanks(*encoding), "identity"),
            "the answer is not encoded");
    const auto range = parse_content_range(head.header("content-range").value_or(""));
    require(range && range->first == asked.on_disk && range->last + 1 == asked.length &&
                range->complete_length == asked.length,
            "the answer is exactly the rest asked for");
    require(!body_length || *body_length == asked.length - asked.on_disk,
            "the answer's length is the rest's");
    return 0;
}
