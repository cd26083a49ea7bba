#include <gtest/gtest.h>

#include "platform/proxy_list.h"

namespace quorl {
namespace {

struct ListCase {
    const char* list;
    bool secure;
    std::optional<ProxyServer> expected;
    std::string problem = "";
};

TEST(ProxyListTest, PicksTheEntryForTheAddresssScheme) {
    const ProxyServer p{"p", 3128, std::nullopt};
    const std::string socks = "a socks proxy, which is not supported";
    const ListCase cases[] = {
        {"p:3128", true, p},
        {"p:3128", false, p},
        {"http://p:3128", true, p},
        {"p", true, ProxyServer{"p", 80, std::nullopt}},
        {"http=h:1;https=p:3128", true, p},
        {"http=p:3128;https=s:1", false, p},
        {"HTTPS=p:3128", true, p},
        {"http=h:1", true, std::nullopt},
        {"socks=s:1080", true, std::nullopt, socks},
        {"socks=s:1080", false, std::nullopt, socks},
        {"socks=s:1080 p:3128", true, p},
        {"https=p:3128; q:1", true, p},
        {"q:1;https=p:3128", true, p},
        {"[::1]:8080", true, ProxyServer{"::1", 8080, std::nullopt}},
        {"p:notaport", true, std::nullopt, "an invalid proxy port"},
        {"", true, std::nullopt},
        // Entries the program can't use are not used, whatever their tag.
        {"https://p:443", true, std::nullopt, "a https proxy, which is not supported"},
        {"https=https://p:443", true, std::nullopt, "a https proxy, which is not supported"},
        {"socks5://s:1080", true, std::nullopt, "a socks5 proxy, which is not supported"},
        {"https=socks5://s:1080;http=p:3128", false, p},
        // User information is read as such, never as an IPv6 address or a host.
        {"user:pass@proxy:8080", true,
         ProxyServer{"proxy", 8080, ProxyCredentials{"user", "pass"}}},
        {"https=http://u:p%40ss@proxy:8080", true,
         ProxyServer{"proxy", 8080, ProxyCredentials{"u", "p@ss"}}},
        {"u:secret@socks5://p:1", true, std::nullopt, "an address that can't be read"},
        {"evil\x1b[2Jhost:8080", true, std::nullopt, "a proxy host with control characters"},
    };
    for (const ListCase& list_case : cases) {
        SCOPED_TRACE(std::string(list_case.list) + (list_case.secure ? " https" : " http"));
        const ParsedProxy listed = proxy_from_list(list_case.list, list_case.secure);
        EXPECT_EQ(listed.server, list_case.expected);
        EXPECT_EQ(listed.problem, list_case.problem);
    }
}

struct LogAddressCase {
    const char* url;
    const char* shown;
};

TEST(ProxyListTest, AScriptAddressIsLoggedWithoutItsSecrets) {
    const LogAddressCase cases[] = {
        {"http://wpad.example/proxy.pac", "http://wpad.example/proxy.pac"},
        {"https://user:pass@pac.example:8443/p.pac", "https://pac.example:8443/p.pac"},
        {"https://pac.example/p.pac?token=s3cret&x=1", "https://pac.example/p.pac"},
        {"http://pac.example/p.pac#token=s3cret", "http://pac.example/p.pac"},
        {"http://user:pa/ss@pac.example/p.pac", "http://pac.example/p.pac"},
        {"http://u:p@ss@pac.example/p.pac?k=v", "http://pac.example/p.pac"},
        {"HTTP://pac.example/p.pac", "http://pac.example/p.pac"},
        {"http://pac.example/a\r\nnet: forged", "http://pac.example/a??net: forged"},
        {"u:secret@x://pac.example/", "(an address that can't be read)"},
        {"file://C:/proxy.pac", "file://C:/proxy.pac"},
    };
    for (const LogAddressCase& log_case : cases)
        EXPECT_EQ(address_for_log(log_case.url), log_case.shown) << log_case.url;
}

struct BypassCase {
    const char* list;
    const char* host;
    std::uint16_t port;
    std::optional<std::string> entry;
};

TEST(ProxyListTest, TheBypassListMatchesAsInternetOptionsDoes) {
    const BypassCase cases[] = {
        {"<local>", "localhost", 443, "<local>"},
        {"<local>", "dl.example.com", 443, std::nullopt},
        {"<LOCAL>", "server", 80, "<LOCAL>"},
        {"*.example.com", "dl.example.com", 443, "*.example.com"},
        {"*.example.com", "example.com", 443, std::nullopt},
        {"a.test;*.EXAMPLE.com", "DL.example.Com", 443, "*.EXAMPLE.com"},
        {"10.*", "10.1.2.3", 443, "10.*"},
        {"10.*", "110.1.2.3", 443, std::nullopt},
        {"localhost", "localhost", 47481, "localhost"},
        {"localhost:8443", "localhost", 443, std::nullopt},
        {"localhost:8443", "localhost", 8443, "localhost:8443"},
        {"https://dl.example.com", "dl.example.com", 443, "https://dl.example.com"},
        {"a, b  c", "c", 1, "c"},
        {"*", "anything.example", 1, "*"},
        {"", "localhost", 1, std::nullopt},
    };
    for (const BypassCase& bypass_case : cases) {
        SCOPED_TRACE(std::string(bypass_case.list) + " / " + bypass_case.host);
        EXPECT_EQ(bypass_list_entry(bypass_case.list, bypass_case.host, bypass_case.port),
                  bypass_case.entry);
    }
}

} // namespace
} // namespace quorl
