#include "platform/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include "platform/proxy_list.h"
#include "platform/windows/system_library.h"

namespace quorl {
namespace {

struct WinHttpFunctions {
    decltype(&WinHttpGetIEProxyConfigForCurrentUser) get_user_config;
    decltype(&WinHttpOpen) open;
    decltype(&WinHttpGetProxyForUrl) get_proxy_for_url;
};

// winhttp is no known DLL, so it is loaded from the system folder when first needed.
Result<WinHttpFunctions> load_winhttp_functions() {
    const HMODULE winhttp = TRY(load_system_library(L"winhttp.dll"));
    WinHttpFunctions functions{};
    TRY(find_function(winhttp, "WinHttpGetIEProxyConfigForCurrentUser", functions.get_user_config));
    TRY(find_function(winhttp, "WinHttpOpen", functions.open));
    TRY(find_function(winhttp, "WinHttpGetProxyForUrl", functions.get_proxy_for_url));
    return functions;
}

// WinHTTP hands out its texts in memory the caller frees with GlobalFree.
struct GlobalText {
    wchar_t* text = nullptr;
    GlobalText() = default;
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    ~GlobalText() {
        if (text)
            GlobalFree(text);
    }
    [[nodiscard]] std::string utf8() const { return text ? to_utf8(text).value_or("") : ""; }
};

struct UserProxyConfig {
    bool auto_detect = false;
    GlobalText auto_config_url;
    GlobalText proxy;
    GlobalText bypass;
};

ProxyChoice direct(std::string reason) { return {std::nullopt, std::move(reason)}; }

// The proxy a list names for the address unless its bypass list holds the address.
ProxyChoice choice_from_lists(const std::string& list, const std::string& bypass,
                              const ProxiedAddress& address, const std::string& source) {
    if (const auto entry = bypass_list_entry(bypass, address.host, address.port))
        return direct(source + ": bypass list holds " + *entry);
    if (auto proxy = proxy_from_list(list, address.secure))
        return {std::move(proxy), source};
    return direct(source + ": no proxy for " + (address.secure ? "https" : "http"));
}

// What an automatic configuration script, or the one automatic detection finds, answers for
// the address; WinHTTP fetches and runs it. Nothing, and why in `failure`, when it gives no
// answer. One session serves the whole run, so that WinHTTP keeps what it found; a script or
// detection that gave no answer is not asked again in this run, since detection on a network
// without one can take seconds each time.
std::optional<ProxyChoice> automatic_choice(const WinHttpFunctions& winhttp,
                                            const UserProxyConfig& config,
                                            const ProxiedAddress& address,
                                            std::string& failure) {
    static HINTERNET session = nullptr;
    static std::optional<std::string> earlier_failure;
    if (earlier_failure) {
        failure = *earlier_failure + " earlier";
        return std::nullopt;
    }
    const std::string source = config.auto_config_url.text
                                   ? "automatic configuration script " +
                                         config.auto_config_url.utf8()
                                   : std::string("automatic proxy detection");
    if (!session)
        session = winhttp.open(L"QUORLLauncher", WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
        failure = source + " can't be used [os error " + std::to_string(GetLastError()) + "]";
        return std::nullopt;
    }
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (config.auto_config_url.text) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = config.auto_config_url.text;
    }
    if (config.auto_detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const std::wstring url = to_wide(address.url);
    if (!winhttp.get_proxy_for_url(session, url.c_str(), &options, &info)) {
        earlier_failure = source + " gave no answer [os error " + std::to_string(GetLastError()) + "]";
        failure = *earlier_failure;
        return std::nullopt;
    }
    GlobalText proxy{};
    proxy.text = info.lpszProxy;
    GlobalText bypass{};
    bypass.text = info.lpszProxyBypass;
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !proxy.text)
        return direct(source + " answers DIRECT");
    return choice_from_lists(proxy.utf8(), bypass.utf8(), address, source);
}

} // namespace

ProxyChoice system_proxy_for(const ProxiedAddress& address) {
    static const Result<WinHttpFunctions> loaded = load_winhttp_functions();
    if (!loaded)
        return direct("the proxy settings can't be read: " + failure_chain_text(loaded.error()));
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG raw{};
    if (!loaded->get_user_config(&raw))
        return direct("Internet Options can't be read [os error " +
                      std::to_string(GetLastError()) + "]");
    UserProxyConfig config;
    config.auto_detect = raw.fAutoDetect != FALSE;
    config.auto_config_url.text = raw.lpszAutoConfigUrl;
    config.proxy.text = raw.lpszProxy;
    config.bypass.text = raw.lpszProxyBypass;

    std::string automatic_failure;
    if (config.auto_detect || config.auto_config_url.text) {
        if (auto choice = automatic_choice(*loaded, config, address, automatic_failure))
            return std::move(*choice);
    }
    // Where the script or the detection gives no answer, the fixed proxy serves, as in browsers.
    const std::string after = automatic_failure.empty() ? "" : automatic_failure + "; ";
    if (config.proxy.text)
        return choice_from_lists(config.proxy.utf8(), config.bypass.utf8(), address,
                                 after + "Internet Options' fixed proxy");
    return direct(after + "Internet Options name no proxy");
}

} // namespace quorl
