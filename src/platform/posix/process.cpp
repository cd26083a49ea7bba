#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <limits>
#include <optional>
#include <utility>

#include "base/run_events.h"
#include "platform/environment.h"
#include "platform/posix/os_error.h"

extern char** environ;

namespace quorl {
namespace {

class ScopedFd {
public:
    ScopedFd() = default;
    explicit ScopedFd(int fd) : fd_(fd) {}
    ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ScopedFd& operator=(ScopedFd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~ScopedFd() { reset(); }

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    ScopedFd read_end;
    ScopedFd write_end;
};

// Both ends close on exec: the child gets its end only through the dup2 of the spawn.
Result<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(error_from_errno("pipe"));
    return Pipe{ScopedFd(ends[0]), ScopedFd(ends[1])};
}

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

bool is_executable_file(const Path& candidate) {
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(candidate.c_str(), X_OK) == 0;
}

// Our own PATH search, so that the program found is the one we judge. An empty entry or
// a relative one ("." or "bin") would be looked up from the current folder, which is never
// searched, so only absolute entries count.
std::optional<Path> find_program(std::string_view bare_program_name) {
    const auto search_path = environment_variable("PATH");
    if (!search_path)
        return std::nullopt;
    std::string_view rest = *search_path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        const Path folder(entry);
        if (!folder.is_absolute())
            continue;
        Path candidate = folder / executable_file_name(bare_program_name);
        if (is_executable_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

// posix_spawn wants a null-terminated array of mutable strings; it does not change them.
std::vector<char*> argv_of(const Path& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

Result<pid_t> spawn(const Path& program, const std::vector<std::string>& arguments,
                    const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes) {
    pid_t child = 0;
    auto argv = argv_of(program, arguments);
    const int code = ::posix_spawn(&child, program.c_str(), actions, attributes, argv.data(), environ);
    if (code != 0)
        return std::unexpected(error_from_errno("start " + program.string(), code));
    std::string command_line = program.string();
    for (const auto& argument : arguments)
        command_line += " " + argument;
    report_event("process", "started " + command_line + " as process " + std::to_string(child));
    return child;
}

using Clock = std::chrono::steady_clock;

// What poll() may wait, in milliseconds, to stop at `deadline`; rounded up, so that it never
// wakes just before it and spins.
int milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// Reads both pipes as data arrives on either, so a child that fills one pipe while we wait
// on the other never blocks. Nothing when the deadline passes with a pipe still open.
Result<std::optional<CapturedOutput>> drain(const ScopedFd& output, const ScopedFd& error,
                                            Clock::time_point deadline) {
    CapturedOutput captured;
    std::array<pollfd, 2> watched{{{output.get(), POLLIN, 0}, {error.get(), POLLIN, 0}}};
    const std::array<std::string*, 2> sinks{&captured.standard_output, &captured.standard_error};
    std::array<char, 65536> buffer;
    int open_pipes = 2;
    while (open_pipes > 0) {
        const int ready = ::poll(watched.data(), watched.size(), milliseconds_until(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(error_from_errno("poll"));
        }
        if (ready == 0)
            return std::nullopt;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0)
                continue;
            const ssize_t got = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                const std::size_t room = captured_stream_limit - sinks[i]->size(); // rest dropped
                sinks[i]->append(buffer.data(), std::min(static_cast<std::size_t>(got), room));
            } else if (got == 0) {
                watched[i].fd = -1; // poll passes over negative descriptors
                --open_pipes;
            } else if (errno != EINTR) {
                return std::unexpected(error_from_errno("read from child"));
            }
        }
    }
    return std::optional(std::move(captured));
}

void report_end(pid_t child, int status) {
    const std::string end = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    report_event("process", "process " + std::to_string(child) + " ended: " + end);
}

// How often the child's end is looked for once its output has ended: a program that closes
// its output ends a moment later, so the wait costs a few milliseconds at most.
constexpr int end_check_interval_ms = 5;

// Whether the child ended by the deadline; a child that has is reaped.
Result<bool> ended_by(pid_t child, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t found = ::waitpid(child, &status, WNOHANG);
        if (found == child) {
            report_end(child, status);
            return true;
        }
        if (found < 0 && errno != EINTR)
            return std::unexpected(error_from_errno("wait for child"));
        if (found == 0) {
            if (Clock::now() >= deadline)
                return false;
            ::poll(nullptr, 0, std::min(end_check_interval_ms, milliseconds_until(deadline)));
        }
    }
}

// Kills the child's process group, which holds whatever it started too, then reaps it. The
// child itself is signalled too, in case it moved to another group.
Result<void> stop_with_all_it_started(pid_t child) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(error_from_errno("wait for child"));
    }
    report_end(child, status);
    return {};
}

} // namespace

Path executable_file_name(std::string_view bare_program_name) { return Path(bare_program_name); }

Result<CapturedOutput> run_and_capture(std::string_view bare_program_name,
                                       const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds time_limit) {
    const auto program = find_program(bare_program_name);
    if (!program)
        return fail_with("Can't find program " + std::string(bare_program_name));
    return run_and_capture_at(*program, arguments, time_limit);
}

Result<CapturedOutput> run_and_capture_at(const Path& program,
                                          const std::vector<std::string>& arguments,
                                          std::chrono::milliseconds time_limit) {
    const Clock::time_point deadline = Clock::now() + time_limit;

    Pipe output = TRY(make_pipe());
    Pipe error = TRY(make_pipe());
    SpawnFileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), output.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), error.write_end.get(), STDERR_FILENO);
    // A process group of its own, led by the child: whatever it starts joins it, so that at
    // the deadline one signal stops them all.
    SpawnAttributes attributes;
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(attributes.get(), 0);
    const pid_t child = TRY(spawn(program, arguments, actions.get(), attributes.get()));

    // Only the child may hold the write ends now, so the reads end when it does.
    output.write_end.reset();
    error.write_end.reset();
    Result<std::optional<CapturedOutput>> captured =
        drain(output.read_end, error.read_end, deadline);
    // A child we stopped listening to would wait for ever on a full pipe; one that closed its
    // output may still run on. Either is stopped at the deadline.
    Result<bool> ended = false;
    if (captured && *captured)
        ended = ended_by(child, deadline);
    if (!ended || !*ended)
        TRY(stop_with_all_it_started(child));
    std::optional<CapturedOutput> output_read = TRY(std::move(captured));
    if (!output_read || !TRY(std::move(ended)))
        return fail_with("No end within " + duration_text(time_limit) + ", so stopped");
    return std::move(*output_read);
}

Result<void> start_detached(const Path& program, const std::vector<std::string>& arguments) {
    // A session of its own: the child leaves our terminal and process group, so closing the
    // terminal does not end it. It is never waited for; once we exit, init reaps it.
    SpawnAttributes attributes;
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
    TRY(spawn(program, arguments, nullptr, attributes.get()));
    return {};
}

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

} // namespace quorl
