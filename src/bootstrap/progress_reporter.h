#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/progress.h"
#include "platform/console.h"
#include "platform/status_console.h"

namespace quorl {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Shows how far the current step has come on a status line beside the progress lines,
// in the window's title and on its taskbar button: at most ten times a second, and only
// when the figure changed. The status line steps aside before every line on standard
// output, so that the console keeps only those lines. Without a console it shows nothing.
class ProgressReporter final : public ProgressSink, public OutputLineListener {
public:
    ProgressReporter(std::unique_ptr<StatusConsole> console, MonotonicClock clock);

    void on_bytes(std::uint64_t done, std::optional<std::uint64_t> total) override;
    void on_resume(std::uint64_t from, std::uint64_t total) override;
    void on_items(std::uint64_t done, std::uint64_t total) override;

    // A new step's progress line is about to be printed.
    void before_line(std::string_view line_with_newline) override;

    // This copy waits until another copy of the program has finished with the data folder.
    void show_waiting_for_other_copy();

    // Tells the player something that is no failure, until the next line or figure.
    void show_message(std::string_view text);

    // The work is over and the launcher starts: nothing of the status stays.
    void finish();

    // The failure line follows: the taskbar shows the failure, the title is the window's own.
    void fail();

    // Whether a person watches the console (and so sees what is written to the error stream).
    [[nodiscard]] bool interactive() const { return console_ != nullptr; }

private:
    bool due(std::chrono::steady_clock::time_point now) const;
    std::optional<std::uint64_t> rate(std::chrono::steady_clock::time_point now,
                                      std::uint64_t done);
    void show(std::chrono::steady_clock::time_point now, const std::string& status,
              std::optional<unsigned> percent);
    void erase_status();
    // Erases the status, gives the window its own title back and leaves the taskbar so.
    void end_work(TaskbarProgress taskbar_state, unsigned taskbar_percent);

    std::unique_ptr<StatusConsole> console_;
    MonotonicClock clock_;
    std::string step_;
    std::string status_shown_;
    std::string title_shown_;
    std::optional<std::chrono::steady_clock::time_point> last_shown_;
    // The step's first figure, or the first after a resumed download's, from which the rate
    // is measured.
    std::optional<std::chrono::steady_clock::time_point> first_time_;
    std::uint64_t first_done_ = 0;
};

} // namespace quorl
