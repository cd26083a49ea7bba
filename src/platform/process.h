#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

struct CapturedOutput {
    std::string standard_output;
    std::string standard_error;
};

// The file name of a program given by its bare name: "java.exe" on Windows, "java" elsewhere.
[[nodiscard]] Path executable_file_name(std::string_view bare_program_name);

// The most of each output stream that `run_and_capture` keeps.
inline constexpr std::size_t captured_stream_limit = 1024 * 1024;

// Runs a program found by its bare name with standard input from the null device, reads
// its standard output and standard error to their end and waits for its end; of each
// stream it keeps the first `captured_stream_limit` bytes and drops the rest, so the
// program never blocks on a full pipe nor makes us hold all it says. The program's exit
// status is not looked at. The search for the program is our own, and never looks in the
// current folder or the running program's own: on Windows the system folder, the Windows
// folder, then each absolute PATH entry (without its double quotes); elsewhere each absolute
// PATH entry. `time_limit` bounds the program's life, not only its output: one that has not
// ended within it (whether or not it still writes, or has closed its output) is killed with
// every process it started (its process group; on Windows, its job), and the call fails:
// whatever it would still say comes too late.
[[nodiscard]] Result<CapturedOutput> run_and_capture(std::string_view bare_program_name,
                                                     const std::vector<std::string>& arguments,
                                                     std::chrono::milliseconds time_limit);

// The same for a program given by its path, which is run as it is, without a search.
[[nodiscard]] Result<CapturedOutput> run_and_capture_at(const Path& program,
                                                        const std::vector<std::string>& arguments,
                                                        std::chrono::milliseconds time_limit);

// Starts `program` with the arguments after argv[0] in a process of its own, detached from
// our console or session, sharing our standard handles, environment and current folder, and
// keeps nothing of it.
[[nodiscard]] Result<void> start_detached(const Path& program,
                                          const std::vector<std::string>& arguments);

// This process's id, as the system's tools show it.
[[nodiscard]] unsigned long current_process_id();

} // namespace quorl
