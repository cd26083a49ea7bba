/*
 * Picks a proxy from a proxy list and finds the bypass entry that covers a host. Both searches
 * walk their list through for_each_entry, whose visitor decides whether the walk goes on: the
 * proxy search reads to the end before it chooses, while the bypass search stops at its first
 * match. Entries are views into the caller's list; the chosen proxy entry goes on to
 * parse_proxy_address, and a matching bypass entry is copied out.
 */
#include "platform/proxy_list.h"

#include "base/ascii_case.h"
#include "platform/host_and_port.h"

namespace quorl {
namespace {

// Calls `visit` with each non-empty entry of `list` until it returns true.
template <typename Visit>
void for_each_entry(std::string_view list, std::string_view separators, Visit visit) {
    while (!list.empty()) {
        const std::size_t end = list.find_first_of(separators);
        const std::string_view entry = list.substr(0, end);
        // Moves past the entry before visiting it, so that the loop ends even when a separator is
        // the last character.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (!entry.empty() && visit(entry))
            return;
    }
}

std::string_view without_scheme(std::string_view entry) {
    const std::size_t scheme_end = entry.find("://");
    return scheme_end == std::string_view::npos ? entry : entry.substr(scheme_end + 3);
}

// `*` stands for any run of characters; case is ignored.
bool glob_matches(std::string_view pattern, std::string_view text) {
    // `star` is the last `*` met and `resume` the place in the text where its run ends for now. On
    // a mismatch that run grows by one character and the rest of the pattern is tried again: `*ab`
    // on `aab` fails at the second "a", then matches with the run "a".
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // With the text used up, the pattern may have only `*` left, each standing for an empty run.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

ParsedProxy proxy_from_list(std::string_view list, bool secure) {
    constexpr std::uint16_t winhttp_default_port = 80;
    const std::string_view wanted = secure ? "https" : "http";
    std::optional<std::string_view> tagged;
    std::optional<std::string_view> untagged;
    bool socks_named = false;
    // The visitor returns false throughout, because a tagged entry late in the list still outranks
    // an untagged one before it. Among entries of the same kind the first wins.
    for_each_entry(list, "; \t\r\n", [&](std::string_view entry) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (!untagged)
                untagged = entry;
            return false;
        }
        const std::string tag = ascii_lowered(entry.substr(0, equals));
        if (tag == wanted && !tagged)
            tagged = entry.substr(equals + 1);
        socks_named = socks_named || tag == "socks";
        return false;
    });
    if (const std::optional<std::string_view> entry = tagged ? tagged : untagged)
        return parse_proxy_address(*entry, winhttp_default_port);
    // Reached only when no entry fits, so a `socks=` entry beside a usable one does no harm.
    if (socks_named)
        return {std::nullopt, "a socks proxy, which is not supported"};
    return {};
}

std::optional<std::string> bypass_list_entry(std::string_view list, std::string_view host,
                                             std::uint16_t port) {
    std::optional<std::string> found;
    for_each_entry(list, ";, \t\r\n", [&](std::string_view entry) {
        bool matches = false;
        if (ascii_lowered(entry) == "<local>") {
            // The colon test keeps out IPv6 addresses such as `::1`, which have no dot either.
            matches = host.find('.') == std::string_view::npos &&
                      host.find(':') == std::string_view::npos;
        } else {
            const std::optional<HostAndPort> split = split_host_and_port(without_scheme(entry));
            // A port that port_number can't read compares unequal to every port, so its entry
            // matches nothing.
            matches = split && (!split->port || port_number(*split->port) == port) &&
                      glob_matches(split->host, host);
        }
        if (matches)
            found = std::string(entry);
        return matches;
    });
    return found;
}

} // namespace quorl
