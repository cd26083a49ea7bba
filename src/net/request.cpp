#include "net/request.h"

namespace quorl {
namespace {

bool breaks_a_line(std::string_view part) {
    return part.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

Result<std::string> request_head(const Target& target,
                                 const std::optional<std::string>& user_agent,
                                 const std::optional<ResumeFrom>& resume) {
    // The resource and host come from URLs and redirect locations that servers choose, the
    // validator from an answer.
    if (breaks_a_line(target.resource) || breaks_a_line(target.host_part) ||
        (user_agent && breaks_a_line(*user_agent)) || (resume && breaks_a_line(resume->validator)))
        return fail_with("Request holds a line break or NUL");
    std::string head = "GET " + target.resource + " HTTP/1.1\r\n";
    head += "Host: " + target.host_part + "\r\n";
    if (user_agent)
        head += "User-Agent: " + *user_agent + "\r\n";
    if (resume) {
        head += "Range: bytes=" + std::to_string(resume->from) + "-\r\n";
        head += "If-Range: " + resume->validator + "\r\n";
    }
    head += "\r\n";
    return head;
}

} // namespace quorl
