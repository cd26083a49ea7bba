#include "platform/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "platform/proxy_address.h"
#include "platform/proxy_list.h"
#include "platform/windows/system_library.h"

namespace quorl {
namespace {

struct WinHttpFunctions {
    decltype(&WinHttpGetIEProxyConfigForCurrentUser) get_user_config;
    decltype(&WinHttpOpen) open;
    decltype(&WinHttpGetProxyForUrl) get_proxy_for_url;
    decltype(&WinHttpSetTimeouts) set_timeouts;
};

// winhttp is no known DLL, so it is loaded from the system folder when first needed.
Result<WinHttpFunctions> load_winhttp_functions() {
    const HMODULE winhttp = TRY(load_system_library(L"winhttp.dll"));
    WinHttpFunctions functions{};
    TRY(find_function(winhttp, "WinHttpGetIEProxyConfigForCurrentUser", functions.get_user_config));
    TRY(find_function(winhttp, "WinHttpOpen", functions.open));
    TRY(find_function(winhttp, "WinHttpGetProxyForUrl", functions.get_proxy_for_url));
    TRY(find_function(winhttp, "WinHttpSetTimeouts", functions.set_timeouts));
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
    ParsedProxy listed = proxy_from_list(list, address.secure);
    if (listed.server)
        return {std::move(listed.server), source};
    if (!listed.problem.empty())
        return direct(source + " names " + listed.problem);
    return direct(source + ": no proxy for " + (address.secure ? "https" : "http"));
}

// One question to WinHTTP's proxy resolution, run on the system's thread pool so that its wait
// can be bounded: WinHttpGetProxyForUrl has no limit of its own for the script's or the
// detection's name lookups, and its session time-outs bound each read, not a script that
// trickles. A question given up is left to end on its own; it shares this state, which it
// frees then, and the session, which stays open for the run. A pool thread never holds up the
// process's exit.
struct ProxyQuestion {
    HINTERNET session = nullptr;
    decltype(&WinHttpGetProxyForUrl) get_proxy_for_url = nullptr;
    std::wstring url;
    std::wstring script_url;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    WINHTTP_PROXY_INFO info{};
    DWORD error = 0;
    HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~ProxyQuestion() {
        if (info.lpszProxy)
            GlobalFree(info.lpszProxy);
        if (info.lpszProxyBypass)
            GlobalFree(info.lpszProxyBypass);
        if (answered)
            CloseHandle(answered);
    }
};

void CALLBACK ask_proxy_resolution(PTP_CALLBACK_INSTANCE, void* context) {
    const std::unique_ptr<std::shared_ptr<ProxyQuestion>> owner(
        static_cast<std::shared_ptr<ProxyQuestion>*>(context));
    ProxyQuestion& question = **owner;
    if (!question.script_url.empty())
        question.options.lpszAutoConfigUrl = question.script_url.c_str();
    if (!question.get_proxy_for_url(question.session, question.url.c_str(), &question.options,
                                    &question.info))
        question.error = GetLastError();
    SetEvent(question.answered);
}

// Asks the question within `automatic_proxy_limit`; a failure's text names the OS error, or
// the limit.
Result<std::shared_ptr<ProxyQuestion>> asked_in_time(std::shared_ptr<ProxyQuestion> question) {
    if (!question->answered)
        return fail_with("[os error " + std::to_string(GetLastError()) + "]");
    auto* shared = new std::shared_ptr<ProxyQuestion>(question);
    if (!TrySubmitThreadpoolCallback(ask_proxy_resolution, shared, nullptr)) {
        const DWORD error = GetLastError();
        delete shared;
        return fail_with("[os error " + std::to_string(error) + "]");
    }
    const DWORD limit_ms = static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(automatic_proxy_limit).count());
    if (WaitForSingleObject(question->answered, limit_ms) != WAIT_OBJECT_0)
        return fail_with("within " + std::to_string(automatic_proxy_limit.count()) +
                         " s, given up for this run");
    if (question->error != 0)
        return fail_with("[os error " + std::to_string(question->error) + "]");
    return question;
}

// What an automatic configuration script, or the one automatic detection finds, answers for
// the address; WinHTTP fetches and runs it. Nothing, and why in `failure`, when it gives no
// answer. One session serves the whole run, so that WinHTTP keeps what it found; a script or
// detection that gave no answer is not asked again in this run, since detection on a network
// without one can take seconds each time. The log names a script by address_for_log.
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
                                         address_for_log(config.auto_config_url.utf8())
                                   : std::string("automatic proxy detection");
    if (!session) {
        session = winhttp.open(L"QUORLLauncher", WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        // Lets a question given up end soon after, rather than hold a pool thread and a
        // connection to the script's server for the rest of the run.
        const int limit_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(automatic_proxy_limit).count());
        if (session)
            winhttp.set_timeouts(session, limit_ms, limit_ms, limit_ms, limit_ms);
    }
    if (!session) {
        failure = source + " can't be used [os error " + std::to_string(GetLastError()) + "]";
        return std::nullopt;
    }
    auto question = std::make_shared<ProxyQuestion>();
    question->session = session;
    question->get_proxy_for_url = winhttp.get_proxy_for_url;
    question->url = to_wide(address.url);
    if (config.auto_config_url.text) {
        question->options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        question->script_url = config.auto_config_url.text;
    }
    if (config.auto_detect) {
        question->options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        question->options.dwAutoDetectFlags =
            WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    question->options.fAutoLogonIfChallenged = TRUE;
    auto answered = asked_in_time(std::move(question));
    if (!answered) {
        earlier_failure = source + " gave no answer " + failure_text(answered.error());
        failure = *earlier_failure;
        return std::nullopt;
    }
    const WINHTTP_PROXY_INFO& info = (*answered)->info;
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !info.lpszProxy)
        return direct(source + " answers DIRECT");
    const std::string bypass =
        info.lpszProxyBypass ? to_utf8(info.lpszProxyBypass).value_or("") : "";
    return choice_from_lists(to_utf8(info.lpszProxy).value_or(""), bypass, address, source);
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
