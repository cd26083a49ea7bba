#include "net/resume_answer.h"

#include "net/content_range.h"
#include "net/header_text.h"
#include "net/http_date.h"

namespace quorl {
namespace {

bool is_strong_etag(std::string_view tag) {
    return tag.size() >= 2 && tag.front() == '"' && tag.back() == '"' &&
           !has_control_character(tag);
}

// A 206 goes on from the kept bytes only when it names their version itself: the recorded
// strong ETag byte for byte, or, where a date was recorded, the same Last-Modified and no
// ETag. An intermediary that ignores If-Range would otherwise join two versions.
bool names_the_recorded_version(const ResponseHead& head, std::string_view recorded) {
    if (auto etag = head.header("etag"))
        return is_strong_etag(recorded) && trim_blanks(*etag) == recorded;
    auto modified = head.header("last-modified");
    return !is_strong_etag(recorded) && modified && trim_blanks(*modified) == recorded;
}

bool is_unencoded(const ResponseHead& head) {
    auto encoding = head.header("content-encoding");
    return !encoding || equals_ignoring_case(trim_blanks(*encoding), "identity");
}

} // namespace

std::optional<std::string> resume_validator_of(const ResponseHead& head) {
    if (auto etag = head.header("etag")) {
        const std::string_view tag = trim_blanks(*etag);
        return is_strong_etag(tag) ? std::optional<std::string>(tag) : std::nullopt;
    }
    auto modified_text = head.header("last-modified");
    auto date_text = head.header("date");
    if (!modified_text || !date_text)
        return std::nullopt;
    const auto modified = parse_http_date(*modified_text);
    const auto date = parse_http_date(*date_text);
    if (!modified || !date || *date - *modified < 1)
        return std::nullopt;
    return std::string(trim_blanks(*modified_text));
}

std::optional<KeepableBody> keepable_body(const ResponseHead& head,
                                          std::optional<std::uint64_t> body_length) {
    if (head.status != 200 || !body_length || *body_length == 0)
        return std::nullopt;
    auto validator = resume_validator_of(head);
    if (!validator)
        return std::nullopt;
    return KeepableBody{std::move(*validator), *body_length};
}

ResumedAnswer judge_resumed_answer(const ResponseHead& head,
                                   std::optional<std::uint64_t> body_length,
                                   const ResumeRecord& asked) {
    if (head.status == 200)
        return ResumedAnswer::start_over;
    if (is_busy_status(head.status))
        return ResumedAnswer::try_later;
    // An error page says nothing about the kept bytes (a file being redeployed, a proxy's
    // refusal of the moment): only a range the server can't serve is a reason to ask afresh.
    if (head.status >= 400 && head.status < 500 && head.status != 416)
        return ResumedAnswer::keep;
    if (head.status != 206 || !names_the_recorded_version(head, asked.validator) ||
        !is_unencoded(head))
        return ResumedAnswer::ask_whole;
    const auto range_text = head.header("content-range");
    const auto range = range_text ? parse_content_range(*range_text) : std::nullopt;
    if (!range || (body_length && *body_length != range->last - range->first + 1) ||
        range->first != asked.on_disk || range->last + 1 != asked.length ||
        range->complete_length != asked.length)
        return ResumedAnswer::ask_whole;
    return ResumedAnswer::append;
}

bool is_busy_status(int status) {
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

ResumedAnswer judge_plain_answer(const ResponseHead& head) {
    if (head.status == 200)
        return ResumedAnswer::start_over;
    return is_busy_status(head.status) ? ResumedAnswer::try_later : ResumedAnswer::keep;
}

} // namespace quorl
