/*
 * Builds the CONNECT request for a proxy tunnel and judges the proxy's answer. connect_request
 * adds the Proxy-Authorization line only when it is given a value, in the form proxy_authorization
 * makes. read_connect_answer reads the answer's head and turns any status outside 2xx into the
 * error from proxy_refusal, which draws on proxy_authentication_schemes for a 407.
 */
#include "net/proxy_tunnel.h"

#include <algorithm>

#include "net/header_text.h"
#include "platform/base64.h"

namespace quorl {
namespace {

// A token as HTTP defines it; a parameter (`name=value`) is none.
bool is_scheme_name(std::string_view word) {
    constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return !word.empty() && std::ranges::all_of(word, [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               marks.find(c) != std::string_view::npos;
    });
}

} // namespace

std::string proxy_name(const ProxyServer& proxy) {
    // A colon in the host marks an IPv6 address, whose brackets keep the port apart: "::1" with
    // port 8080 becomes "[::1]:8080".
    const bool v6 = proxy.host.find(':') != std::string::npos;
    return (v6 ? "[" + proxy.host + "]" : proxy.host) + ":" + std::to_string(proxy.port);
}

std::optional<std::string> proxy_authorization(const ProxyServer& proxy) {
    if (!proxy.credentials)
        return std::nullopt;
    // User and password are joined by a colon before encoding: "a" and "b" give "Basic YTpi".
    return "Basic " + encode_base64(proxy.credentials->user + ":" + proxy.credentials->password);
}

Result<std::string> connect_request(std::string_view host_part,
                                    const std::optional<std::string>& authorization) {
    // The check runs before any text is joined, and its message repeats neither part, which keeps
    // credentials out of the error.
    if (breaks_a_line(host_part) || (authorization && breaks_a_line(*authorization)))
        return fail_with("Tunnel request holds a line break or NUL");
    std::string request = "CONNECT " + std::string(host_part) + " HTTP/1.1\r\n";
    request += "Host: " + std::string(host_part) + "\r\n";
    if (authorization)
        request += "Proxy-Authorization: " + *authorization + "\r\n";
    return request + "\r\n";
}

std::vector<std::string> proxy_authentication_schemes(const ResponseHead& head) {
    std::vector<std::string> schemes;
    for (const HeaderField& field : head.headers) {
        // An exact comparison is enough because split_header_line has lower-cased the names.
        if (field.name != "proxy-authenticate")
            continue;
        // One field may hold several challenges, each a scheme and then its parameters
        // (`name=value`, the value perhaps quoted with commas inside), all between commas.
        bool quoted = false;
        std::size_t piece_start = 0;
        const std::string_view value = field.value;
        // Runs one step past the end so that the last piece is closed without a comma after it;
        // both tests check i before reading value[i].
        for (std::size_t i = 0; i <= value.size(); ++i) {
            if (i < value.size() && value[i] == '"')
                quoted = !quoted;
            if (i < value.size() && (quoted || value[i] != ','))
                continue;
            const std::string_view piece = trim_blanks(value.substr(piece_start, i - piece_start));
            // The value `Basic realm="a, b", Digest nonce=x, qop=auth` splits into three pieces.
            // Their first words are Basic, Digest and `qop=auth`; the last holds "=", so it is a
            // parameter and is skipped.
            const std::string_view word = piece.substr(0, piece.find_first_of(" \t"));
            if (is_scheme_name(word))
                schemes.emplace_back(word);
            piece_start = i + 1;
        }
    }
    return schemes;
}

Error proxy_refusal(std::string_view name, const ResponseHead& head) {
    std::string text = "Proxy " + std::string(name) + " answered " + head.status_line;
    if (head.status == 407) {
        const std::vector<std::string> schemes = proxy_authentication_schemes(head);
        text += "; it asks for authentication";
        // Two schemes read " by Basic, Digest"; with none the text ends at "authentication".
        for (std::size_t i = 0; i < schemes.size(); ++i)
            text += (i == 0 ? " by " : ", ") + schemes[i];
    }
    return wrap_error(std::move(text));
}

Result<void> read_connect_answer(StreamReader& reader, std::string_view name) {
    // The head has to be read to its empty line first: only then does the buffered count below
    // mean bytes that came after it.
    const ResponseHead head = TRY(read_response_head(reader));
    if (head.status < 200 || head.status > 299)
        return std::unexpected(proxy_refusal(name, head));
    // The server speaks first in no TLS version: whatever came now is not the server's.
    if (reader.buffered() != 0)
        return fail_with("Proxy " + std::string(name) + " sent more than its answer to CONNECT");
    return {};
}

} // namespace quorl
