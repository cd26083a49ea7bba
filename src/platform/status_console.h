#pragma once

#include <memory>
#include <string_view>

namespace quorl {

enum class TaskbarProgress { none, indeterminate, normal, error };

// What a person watching the console sees beside the progress lines: a status text on
// the error stream, the window's title and its taskbar button. Each does what the
// console can; where it cannot, nothing happens.
class StatusConsole {
public:
    virtual ~StatusConsole() = default;
    // Writes the text to the error stream as it is; it brings its own carriage returns.
    virtual void write_status(std::string_view text) = 0;
    // Shows the title until restore_title() puts back the one the window had.
    virtual void show_title(std::string_view title) = 0;
    virtual void restore_title() = 0;
    // `percent` (0 to 100) counts for the normal and error states.
    virtual void show_taskbar(TaskbarProgress state, unsigned percent) = 0;
};

// A status console when the error stream is an interactive console; none when it goes to
// a file, a pipe or nowhere, so that nothing extra is written there.
[[nodiscard]] std::unique_ptr<StatusConsole> open_status_console();

} // namespace quorl
