/*
 * Splits a URL into scheme, host part and resource, joins them again, and takes the host part
 * apart into host and port. Splitting never fails: a text with fewer than two slashes leaves the
 * host part empty, which endpoint_of() then refuses.
 */
#include "net/url.h"

#include <algorithm>
#include <charconv>

namespace quorl {

Target split_url(std::string_view url) {
    Target target;
    target.secure = url.starts_with("https://");
    std::size_t first_slash = url.find('/');
    std::size_t second_slash =
        first_slash == std::string_view::npos ? first_slash : url.find('/', first_slash + 1);
    if (second_slash == std::string_view::npos) {
        target.resource = "/";
        return target;
    }
    std::size_t third_slash = url.find('/', second_slash + 1);
    // Without a third slash the length is huge, and substr cuts it at the end of the text.
    target.host_part = url.substr(second_slash + 1, third_slash - second_slash - 1);
    if (target.host_part.find(':') == std::string::npos)
        target.host_part += target.secure ? ":443" : ":80";
    target.resource = third_slash == std::string_view::npos ? "/" : url.substr(third_slash);
    return target;
}

std::string url_of(const Target& target) {
    return (target.secure ? "https://" : "http://") + target.host_part + target.resource;
}

Result<Endpoint> endpoint_of(const Target& target) {
    std::string_view host_part = target.host_part;
    if (std::ranges::any_of(host_part,
                            [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return fail_with("Host name " + target.host_part + " is not ASCII");
    std::size_t colon = host_part.find(':');
    std::string_view host = host_part.substr(0, colon);
    std::string_view port_text = colon == std::string_view::npos ? "" : host_part.substr(colon + 1);
    if (host.empty())
        return fail_with("URL has no host");
    Endpoint endpoint{std::string(host), 0};
    auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), endpoint.port);
    // The port's 16 bits make 65536 fail as out of range, and "80x" fails because parsing stops
    // before its end.
    if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size())
        return fail_with("Invalid port in " + target.host_part);
    return endpoint;
}

} // namespace quorl
