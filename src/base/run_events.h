#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace quorl {

// Where each layer tells what it found, asked and got (an address, a status line, a digest,
// a process id), one finished line at a time, so that a failed run can be followed up
// afterwards. Whoever listens decides where the lines go; the layers never learn.
class RunEventListener {
public:
    virtual ~RunEventListener() = default;
    // `source` names the layer ("net", "tls", "jre", ...); `text` is one line without its
    // line feed.
    virtual void on_event(std::string_view source, std::string_view text) = 0;
};

namespace run_events_detail {
inline RunEventListener*& listener() {
    static RunEventListener* current = nullptr;
    return current;
}
} // namespace run_events_detail

// One listener for the whole process; nullptr removes it. Until one is set, events go nowhere.
inline void set_run_event_listener(RunEventListener* listener) {
    run_events_detail::listener() = listener;
}

inline void report_event(std::string_view source, std::string_view text) {
    if (RunEventListener* listener = run_events_detail::listener())
        listener->on_event(source, text);
}

// A span of time as events give it, in seconds to the millisecond: "1.234 s".
inline std::string duration_text(std::chrono::steady_clock::duration elapsed) {
    const long long milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld s", milliseconds / 1000, milliseconds % 1000);
    return text;
}

} // namespace quorl
