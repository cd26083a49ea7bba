#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "net/proxy_tunnel.h"
#include "net/request.h"
#include "result_matchers.h"
#include "scripted_stream.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::Succeeded;

TEST(ProxyTunnelTest, AsksForTheTunnelWithHostAndOnlyGivenCredentials) {
    EXPECT_EQ(connect_request("localhost:443", std::nullopt),
              "CONNECT localhost:443 HTTP/1.1\r\nHost: localhost:443\r\n\r\n");
    const ProxyServer proxy{"p", 3128, ProxyCredentials{"Aladdin", "open sesame"}};
    EXPECT_EQ(connect_request("h:8443", proxy_authorization(proxy)),
              "CONNECT h:8443 HTTP/1.1\r\nHost: h:8443\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
    EXPECT_THAT(connect_request("h:443\r\nX-Injected: 1", std::nullopt),
                FailedWith("Tunnel request holds a line break or NUL"));
}

TEST(ProxyTunnelTest, APlainRequestToAProxyNamesTheWholeAddress) {
    EXPECT_EQ(request_head(split_url("http://h/x?y"), "A/1", std::nullopt, ProxyForm{}),
              "GET http://h:80/x?y HTTP/1.1\r\nHost: h:80\r\nUser-Agent: A/1\r\n\r\n");
    EXPECT_EQ(request_head(split_url("http://h:8080/x"), std::nullopt, ResumeFrom{5, "\"e\""},
                           ProxyForm{"Basic dTpw"}),
              "GET http://h:8080/x HTTP/1.1\r\nHost: h:8080\r\nRange: bytes=5-\r\n"
              "If-Range: \"e\"\r\nProxy-Authorization: Basic dTpw\r\n\r\n");
}

TEST(ProxyTunnelTest, NamesAProxyByHostAndPortOnly) {
    EXPECT_EQ(proxy_name({"proxy.example", 3128, ProxyCredentials{"u", "secret"}}),
              "proxy.example:3128");
    EXPECT_EQ(proxy_name({"::1", 8080, std::nullopt}), "[::1]:8080");
}

struct AnswerCase {
    const char* what;
    std::string answer;
    const char* failure; // nullptr: the tunnel is open
};

// Read whole, a byte at a time and in small pieces from a connection that stays open, as a
// tunnel does: the answer must be taken without waiting for more.
TEST(ProxyTunnelTest, OpensTheTunnelOnlyOnASuccessfulAnswer) {
    const AnswerCase cases[] = {
        {"established", "HTTP/1.1 200 Connection established\r\n\r\n", nullptr},
        {"HTTP/1.0 with headers", "HTTP/1.0 200 OK\r\nVia: 1.1 squid\nX-A: b\r\n\r\n", nullptr},
        {"refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\n",
         "Proxy p:3128 answered HTTP/1.1 403 Forbidden"},
        {"authentication asked for",
         "HTTP/1.1 407 Proxy Authentication Required\r\n"
         "Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n"
         "Proxy-Authenticate: Basic realm=\"Squid, the proxy\"\r\n\r\n",
         "Proxy p:3128 answered HTTP/1.1 407 Proxy Authentication Required; it asks for "
         "authentication by Negotiate, NTLM, Basic"},
        {"several challenges in one field",
         "HTTP/1.1 407 Auth\r\nProxy-Authenticate: Digest realm=\"a\", nonce=\"b,c\", "
         "Basic realm=\"x\"\r\n\r\n",
         "Proxy p:3128 answered HTTP/1.1 407 Auth; it asks for authentication by Digest, Basic"},
        {"a redirect is no tunnel", "HTTP/1.1 302 Found\r\nLocation: /\r\n\r\n",
         "Proxy p:3128 answered HTTP/1.1 302 Found"},
        {"no status number", "HTTP/1.1 OK\r\n\r\n", "Proxy p:3128 answered HTTP/1.1 OK"},
    };
    for (const AnswerCase& answer_case : cases) {
        for (std::size_t piece : {std::numeric_limits<std::size_t>::max(), std::size_t{1},
                                  std::size_t{7}}) {
            SCOPED_TRACE(std::string(answer_case.what) + ", pieces of " + std::to_string(piece));
            ScriptedStream stream(answer_case.answer, piece, true);
            StreamReader reader(stream);
            if (answer_case.failure)
                EXPECT_THAT(read_connect_answer(reader, "p:3128"),
                            FailedWith(answer_case.failure));
            else
                EXPECT_THAT(read_connect_answer(reader, "p:3128"), Succeeded());
        }
    }
}

TEST(ProxyTunnelTest, FailsWhenTheAnswerEndsEarlyOrBytesFollowIt) {
    {
        ScriptedStream stream("", 1, false);
        StreamReader reader(stream);
        EXPECT_THAT(read_connect_answer(reader, "p:1"),
                    FailedWith("Connection closed before the response arrived"));
    }
    {
        ScriptedStream stream("HTTP/1.1 200 OK\r\nVia: x", 1, false);
        StreamReader reader(stream);
        EXPECT_THAT(read_connect_answer(reader, "p:1"),
                    FailedWith("Connection closed inside the response head"));
    }
    {
        ScriptedStream stream("HTTP/1.1 200 OK\r\n\r\n\x16\x03\x03", 64, true);
        StreamReader reader(stream);
        EXPECT_THAT(read_connect_answer(reader, "p:1"),
                    FailedWith("Proxy p:1 sent more than its answer to CONNECT"));
    }
}

} // namespace
} // namespace quorl
