#include "net/request.h"

namespace quorl {

std::string request_head(const Target& target, const std::optional<std::string>& user_agent) {
    std::string head = "GET " + target.resource + " HTTP/1.1\r\n";
    head += "Host: " + target.host_part + "\r\n";
    if (user_agent)
        head += "User-Agent: " + *user_agent + "\r\n";
    head += "\r\n";
    return head;
}

} // namespace quorl
