#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/run_events.h"
#include "config/config.h"
#include "platform/append_file.h"
#include "platform/path.h"

namespace quorl {

// The file's bound. It moves aside only when a run takes its turn, so that two copies never
// both move it; a block may then go a little past the bound.
inline constexpr std::uint64_t run_log_limit = 512 * 1024;

// Room kept for the block of the run that takes its turn: more than the longest run writes.
inline constexpr std::uint64_t run_log_block_room = 32 * 1024;

// True when a file of `size` bytes must move aside before a run's block goes in: when it
// leaves no room for one below the bound.
[[nodiscard]] bool run_log_needs_rotation(std::uint64_t size);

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
// the run, nor holds it up: a file that can't be moved aside at once stays where it is.
class RunLog final : public RunEventListener {
public:
    using Clock = std::chrono::steady_clock;
    // `program` names the build on the block's Program: line.
    RunLog(Clock::time_point started, std::string program)
        : started_(started), program_(std::move(program)) {}

    // Opens the log and writes the block's header.
    void open(const Path& data_directory, const Config& config, bool interactive);
    // The run has its turn in the data directory, with the lock `held` or without one to be
    // had. The log is opened again by name: a copy that had the turn before may have moved
    // the file we opened aside, and the block then goes on in the new file, from its first
    // line again. Only with the lock held, and only now, a full log moves aside (once: a
    // move that fails is not tried again), so that no two copies ever move it together.
    void take_turn(bool held);

    void on_event(std::string_view source, std::string_view text) override;

    void finish_started();
    void finish_failed(const Error& error);

    // The log's path while it is open.
    [[nodiscard]] std::optional<Path> path() const;

private:
    void write(const std::string& text);
    void finish(std::string_view outcome);
    // Opens a fresh file in the place of a full one; false when it stays as it is.
    bool move_full_log_aside();

    Clock::time_point started_;
    std::string program_;
    unsigned long process_id_ = 0;
    std::optional<Path> path_;
    std::unique_ptr<AppendFile> file_;
    // What the block held before the run's turn, to be written again wherever it goes on.
    std::string lines_before_turn_;
    bool turn_taken_ = false;
};

} // namespace quorl
