/*
 * Splits proxy-style address text into host and port, and separately turns port text into a
 * number. The splitter only cuts: its results are views into the caller's text, which must outlive
 * them, and an empty port after a colon comes back as an empty text that port_number() then
 * refuses.
 */
#include "platform/host_and_port.h"

#include <charconv>

namespace quorl {

std::optional<HostAndPort> split_host_and_port(std::string_view text) {
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // For "[::1]:8080" the bracket closes at 4, so the host is the 3 characters "::1" and the
        // rest is ":8080".
        HostAndPort split{text.substr(1, close - 1), std::nullopt};
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':'))
                return std::nullopt;
            split.port = rest.substr(1);
        }
        return split;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
        return HostAndPort{text, std::nullopt};
    return HostAndPort{text.substr(0, colon), text.substr(colon + 1)};
}

std::optional<std::uint16_t> port_number(std::string_view text) {
    std::uint16_t port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars reports 65536 and above as out of range for 16 bits, and stops early at a stray
    // character, which the comparison of `end` catches.
    if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc() ||
        end != text.data() + text.size() || port == 0)
        return std::nullopt;
    return port;
}

} // namespace quorl
