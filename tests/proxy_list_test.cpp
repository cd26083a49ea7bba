#include <gtest/gtest.h>

#include "platform/proxy_list.h"

namespace quorl {
namespace {

struct ListCase {
    const char* list;
    bool secure;
    std::optional<ProxyServer> expected;
};

TEST(ProxyListTest, PicksTheEntryForTheAddresssScheme) {
    const ProxyServer p{"p", 3128, std::nullopt};
    const ListCase cases[] = {
        {"p:3128", true, p},
        {"p:3128", false, p},
        {"http://p:3128", true, p},
        {"p", true, ProxyServer{"p", 80, std::nullopt}},
        {"http=h:1;https=p:3128", true, p},
        {"http=p:3128;https=s:1", false, p},
        {"HTTPS=p:3128", true, p},
        {"http=h:1", true, std::nullopt},
        {"socks=s:1080", true, std::nullopt},
        {"socks=s:1080 p:3128", true, p},
        {"https=p:3128; q:1", true, p},
        {"q:1;https=p:3128", true, p},
        {"[::1]:8080", true, ProxyServer{"::1", 8080, std::nullopt}},
        {"p:notaport", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const ListCase& list_case : cases) {
        SCOPED_TRACE(std::string(list_case.list) + (list_case.secure ? " https" : " http"));
        EXPECT_EQ(proxy_from_list(list_case.list, list_case.secure), list_case.expected);
    }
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
