// Players cut off together by an outage of the file host, each retrying with the program's own
// try policy (net/download_tries.cpp, compiled in): how hard do they hit the host once it is
// back, and what does each finished download cost? Built and run by scripts/retry-simulation.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <queue>
#include <random>
#include <vector>

#include "net/download_tries.h"

namespace {

using namespace quorl;
using Millis = std::int64_t;

constexpr int client_count = 100'000;
constexpr std::uint64_t file_length = 100'000'000; // the runtime archive
constexpr Millis outage = 60'000;                  // the host refuses everything until then
constexpr int served_per_second = 1'000;           // afterwards it serves this many a second
constexpr Millis horizon = 4 * 3600'000;           // the simulation stops here at the latest
// A player whose run gave up starts the program again after 10 to 60 s.
constexpr Millis restart_least = 10'000, restart_most = 60'000;

struct Client {
    std::uint64_t kept = 0; // bytes on disk
    TryPolicy policy;
    bool first_try = true;  // of the current run
    bool done = false;
};

struct Outcome {
    int finished = 0;
    std::uint64_t connections = 0;
    std::uint64_t bytes_served = 0;
    int peak_after_recovery = 0;
    Millis last_finish = 0;
};

Outcome simulate(const TryLimits& limits) {
    std::mt19937_64 engine(2026);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const RandomSource random = [&] { return unit(engine); };

    std::vector<Client> clients;
    clients.reserve(client_count);
    for (int i = 0; i < client_count; ++i)
        clients.push_back(Client{static_cast<std::uint64_t>(unit(engine) * file_length),
                                 TryPolicy(limits, random)});

    // (time, client) of each client's next request, earliest first.
    using Event = std::pair<Millis, int>;
    std::priority_queue<Event, std::vector<Event>, std::greater<>> due;
    std::vector<int> per_second(horizon / 1000 + 1, 0);
    Outcome outcome;
    // The outage cuts every download at once: each one's try ends with the bytes it had.
    for (int i = 0; i < client_count; ++i) {
        Client& client = clients[i];
        client.first_try = false;
        const TryEnd cut{std::unexpected<Error>(std::in_place, "cut"), client.kept, true, true,
                         false, 0, 0, file_length};
        const auto pause = client.policy.after_failed_try(cut);
        due.emplace(pause ? pause->count() : 0, i);
    }
    while (!due.empty()) {
        const auto [now, index] = due.top();
        due.pop();
        if (now >= horizon)
            break;
        Client& client = clients[index];
        const std::size_t second = static_cast<std::size_t>(now / 1000);
        ++outcome.connections;
        ++per_second[second];
        if (now >= outage && second * 1000 >= static_cast<std::size_t>(outage))
            outcome.peak_after_recovery = std::max(outcome.peak_after_recovery, per_second[second]);
        const bool served = now >= outage && per_second[second] <= served_per_second;
        if (served) {
            outcome.bytes_served += file_length - client.kept;
            client.done = true;
            ++outcome.finished;
            outcome.last_finish = now;
            continue;
        }
        // Refused: the try brought nothing.
        const TryEnd refused{std::unexpected<Error>(std::in_place, "refused"), client.kept, false,
                             true, false, 0, 1, file_length};
        std::optional<std::chrono::milliseconds> pause;
        if (!client.first_try)
            pause = client.policy.after_failed_try(refused);
        client.first_try = false;
        if (pause) {
            due.emplace(now + pause->count(), index);
            continue;
        }
        // The run gave up; the player starts it again a little later, with a fresh policy.
        client.policy = TryPolicy(limits, random);
        client.first_try = true;
        due.emplace(now + restart_least +
                        static_cast<Millis>(unit(engine) * (restart_most - restart_least)),
                    index);
    }
    return outcome;
}

void report(const char* name, const Outcome& outcome) {
    std::printf("| %s | %d | %.1f | %.1f | %.1f | %.0f |\n", name, outcome.peak_after_recovery,
                100.0 * outcome.finished / client_count,
                outcome.finished ? static_cast<double>(outcome.connections) / outcome.finished : 0.0,
                outcome.finished ? outcome.bytes_served / 1e6 / outcome.finished : 0.0,
                outcome.last_finish / 1000.0);
}

} // namespace

int main() {
    std::printf("%d clients, %.0f MB each, cut off together; the host refuses everything for "
                "%lld s, then serves %d connections a second and refuses the rest; a player "
                "whose run gave up starts again after %lld to %lld s.\n\n",
                client_count, file_length / 1e6, static_cast<long long>(outage / 1000),
                served_per_second, static_cast<long long>(restart_least / 1000),
                static_cast<long long>(restart_most / 1000));
    std::printf("| schedule | peak connections/s after recovery | finished %% | connections per "
                "finished download | MB served per finished download | last finish (s) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    report("1, 2, 4, 8 s without jitter, unbounded", simulate(TryLimits::unbounded_without_jitter()));
    report("1, 2, 4, 8 s with full jitter, bounded", simulate(TryLimits{}));
}
