#include "platform/status_console.h"

#include <unistd.h>

#include <cerrno>

namespace quorl {
namespace {

// A terminal shows the status text; the title and the taskbar belong to the terminal
// program here, which keeps its own.
class TerminalStatus final : public StatusConsole {
public:
    void write_status(std::string_view text) override {
        while (!text.empty()) {
            const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void show_title(std::string_view) override {}
    void restore_title() override {}
    void show_taskbar(TaskbarProgress, unsigned) override {}
};

} // namespace

std::unique_ptr<StatusConsole> open_status_console() {
    if (!::isatty(STDERR_FILENO))
        return nullptr;
    return std::make_unique<TerminalStatus>();
}

} // namespace quorl
