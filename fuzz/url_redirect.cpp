// A URL split into its target, then a chain of redirect locations followed from it, as an
// exchange does. Every request head that would go out must hold nothing but its own lines
// (no CR, LF or NUL inside one), and the redirect rules must hold: no return to a visited
// target, no step down from https, no more than the limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "net/redirect.h"
#include "net/request.h"
#include "net/url.h"

namespace {

using namespace quorl;

void check_request(const Target& target, const std::optional<std::string>& user_agent) {
    const auto made = request_head(target, user_agent);
    if (!made || !endpoint_of(target))
        return; // refused before connecting, so nothing is sent
    const std::string& head = *made;
    require(head.ends_with("\r\n\r\n"), "the head ends with an empty line");
    std::vector<std::string_view> lines;
    std::string_view rest(head.data(), head.size() - 2);
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        require(end != std::string_view::npos, "every line ends with CR LF");
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    require(lines.size() == (user_agent ? 3u : 2u), "the head has only its own lines");
    for (std::string_view line : lines)
        require(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos,
                "no CR, LF or NUL inside a request line");
    require(lines[0].starts_with("GET ") && lines[0].ends_with(" HTTP/1.1"),
            "the request line is a GET");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider input(bytes, size);
    std::optional<std::string> user_agent;
    if (input.ConsumeBool())
        user_agent = input.ConsumeRandomLengthString(64);
    Target target = split_url(input.ConsumeRandomLengthString(512));
    check_request(target, user_agent);

    std::vector<Target> visited;
    while (input.remaining_bytes() > 0) {
        const std::string location = input.ConsumeRandomLengthString(512);
        auto next = follow_redirect(target, location, visited);
        if (!next)
            break;
        require(visited.size() <= redirect_limit, "at most the limit of redirects");
        require(std::ranges::find(visited, *next) == visited.end(), "no return to a visited target");
        require(!target.secure || next->secure, "no step down from https");
        target = std::move(*next);
        check_request(target, user_agent);
    }
    return 0;
}
