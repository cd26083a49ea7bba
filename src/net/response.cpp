/*
 * Reads a response head from a stream into a status and a list of headers. read_response_head
 * fetches each line through one lambda, which checks the encoding and charges a budget shared by
 * the whole head. The first line goes to status_code_of, the later ones to split_header_line.
 */
#include "net/response.h"

#include <algorithm>
#include <charconv>

#include "base/ascii_case.h"
#include "platform/utf8.h"

namespace quorl {
namespace {

// A bound on the head's size, so that a server can't make us hold lines without end.
constexpr std::size_t head_limit = 256 * 1024;

} // namespace

// The name is compared exactly, so it must be passed in lower case. The view returned points into
// this head's own strings and lasts only while they are unchanged.
std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
    auto found = std::ranges::find(headers, name, &HeaderField::name);
    if (found == headers.end())
        return std::nullopt;
    return found->value;
}

int status_code_of(std::string_view status_line) {
    // Since is_busy_status counts 503 as busy, an unreadable status line is handled as a passing
    // failure.
    constexpr int no_number = 503;
    std::size_t first_blank = status_line.find(' ');
    if (first_blank == std::string_view::npos)
        return no_number;
    std::string_view code = status_line.substr(first_blank + 1);
    // "HTTP/1.1 404 Not Found" leaves "404". With no second blank the rest of the line is the
    // code.
    code = code.substr(0, code.find(' '));
    int status = 0;
    auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
    // from_chars accepts a minus sign and stops quietly at the first non-digit, so "-1" and "20x"
    // are turned away here.
    if (code.empty() || code.front() == '-' || error != std::errc() ||
        end != code.data() + code.size())
        return no_number;
    return status;
}

std::optional<HeaderField> split_header_line(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    HeaderField field;
    std::ranges::transform(line.substr(0, colon), std::back_inserter(field.name), ascii_lower);
    std::string_view value = line.substr(colon + 1);
    // Only one blank goes; further ones stay in the value, and callers that compare values trim
    // them.
    if (value.starts_with(' '))
        value.remove_prefix(1);
    field.value = value;
    return field;
}

Result<ResponseHead> read_response_head(StreamReader& reader) {
    std::size_t budget = head_limit;
    auto next_line = [&]() -> Result<std::optional<std::string>> {
        auto line = TRY(reader.read_line(budget));
        if (line) {
            if (!is_valid_utf8(*line))
                return fail_with("Response head line is not valid UTF-8");
            // The 2 stands for the line's CR LF. The min keeps the unsigned budget from wrapping
            // below zero.
            budget -= std::min(budget, line->size() + 2);
        }
        return line;
    };

    auto status_line = TRY(next_line());
    if (!status_line)
        return fail_with("Connection closed before the response arrived");
    ResponseHead head;
    head.status = status_code_of(*status_line);
    head.status_line = *status_line;
    for (;;) {
        auto line = TRY(next_line());
        // Only the empty line ends the head: a head cut short may lack its framing.
        if (!line)
            return fail_with("Connection closed inside the response head");
        if (line->empty())
            return head;
        // A line without a colon is dropped and doesn't fail the head.
        if (auto field = split_header_line(*line))
            head.headers.push_back(std::move(*field));
    }
}

} // namespace quorl
