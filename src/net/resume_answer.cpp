#include "net/resume_answer.h"

#include "net/content_range.h"
#include "net/header_text.h"

namespace quorl {

std::optional<std::string> resume_validator_of(const ResponseHead& head) {
    if (auto etag = head.header("etag")) {
        const std::string_view tag = trim_blanks(*etag);
        if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"' &&
            !has_control_character(tag))
            return std::string(tag);
    }
    if (auto modified = head.header("last-modified")) {
        const std::string_view date = trim_blanks(*modified);
        if (!date.empty() && !has_control_character(date))
            return std::string(date);
    }
    return std::nullopt;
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
                                   std::optional<std::uint64_t> body_length, std::uint64_t from,
                                   std::uint64_t length) {
    switch (head.status) {
    case 200:
        return ResumedAnswer::start_over;
    case 206:
        break;
    case 408:
    case 429:
        return ResumedAnswer::try_later;
    default:
        return head.status >= 500 && head.status <= 599 ? ResumedAnswer::try_later
                                                        : ResumedAnswer::ask_whole_again;
    }
    const auto range_text = head.header("content-range");
    const auto range = range_text ? parse_content_range(*range_text) : std::nullopt;
    if (!range || (body_length && *body_length != range->last - range->first + 1))
        return ResumedAnswer::refuse;
    if (range->first != from || range->last + 1 != length || range->complete_length != length)
        return ResumedAnswer::ask_whole_again;
    return ResumedAnswer::append;
}

} // namespace quorl
