#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/run_events.h"
#include "config/config.h"
#include "platform/append_file.h"
#include "platform/path.h"

namespace quorl {

// The file stays below this size: the line that would pass it first moves it aside.
inline constexpr std::uint64_t run_log_limit = 512 * 1024;

// True when a file of `size` bytes must be moved aside before `line_size` more bytes go in.
// An empty file takes any line, so that a line longer than the limit is still written.
[[nodiscard]] bool run_log_needs_rotation(std::uint64_t size, std::size_t line_size);

// The failure as log lines, each ending with a line feed: the outermost text, then every
// cause beneath it, each with the system's error code when it carries one.
[[nodiscard]] std::string error_chain_lines(const Error& error);

struct RunLogHeader {
    std::string start_time;
    std::string program;
    std::string system;
    std::string data_directory;
    Config config;
    bool interactive;
};

// The lines that open a run's block, each ending with a line feed; a blank line first
// parts it from the block before.
[[nodiscard]] std::string run_log_header_lines(const RunLogHeader& header);

// Puts the process id before every line but blank ones, so that the lines of copies that
// write at once can be told apart.
[[nodiscard]] std::string tagged_lines(std::string_view lines, unsigned long process_id);

[[nodiscard]] Path run_log_path(const Path& data_directory);

// The run's block in `launcher.log` in the data directory: what the run found, asked and
// got, line by line as it happens, and how it ended. A run without a data directory
// writes none. A log that can't be opened or written is left alone and never changes
// the run.
class RunLog final : public RunEventListener {
public:
    using Clock = std::chrono::steady_clock;
    explicit RunLog(Clock::time_point started) : started_(started) {}

    // Opens the log and writes the block's header.
    void open(const Path& data_directory, const Config& config, bool interactive);
    // From now on this copy alone works in the data directory, and so it alone may move a
    // full log aside. Reopened by name, in case a copy before moved the file we opened.
    void allow_rotation();

    void on_event(std::string_view source, std::string_view text) override;

    void finish_started();
    void finish_failed(const Error& error);

    // The log's path while it is open.
    [[nodiscard]] std::optional<Path> path() const;

private:
    void write(const std::string& text);
    void finish(std::string_view outcome);

    Clock::time_point started_;
    unsigned long process_id_ = 0;
    std::string header_;
    std::optional<Path> path_;
    std::unique_ptr<AppendFile> file_;
    bool may_rotate_ = false;
};

} // namespace quorl
