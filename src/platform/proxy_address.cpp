/*
 * Reads a proxy setting's address into host, port and credentials, and makes addresses fit for the
 * log. Both public functions shrink one view, `rest`, from the left, first past the scheme and
 * then past the user information, so each step relies on the ones before it. Parsing stops at the
 * first part it can't accept and returns a problem text in place of a server.
 */
#include "platform/proxy_address.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/hex_digit.h"
#include "platform/host_and_port.h"

namespace quorl {
namespace {

// A "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decoded(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%" among the last two characters is copied
        // as it is. `%40` gives 4 * 16 + 0 = 64, an "@".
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

// Upper-case letters fail here, so callers pass text that ascii_lowered has been over.
bool is_scheme_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where char is signed, a byte such as 0xC3 is negative and would count as below 0x20 without the
// cast.
bool is_control_character(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

} // namespace

ParsedProxy parse_proxy_address(std::string_view text, std::uint16_t default_port) {
    std::string_view rest = text;
    if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        const std::string scheme = ascii_lowered(rest.substr(0, scheme_end));
        // Only a scheme's own letters go to the log, never what is written before it.
        if (scheme.empty() || !std::ranges::all_of(scheme, is_scheme_character))
            return {std::nullopt, "an address that can't be read"};
        if (scheme != "http")
            return {std::nullopt, "a " + scheme + " proxy, which is not supported"};
        rest.remove_prefix(scheme_end + 3);
    }
    std::optional<ProxyCredentials> credentials;
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view user_info = rest.substr(0, at);
        // The first colon divides user from password, and decoding waits until after the split:
        // `a%3Ab:c:d` gives the user `a:b` and the password `c:d`. Without a colon it is all user,
        // with an empty password.
        const std::size_t colon = user_info.find(':');
        credentials = ProxyCredentials{
            percent_decoded(user_info.substr(0, colon)),
            colon == std::string_view::npos ? "" : percent_decoded(user_info.substr(colon + 1))};
        rest.remove_prefix(at + 1);
    }
    // Cut only once the user information is off, since a "/" in a password would otherwise end the
    // text before the host.
    rest = rest.substr(0, rest.find('/'));
    if (std::ranges::any_of(rest, is_control_character))
        return {std::nullopt, "a proxy host with control characters"};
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

std::string address_for_log(std::string_view url) {
    std::string_view rest = url.substr(0, url.find_first_of("?#"));
    std::string shown;
    if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        const std::string scheme = ascii_lowered(rest.substr(0, scheme_end));
        if (scheme.empty() || !std::ranges::all_of(scheme, is_scheme_character))
            return "(an address that can't be read)";
        shown = scheme + "://";
        rest.remove_prefix(scheme_end + 3);
    }
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    // A line break in the address would otherwise start a new line in the log.
    for (const char c : rest)
        shown += is_control_character(c) ? '?' : c;
    return shown;
}

} // namespace quorl
