/*
 * Turns progress figures into a status line, a window title and a taskbar state. Byte and item
 * figures pass a time limit and then reach show, which writes only what differs from the text it
 * remembers; resumes and messages skip the limit. A new output line erases the status and becomes
 * the step that later titles carry. Without a console the public calls return before touching any
 * state.
 */
#include "bootstrap/progress_reporter.h"

#include "bootstrap/progress_text.h"

namespace quorl {
namespace {

constexpr std::chrono::milliseconds update_interval{100};

constexpr std::string_view waiting_text = "Waiting for another copy of the launcher to finish…";

// With a step "Downloading" and 42 percent this gives "42% Downloading"; without a percentage the
// step stands alone.
std::string title_of(const std::string& step, std::optional<unsigned> percent) {
    if (!percent)
        return step;
    return std::to_string(*percent) + "% " + step;
}

} // namespace

ProgressReporter::ProgressReporter(std::unique_ptr<StatusConsole> console, MonotonicClock clock)
    : console_(std::move(console)), clock_(std::move(clock)) {}

void ProgressReporter::on_bytes(std::uint64_t done, std::optional<std::uint64_t> total) {
    if (!console_)
        return;
    const auto now = clock_();
    if (!due(now))
        return;
    // Asked only for figures that will be shown, so a skipped figure never becomes the starting
    // point of the rate.
    const std::optional<std::uint64_t> bytes_per_second = rate(now, done);
    show(now, bytes_status(done, total, bytes_per_second),
         total ? std::optional(percent_of(done, *total)) : std::nullopt);
}

void ProgressReporter::on_resume(std::uint64_t from, std::uint64_t total) {
    if (!console_)
        return;
    // Shown at once, however recent the last figure: it explains the jump that follows.
    first_time_.reset();
    show(clock_(), resume_status(from, total), percent_of(from, total));
}

void ProgressReporter::on_items(std::uint64_t done, std::uint64_t total) {
    if (!console_)
        return;
    const auto now = clock_();
    if (!due(now))
        return;
    show(now, items_status(done, total), percent_of(done, total));
}

void ProgressReporter::before_line(std::string_view line_with_newline) {
    if (!console_)
        return;
    // The status has to go before the line is printed, or the line would be written over it and
    // leave its tail behind.
    erase_status();
    step_ = std::string(line_with_newline.substr(0, line_with_newline.find('\n')));
    // The new step's first figure is due at once, and its rate is measured from that figure, not
    // from the previous step's bytes.
    last_shown_.reset();
    first_time_.reset();
}

void ProgressReporter::show_waiting_for_other_copy() {
    if (!console_)
        return;
    // The waiting text serves as the step too, so that the title tells of the wait even when the
    // status line is out of sight.
    step_ = std::string(waiting_text);
    show(clock_(), std::string(waiting_text), std::nullopt);
}

void ProgressReporter::show_message(std::string_view text) {
    if (!console_)
        return;
    show(clock_(), std::string(text), std::nullopt);
}

void ProgressReporter::finish() { end_work(TaskbarProgress::none, 0); }

void ProgressReporter::fail() { end_work(TaskbarProgress::error, 100); }

void ProgressReporter::end_work(TaskbarProgress taskbar_state, unsigned taskbar_percent) {
    if (!console_)
        return;
    erase_status();
    console_->restore_title();
    console_->show_taskbar(taskbar_state, taskbar_percent);
}

bool ProgressReporter::due(std::chrono::steady_clock::time_point now) const {
    // With no figure shown yet the answer is yes. After one shown at 0 ms, a figure at 60 ms is
    // dropped and one at 100 ms goes through.
    return !last_shown_ || now - *last_shown_ >= update_interval;
}

std::optional<std::uint64_t> ProgressReporter::rate(std::chrono::steady_clock::time_point now,
                                                    std::uint64_t done) {
    // The first figure only sets the starting point: its elapsed time is zero, so it yields no
    // rate.
    if (!first_time_) {
        first_time_ = now;
        first_done_ = done;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *first_time_);
    // Zero elapsed milliseconds would divide by zero, and a count below the starting one would
    // wrap round in the unsigned subtraction.
    if (elapsed.count() <= 0 || done < first_done_)
        return std::nullopt;
    // An average since the starting point, not a momentary speed: 5,000,000 bytes at first and
    // 9,000,000 after 2000 ms give 4,000,000 * 1000 / 2000 = 2,000,000 bytes per second.
    return (done - first_done_) * 1000 / static_cast<std::uint64_t>(elapsed.count());
}

void ProgressReporter::show(std::chrono::steady_clock::time_point now, const std::string& status,
                            std::optional<unsigned> percent) {
    // Set even if the text turns out unchanged, so the next figure waits out the interval either
    // way.
    last_shown_ = now;
    if (status != status_shown_) {
        // Back to the line's start; blanks over what the previous, longer text left.
        const std::size_t width = display_width(status);
        const std::size_t shown_width = display_width(status_shown_);
        // A 17-column status after a 20-column one gets three blanks. No newline is written, so
        // the next status can return to the same line.
        console_->write_status("\r" + status +
                               std::string(shown_width > width ? shown_width - width : 0, ' '));
        status_shown_ = status;
    }
    const std::string title = title_of(step_, percent);
    // The taskbar changes only along with the title, which holds the percentage; without one the
    // button shows indeterminate progress.
    if (title != title_shown_) {
        console_->show_title(title);
        console_->show_taskbar(percent ? TaskbarProgress::normal : TaskbarProgress::indeterminate,
                               percent.value_or(0));
        title_shown_ = title;
    }
}

void ProgressReporter::erase_status() {
    if (status_shown_.empty())
        return;
    // The last return leaves the cursor at the line's start, where the next output line begins.
    console_->write_status("\r" + std::string(display_width(status_shown_), ' ') + "\r");
    status_shown_.clear();
}

} // namespace quorl
