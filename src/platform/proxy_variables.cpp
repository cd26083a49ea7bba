#include "platform/proxy_variables.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/ascii_case.h"
#include "base/hex_digit.h"
#include "platform/host_and_port.h"

namespace quorl {
namespace {

constexpr std::string_view blanks = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decoded(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::optional<unsigned> high =
            i + 2 < text.size() ? hex_digit_value(text[i + 1]) : std::nullopt;
        const std::optional<unsigned> low =
            i + 2 < text.size() ? hex_digit_value(text[i + 2]) : std::nullopt;
        if (text[i] == '%' && high && low) {
            result += static_cast<char>(*high * 16 + *low);
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The proxy a variable's value names, or else why it names none.
struct ParsedProxy {
    std::optional<ProxyServer> server;
    std::string problem;
};

ParsedProxy parse_proxy(std::string_view value) {
    constexpr std::uint16_t default_port = 1080;
    std::string_view rest = trimmed(value);
    if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        const std::string scheme = ascii_lowered(rest.substr(0, scheme_end));
        // Only a scheme's own letters go to the log, never what is written before it.
        if (!std::ranges::all_of(scheme, [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                       c == '-' || c == '.';
            }))
            return {std::nullopt, "an address that can't be read"};
        if (scheme != "http")
            return {std::nullopt, "a " + scheme + " proxy, which is not supported"};
        rest.remove_prefix(scheme_end + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    std::optional<ProxyCredentials> credentials;
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view user_info = rest.substr(0, at);
        const std::size_t colon = user_info.find(':');
        credentials = ProxyCredentials{
            percent_decoded(user_info.substr(0, colon)),
            colon == std::string_view::npos ? "" : percent_decoded(user_info.substr(colon + 1))};
        rest.remove_prefix(at + 1);
    }
    const std::optional<HostAndPort> split = split_host_and_port(rest);
    if (!split || split->host.empty())
        return {std::nullopt, "no proxy host"};
    std::uint16_t port = default_port;
    if (split->port) {
        const std::optional<std::uint16_t> number = port_number(*split->port);
        if (!number)
            return {std::nullopt, "an invalid proxy port"};
        port = *number;
    }
    return {ProxyServer{std::string(split->host), port, std::move(credentials)}, ""};
}

bool is_ip_address(std::string_view host) {
    return host.find(':') != std::string_view::npos ||
           std::ranges::all_of(host, [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

bool host_matches(std::string_view host, std::string_view entry) {
    if (entry.starts_with('.'))
        entry.remove_prefix(1);
    if (host.ends_with('.'))
        host.remove_suffix(1);
    if (entry.ends_with('.'))
        entry.remove_suffix(1);
    if (entry.empty())
        return false;
    const std::string wanted = ascii_lowered(entry);
    const std::string name = ascii_lowered(host);
    if (name == wanted)
        return true;
    // An IP address is matched whole; a name also by any name above it.
    return !is_ip_address(name) && name.size() > wanted.size() && name.ends_with(wanted) &&
           name[name.size() - wanted.size() - 1] == '.';
}

// The entry of the list that sends `address` direct, if any.
std::optional<std::string> bypass_entry(std::string_view list, const ProxiedAddress& address) {
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of(", \t\r\n");
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (entry.empty())
            continue;
        if (entry == "*")
            return std::string(entry);
        const std::optional<HostAndPort> split = split_host_and_port(entry);
        if (!split)
            continue;
        if (split->port && port_number(*split->port) != address.port)
            continue;
        if (host_matches(address.host, split->host))
            return std::string(entry);
    }
    return std::nullopt;
}

// The first of `names` that is set, with its value.
std::optional<std::pair<std::string_view, std::string>>
first_set(const VariableLookup& lookup, std::span<const std::string_view> names) {
    for (std::string_view name : names)
        if (std::optional<std::string> value = lookup(name))
            return std::pair{name, std::move(*value)};
    return std::nullopt;
}

} // namespace

ProxyChoice proxy_from_variables(const VariableLookup& lookup, const ProxiedAddress& address) {
    static constexpr std::array<std::string_view, 4> secure_names = {"https_proxy", "HTTPS_PROXY",
                                                                     "all_proxy", "ALL_PROXY"};
    // curl leaves HTTP_PROXY alone: in a CGI program it is whatever a client sent as "Proxy:".
    static constexpr std::array<std::string_view, 3> plain_names = {"http_proxy", "all_proxy",
                                                                    "ALL_PROXY"};
    static constexpr std::array<std::string_view, 2> bypass_names = {"no_proxy", "NO_PROXY"};
    const auto named =
        address.secure ? first_set(lookup, secure_names) : first_set(lookup, plain_names);
    if (!named)
        return {std::nullopt, "no proxy variable is set"};
    const auto& [name, value] = *named;
    if (trimmed(value).empty())
        return {std::nullopt, std::string(name) + " is empty"};
    if (const auto bypass = first_set(lookup, bypass_names))
        if (const std::optional<std::string> entry = bypass_entry(bypass->second, address))
            return {std::nullopt, std::string(bypass->first) + " lists " + *entry};
    ParsedProxy parsed = parse_proxy(value);
    if (!parsed.server)
        return {std::nullopt, std::string(name) + " names " + parsed.problem};
    return {std::move(parsed.server), "from " + std::string(name)};
}

} // namespace quorl
