#pragma once

// Addresses on the local test server (tests/support/test_server.py), which
// tests/support/with-test-servers starts for the Live* suites.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace quorl::testing {

inline std::string server_port(const char* variable) {
    const std::optional<std::string> port = environment_variable(variable);
    if (!port)
        ADD_FAILURE() << variable << " is not set; run the Live tests through with-test-servers";
    return port.value_or("0");
}

inline std::string http_url(const std::string& path) {
    return "http://127.0.0.1:" + server_port("QUORL_TEST_HTTP_PORT") + path;
}

inline std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A path whose answer is exactly these bytes, after which the server closes. Anything
// appended to the path is ignored, so it also answers every path below it.
inline std::string raw_answer(std::string_view response) { return "/raw/" + hex(response); }

inline std::string ok_response(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

} // namespace quorl::testing
