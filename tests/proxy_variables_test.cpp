#include <gtest/gtest.h>

#include <map>

#include "platform/base64.h"
#include "platform/proxy_variables.h"

namespace quorl {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

ProxyChoice choice_for(const Variables& variables, std::string_view url) {
    const bool secure = url.starts_with("https://");
    const std::string_view rest = url.substr(url.find("://") + 3);
    const std::string_view host_part = rest.substr(0, rest.find('/'));
    const std::size_t colon = host_part.rfind(':');
    std::string_view host = host_part.substr(0, colon);
    if (host.starts_with('['))
        host = host.substr(1, host.size() - 2);
    const auto port = static_cast<std::uint16_t>(std::stoi(std::string(host_part.substr(colon + 1))));
    const VariableLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
        if (auto found = variables.find(name); found != variables.end())
            return found->second;
        return std::nullopt;
    };
    return proxy_from_variables(lookup, {url, secure, host, port});
}

ProxyChoice through(std::string host, std::uint16_t port, std::string reason,
                    std::optional<ProxyCredentials> credentials = std::nullopt) {
    return {ProxyServer{std::move(host), port, std::move(credentials)}, std::move(reason)};
}

ProxyChoice direct(std::string reason) { return {std::nullopt, std::move(reason)}; }

struct VariablesCase {
    const char* what;
    Variables variables;
    const char* url; // always with its port, as the client names an address
    ProxyChoice expected;
};

TEST(ProxyVariablesTest, ChoosesAsCurlDoes) {
    const VariablesCase cases[] = {
        {"nothing set", {}, "https://h.example:443/", direct("no proxy variable is set")},
        {"https_proxy for a secure address", {{"https_proxy", "http://p:3128"}},
         "https://h:443/x", through("p", 3128, "from https_proxy")},
        {"the lower-case name first",
         {{"https_proxy", "p1:1"}, {"HTTPS_PROXY", "p2:2"}}, "https://h:443/",
         through("p1", 1, "from https_proxy")},
        {"HTTPS_PROXY alone", {{"HTTPS_PROXY", "p2:2"}}, "https://h:443/",
         through("p2", 2, "from HTTPS_PROXY")},
        {"http_proxy is not for a secure address", {{"http_proxy", "p:1"}}, "https://h:443/",
         direct("no proxy variable is set")},
        {"http_proxy for a plain one", {{"http_proxy", "p:1"}}, "http://h:80/",
         through("p", 1, "from http_proxy")},
        {"HTTP_PROXY is never read", {{"HTTP_PROXY", "p:1"}}, "http://h:80/",
         direct("no proxy variable is set")},
        {"all_proxy after the scheme's own", {{"all_proxy", "a:1"}, {"ALL_PROXY", "b:2"}},
         "http://h:80/", through("a", 1, "from all_proxy")},
        {"ALL_PROXY last", {{"ALL_PROXY", "b:2"}}, "https://h:443/",
         through("b", 2, "from ALL_PROXY")},
        {"set but empty names none", {{"https_proxy", ""}, {"all_proxy", "a:1"}},
         "https://h:443/", direct("https_proxy is empty")},
        {"no port: curl's 1080, path and blanks dropped", {{"https_proxy", " http://p/ "}},
         "https://h:443/", through("p", 1080, "from https_proxy")},
        {"credentials, percent-decoded",
         {{"https_proxy", "http://us%65r:p%40ss:w%zz@p:8080"}}, "https://h:443/",
         through("p", 8080, "from https_proxy", ProxyCredentials{"user", "p@ss:w%zz"})},
        {"a user without a password", {{"https_proxy", "u@p:1"}}, "https://h:443/",
         through("p", 1, "from https_proxy", ProxyCredentials{"u", ""})},
        {"IPv6 proxy", {{"https_proxy", "http://[::1]:3128"}}, "https://h:443/",
         through("::1", 3128, "from https_proxy")},
        {"scheme in capitals", {{"https_proxy", "HTTP://p:1"}}, "https://h:443/",
         through("p", 1, "from https_proxy")},
        {"socks is not supported", {{"https_proxy", "socks5://u:secret@p:1080"}},
         "https://h:443/", direct("https_proxy names a socks5 proxy, which is not supported")},
        {"TLS to the proxy is not supported", {{"https_proxy", "https://p:443"}},
         "https://h:443/", direct("https_proxy names a https proxy, which is not supported")},
        {"credentials before the scheme stay out of the log",
         {{"https_proxy", "u:secret@socks5://p:1"}}, "https://h:443/",
         direct("https_proxy names an address that can't be read")},
        {"a password with a / is no host", {{"https_proxy", "http://user:1234/x@proxy:3128"}},
         "https://h:443/", through("proxy", 3128, "from https_proxy", ProxyCredentials{"user", "1234/x"})},
        {"a password with an unescaped @", {{"https_proxy", "u:p@ss@proxy:3128"}},
         "https://h:443/", through("proxy", 3128, "from https_proxy", ProxyCredentials{"u", "p@ss"})},
        {"control characters in the host", {{"https_proxy", "http://evil\nnet: GET x:1"}},
         "https://h:443/", direct("https_proxy names a proxy host with control characters")},
        {"a bad port", {{"https_proxy", "p:99999"}}, "https://h:443/",
         direct("https_proxy names an invalid proxy port")},
        {"no host", {{"https_proxy", "http://:3128"}}, "https://h:443/",
         direct("https_proxy names no proxy host")},
        {"no_proxy *", {{"https_proxy", "p:1"}, {"no_proxy", "*"}}, "https://h:443/",
         direct("no_proxy lists *")},
        {"* among other entries is no wildcard",
         {{"https_proxy", "p:1"}, {"no_proxy", "a.example, *"}}, "https://h:443/",
         through("p", 1, "from https_proxy")},
        {"*.example is no pattern", {{"https_proxy", "p:1"}, {"no_proxy", "*.example"}},
         "https://h.example:443/", through("p", 1, "from https_proxy")},
        {"an IPv4 range", {{"https_proxy", "p:1"}, {"no_proxy", "a.example,10.0.0.0/8"}},
         "https://10.20.30.40:443/", direct("no_proxy lists 10.0.0.0/8")},
        {"outside the IPv4 range", {{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}},
         "https://11.0.0.1:443/", through("p", 1, "from https_proxy")},
        {"a range of odd length", {{"https_proxy", "p:1"}, {"no_proxy", "192.168.4.0/23"}},
         "https://192.168.5.9:443/", direct("no_proxy lists 192.168.4.0/23")},
        {"just outside it", {{"https_proxy", "p:1"}, {"no_proxy", "192.168.4.0/23"}},
         "https://192.168.6.1:443/", through("p", 1, "from https_proxy")},
        {"/0 covers every IPv4 address", {{"https_proxy", "p:1"}, {"no_proxy", "0.0.0.0/0"}},
         "https://203.0.113.7:443/", direct("no_proxy lists 0.0.0.0/0")},
        {"a length beyond 32 matches nothing", {{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.1/33"}},
         "https://10.0.0.1:443/", through("p", 1, "from https_proxy")},
        {"a range is for addresses, not names", {{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}},
         "https://10.example:443/", through("p", 1, "from https_proxy")},
        {"an IPv6 range", {{"https_proxy", "p:1"}, {"no_proxy", "fe80::/10"}},
         "https://[fe80::1:2]:443/", direct("no_proxy lists fe80::/10")},
        {"outside the IPv6 range", {{"https_proxy", "p:1"}, {"no_proxy", "fe80::/10"}},
         "https://[fec0::1]:443/", through("p", 1, "from https_proxy")},
        {"an IPv6 address whole", {{"https_proxy", "p:1"}, {"no_proxy", "::1"}},
         "https://[0:0::1]:443/", direct("no_proxy lists ::1")},
        {"IPv4 ranges don't cover IPv6", {{"https_proxy", "p:1"}, {"no_proxy", "0.0.0.0/0"}},
         "https://[::1]:443/", through("p", 1, "from https_proxy")},
        {"no_proxy lists the host", {{"https_proxy", "p:1"}, {"no_proxy", "a.example, localhost"}},
         "https://LocalHost:443/", direct("no_proxy lists localhost")},
        {"a name covers the names below it",
         {{"https_proxy", "p:1"}, {"no_proxy", "example.com"}}, "https://dl.example.com:443/",
         direct("no_proxy lists example.com")},
        {"a leading dot alike", {{"https_proxy", "p:1"}, {"no_proxy", ".example.com"}},
         "https://example.com:443/", direct("no_proxy lists .example.com")},
        {"only whole labels", {{"https_proxy", "p:1"}, {"no_proxy", "ample.com"}},
         "https://example.com:443/", through("p", 1, "from https_proxy")},
        {"blanks separate too", {{"https_proxy", "p:1"}, {"no_proxy", "a b.example"}},
         "https://b.example:443/", direct("no_proxy lists b.example")},
        {"with a port, that port only",
         {{"https_proxy", "p:1"}, {"no_proxy", "h:8443"}}, "https://h:443/",
         through("p", 1, "from https_proxy")},
        {"with the port", {{"https_proxy", "p:1"}, {"no_proxy", "h:8443"}}, "https://h:8443/",
         direct("no_proxy lists h:8443")},
        {"an IP address whole", {{"https_proxy", "p:1"}, {"no_proxy", "127.0.0.1"}},
         "https://127.0.0.1:443/", direct("no_proxy lists 127.0.0.1")},
        {"no suffix of an IP address", {{"https_proxy", "p:1"}, {"no_proxy", "0.0.1"}},
         "https://127.0.0.1:443/", through("p", 1, "from https_proxy")},
        {"NO_PROXY when no_proxy is unset", {{"https_proxy", "p:1"}, {"NO_PROXY", "h"}},
         "https://h:443/", direct("NO_PROXY lists h")},
        {"no_proxy before NO_PROXY", {{"https_proxy", "p:1"}, {"no_proxy", "x"}, {"NO_PROXY", "h"}},
         "https://h:443/", through("p", 1, "from https_proxy")},
    };
    for (const VariablesCase& variables_case : cases) {
        SCOPED_TRACE(variables_case.what);
        const ProxyChoice choice = choice_for(variables_case.variables, variables_case.url);
        EXPECT_EQ(choice.reason, variables_case.expected.reason);
        EXPECT_EQ(choice.proxy, variables_case.expected.proxy);
    }
}

TEST(ProxyVariablesTest, BasicCredentialsEncodeAsBase64) {
    EXPECT_EQ(encode_base64(""), "");
    EXPECT_EQ(encode_base64("f"), "Zg==");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("foo"), "Zm9v");
    EXPECT_EQ(encode_base64("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(encode_base64("\xff\xfe"), "//4=");
}

} // namespace
} // namespace quorl
