#include "net/request.h"

#include "net/header_text.h"

namespace quorl {

Result<std::string> request_head(const Target& target,
                                 const std::optional<std::string>& user_agent,
                                 const std::optional<ResumeFrom>& resume,
                                 const std::optional<ProxyForm>& proxy) {
    // The resource and host come from URLs and redirect locations that servers choose, the
    // validator from an answer.
    if (breaks_a_line(target.resource) || breaks_a_line(target.host_part) ||
        (user_agent && breaks_a_line(*user_agent)) ||
        (resume && breaks_a_line(resume->validator)) ||
        (proxy && proxy->authorization && breaks_a_line(*proxy->authorization)))
        return fail_with("Request holds a line break or NUL");
    // A proxy is told the whole address; a server only its own part of it.
    std::string head = "GET " + (proxy ? url_of(target) : target.resource) + " HTTP/1.1\r\n";
    head += "Host: " + target.host_part + "\r\n";
    if (user_agent)
        head += "User-Agent: " + *user_agent + "\r\n";
    if (resume) {
        head += "Range: bytes=" + std::to_string(resume->from) + "-\r\n";
        head += "If-Range: " + resume->validator + "\r\n";
    }
    if (proxy && proxy->authorization)
        head += "Proxy-Authorization: " + *proxy->authorization + "\r\n";
    head += "\r\n";
    return head;
}

} // namespace quorl
