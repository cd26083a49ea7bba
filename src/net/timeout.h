#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quorl {

// Names the client's own time-out setting, in whole seconds.
inline constexpr std::string_view http_timeout_variable = "QUORL_HTTP_TIMEOUT";

// Without a time-out setting, how long a connection may go without delivering a byte.
inline constexpr std::chrono::seconds default_idle_limit{120};

// How long an exchange waits for a server that stalls. A first run has no runtime to fall back
// on and waits as long as the setting, or else `default_idle_limit`, allows. An upgrade, which
// the player can do without until the next run, gives up after `brief_idle_limit` without a
// byte (a captive portal, a dead connection) so that the game is not held back.
enum class Patience { full, brief };

inline constexpr std::chrono::seconds brief_idle_limit{15};

// How long a proxy may take to accept a connection, its name's lookup included. A proxy that
// takes longer (an office proxy named on a laptop at home, a firewall that drops) is passed
// over for the rest of the run, and the direct connection gets limits of its own.
inline constexpr std::chrono::seconds proxy_connect_limit{5};

// The longest a small answer (a release query's, the launcher's signature) may take as a whole,
// besides the idle limit: a server that trickles it holds the run no longer than one that
// stalls.
inline constexpr std::chrono::seconds small_answer_limit{30};

// The network time a run gives work that the player can do without until the next run (a new
// runtime version, the repair of a runtime that still starts the launcher). What arrived in it
// stays, and the next run goes on from there.
inline constexpr std::chrono::seconds deferrable_work_budget{60};

// A span of network time shared by every request of one piece of work in a run. It begins with
// the first request that draws on it, so that what the run did before costs it nothing.
class TimeBudget {
public:
    explicit TimeBudget(std::chrono::seconds length) : length_(length) {}

    // The moment the budget ends; the first call begins it.
    [[nodiscard]] std::chrono::steady_clock::time_point end();
    // Whether it has begun and is over.
    [[nodiscard]] bool spent() const;

private:
    std::chrono::seconds length_;
    std::optional<std::chrono::steady_clock::time_point> end_;
};

// What bounds each connection of an exchange: the time from its opening by which it must
// have connected and delivered every read, or else the longest wait for any one of them.
struct HttpTimeouts {
    std::optional<std::chrono::seconds> per_connection;
    std::optional<std::chrono::seconds> idle_limit;
    // The moment by which the whole exchange, redirects included, must be over.
    std::optional<std::chrono::steady_clock::time_point> end = {};

    friend bool operator==(const HttpTimeouts&, const HttpTimeouts&) = default;
};

// A whole number of seconds (digits only) gives a time-out; anything else, or no
// setting at all, gives none.
[[nodiscard]] std::optional<std::chrono::seconds>
parse_http_timeout(std::optional<std::string_view> setting);

// The setting's time-out bounds each connection; without one, a stalled peer fails the
// exchange once it has sent nothing for `default_idle_limit`, instead of hanging it. Brief
// patience bounds each wait by `brief_idle_limit` besides the setting's time-out.
[[nodiscard]] HttpTimeouts http_timeouts_of(std::optional<std::string_view> setting,
                                            Patience patience = Patience::full);

// The time-outs from the environment.
[[nodiscard]] HttpTimeouts http_timeouts_from_environment(Patience patience = Patience::full);

// The same time-outs for an exchange that must also be over by `end`: the earlier end holds.
[[nodiscard]] HttpTimeouts ending_by(HttpTimeouts timeouts,
                                     std::chrono::steady_clock::time_point end);

} // namespace quorl
