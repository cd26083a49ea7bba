// The proxy settings a player's system holds (curl's variables, Internet Options' lists) and
// the schemes a proxy's refusal asks for. Whatever is chosen must be a usable proxy, what the
// log is told must not hold the credentials written in a proxy's address, and every scheme
// named must be a word of the proxy's header.
//
// Input: lines of text: the proxy variable's value, no_proxy's, the host asked for, an
// Internet Options proxy list, its bypass list, a Proxy-Authenticate value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "net/proxy_tunnel.h"
#include "platform/proxy_list.h"
#include "platform/proxy_variables.h"

namespace {

using namespace quorl;

std::vector<std::string> lines_of(std::string_view text, std::size_t count) {
    std::vector<std::string> lines(count);
    for (std::size_t i = 0; i < count && !text.empty(); ++i) {
        const std::size_t end = text.find('\n');
        lines[i] = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// The refusals' own wording: input that merely spells a run of it is no credential that leaked.
bool among_refusal_words(std::string_view text) {
    constexpr std::string_view refusals[] = {
        "an address that can't be read", "proxy, which is not supported",
        "a proxy host with control characters", "no proxy host", "an invalid proxy port",
        "no proxy variable is set"};
    return std::ranges::any_of(refusals, [&](std::string_view refusal) {
        return refusal.find(text) != std::string_view::npos;
    });
}

bool usable(const std::optional<ProxyServer>& proxy) {
    return !proxy || (!proxy->host.empty() && proxy->port != 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(bytes), size), 6);
    const std::string& proxy_value = lines[0];
    const std::string& no_proxy = lines[1];
    const std::string& host = lines[2];
    const VariableLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "https_proxy")
            return proxy_value;
        if (name == "no_proxy")
            return no_proxy;
        return std::nullopt;
    };
    const ProxyChoice choice = proxy_from_variables(lookup, {"https://x/", true, host, 443});
    require(usable(choice.proxy), "a chosen proxy has a host and a port");
    require(!choice.proxy || std::ranges::none_of(choice.proxy->host,
                                                  [](char c) {
                                                      return static_cast<unsigned char>(c) < 0x20 ||
                                                             c == 0x7f;
                                                  }),
            "a chosen proxy's host, which the log shows, holds no control character");
    // What precedes the last "@" may be credentials; a long run of it must not be logged
    // (unless the bypass list, which the log may quote, holds it too).
    const std::size_t at = proxy_value.rfind('@');
    if (at != std::string::npos && at >= 8) {
        const std::string user_info = proxy_value.substr(0, at);
        // The reason past the variable's name, which it begins or ends with.
        std::string_view told = choice.reason;
        for (const std::string_view name : {"from https_proxy", "https_proxy "})
            if (told.starts_with(name))
                told.remove_prefix(name.size());
        require(told.find(user_info) == std::string_view::npos ||
                    no_proxy.find(user_info) != std::string::npos ||
                    among_refusal_words(user_info),
                "the reason holds no credentials");
    }

    for (const bool secure : {true, false})
        require(usable(proxy_from_list(lines[3], secure).server),
                "a listed proxy has a host and a port");
    if (const auto entry = bypass_list_entry(lines[4], host, 443))
        require(!entry->empty() && lines[4].find(*entry) != std::string::npos,
                "a bypass entry is one of the list's");

    ResponseHead head;
    head.headers.push_back({"proxy-authenticate", lines[5]});
    for (const std::string& scheme : proxy_authentication_schemes(head))
        require(!scheme.empty() && scheme.find_first_of("=, \t") == std::string::npos &&
                    lines[5].find(scheme) != std::string::npos,
                "a scheme is one word of the header");
    return 0;
}
