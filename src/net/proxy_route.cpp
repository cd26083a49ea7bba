/*
 * Chooses between a proxy and a direct connection from one process-wide record: the on switch and
 * the proxies already given up. route_for consults it, pass_over_proxy adds to it, and
 * use_system_proxy replaces it whole, which empties the list.
 */
#include "net/proxy_route.h"

#include <algorithm>
#include <vector>

#include "net/proxy_tunnel.h"

namespace quorl {
namespace {

struct ProxyUse {
    bool on = false;
    std::vector<ProxyServer> passed_over;
};

ProxyUse& proxy_use() {
    static ProxyUse use;
    return use;
}

} // namespace

void use_system_proxy(bool on) { proxy_use() = ProxyUse{on, {}}; }

std::optional<ProxyChoice> route_for(const Target& target, const Endpoint& endpoint) {
    if (!proxy_use().on)
        return std::nullopt;
    const std::string url = url_of(target);
    ProxyChoice choice = system_proxy_for({url, target.secure, endpoint.host, endpoint.port});
    // A choice without a proxy but with a reason means direct; the empty optional above means
    // proxies are off.
    if (choice.proxy && std::ranges::find(proxy_use().passed_over, *choice.proxy) !=
                            proxy_use().passed_over.end())
        return ProxyChoice{std::nullopt,
                           "proxy " + proxy_name(*choice.proxy) + " was not reachable earlier"};
    return choice;
}

void pass_over_proxy(const ProxyServer& proxy) { proxy_use().passed_over.push_back(proxy); }

} // namespace quorl
