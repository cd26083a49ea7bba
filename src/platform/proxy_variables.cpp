/*
 * Chooses a proxy from environment variables and words the reason for the choice. The first
 * variable set for the kind of address decides; its value is checked for being blank, then the
 * bypass list is consulted, and only then is the value parsed. Each outcome but a parsed server
 * means a direct connection, with the reason naming the variable that led to it where one was set.
 * Variables are read through the caller's lookup, and nothing is kept between calls.
 */
#include "platform/proxy_variables.h"

#include <array>
#include <charconv>
#include <span>

#include "base/ascii_case.h"
#include "platform/host_and_port.h"
#include "platform/ip_address.h"
#include "platform/proxy_address.h"

namespace quorl {
namespace {

constexpr std::string_view blanks = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool host_matches(std::string_view host, std::string_view entry) {
    // One dot comes off the front of the entry and one off the end of each name, so `.example.com`
    // and `example.com.` both act as `example.com`. An entry of "." ends up empty and matches
    // nothing.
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
    return name == wanted || (name.size() > wanted.size() && name.ends_with(wanted) &&
                              name[name.size() - wanted.size() - 1] == '.');
}

// An address written as an IP address matches an entry that is one, or a range of them
// (`10.0.0.0/8`, `fe80::/10`); the whole address without a length.
bool address_matches(const IpAddress& address, std::string_view entry) {
    const std::size_t slash = entry.find('/');
    const std::optional<IpAddress> network = parse_ip_address(entry.substr(0, slash));
    if (!network)
        return false;
    // Without a "/" the whole address must agree: 4 bytes give 32 bits.
    unsigned bits = static_cast<unsigned>(network->size * 8);
    if (slash != std::string_view::npos) {
        const std::string_view length = entry.substr(slash + 1);
        auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bits);
        if (length.empty() || error != std::errc() || end != length.data() + length.size())
            return false;
    }
    return in_network(address, *network, bits);
}

// The entry of the list that sends `address` direct, if any: `*` only as the whole list.
std::optional<std::string> bypass_entry(std::string_view list, const ProxiedAddress& address) {
    if (list == "*")
        return std::string(list);
    std::string_view host = address.host;
    // Brackets around an IPv6 host come off first, so that parse_ip_address gets the bare address.
    if (host.starts_with('[') && host.ends_with(']'))
        host = host.substr(1, host.size() - 2);
    const std::optional<IpAddress> ip = parse_ip_address(host);
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of(", \t\r\n");
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::optional<HostAndPort> split = split_host_and_port(entry);
        // An entry whose port can't be read is skipped as well, since an empty result differs from
        // every port.
        if (entry.empty() || !split || (split->port && port_number(*split->port) != address.port))
            continue;
        // A host that is an IP address is compared by its bits only, so the rule for names below a
        // name never applies to it.
        if (ip ? address_matches(*ip, split->host) : host_matches(host, split->host))
            return std::string(entry);
    }
    return std::nullopt;
}

// The first of `names` that is set, with its value.
std::optional<std::pair<std::string_view, std::string>>
first_set(const VariableLookup& lookup, std::span<const std::string_view> names) {
    // A variable set to nothing still counts as set and ends the search: an empty `https_proxy`
    // hides `all_proxy`, and an empty `no_proxy` hides `NO_PROXY`.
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
    // `name` views one of the static arrays and `value` lives in `named`, so views of either hold
    // until the return.
    const auto& [name, value] = *named;
    if (trimmed(value).empty())
        return {std::nullopt, std::string(name) + " is empty"};
    // Coming before the parse, a bypass entry decides even when the proxy's own address is
    // unusable.
    if (const auto bypass = first_set(lookup, bypass_names))
        if (const std::optional<std::string> entry = bypass_entry(bypass->second, address))
            return {std::nullopt, std::string(bypass->first) + " lists " + *entry};
    constexpr std::uint16_t curl_default_port = 1080;
    ParsedProxy parsed = parse_proxy_address(trimmed(value), curl_default_port);
    // The problem completes the sentence, as in "http_proxy names no proxy host". No further
    // variable is tried.
    if (!parsed.server)
        return {std::nullopt, std::string(name) + " names " + parsed.problem};
    return {std::move(parsed.server), "from " + std::string(name)};
}

} // namespace quorl
