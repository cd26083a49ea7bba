#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_events.h"

namespace quorl::testing {

// The run events the layers report, gathered while it lives, each as "source: text".
class RecordedEvents final : public RunEventListener {
public:
    RecordedEvents() { set_run_event_listener(this); }
    ~RecordedEvents() override { set_run_event_listener(nullptr); }
    RecordedEvents(const RecordedEvents&) = delete;
    RecordedEvents& operator=(const RecordedEvents&) = delete;

    void on_event(std::string_view source, std::string_view text) override {
        events.push_back(std::string(source) + ": " + std::string(text));
    }
    bool saw(std::string_view event) const {
        return std::ranges::find(events, event) != events.end();
    }

    std::vector<std::string> events;
};

} // namespace quorl::testing
