#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "base/run_events.h"
#include "platform/command_line.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/windows/os_error.h"
#include "platform/windows/scoped_handle.h"

namespace quorl {
namespace {

// GetSystemDirectoryW and GetWindowsDirectoryW: asked for the size first, then filled.
Path windows_folder(UINT(WINAPI* query)(LPWSTR, UINT)) {
    const UINT size = query(nullptr, 0);
    if (size == 0)
        return {};
    std::wstring folder(size, L'\0');
    folder.resize(query(folder.data(), size));
    return folder;
}

// A PATH entry as Windows reads it: double quotes around it (or around a part, to protect
// a blank) are not part of the name, and no file name can hold one.
Path search_path_entry(std::string_view entry) {
    std::string unquoted(entry);
    std::erase(unquoted, '"');
    return path_from_utf8(unquoted);
}

// Our own search, in the order of CreateProcess's documented one but without the current
// folder and without our own: a java.exe lying in the folder we were started from, or
// saved beside us in a downloads folder, is never run. A relative PATH entry ("." or
// "bin", or an empty one) would mean the current folder too, so only absolute ones count.
std::vector<Path> program_search_folders() {
    std::vector<Path> folders = {windows_folder(GetSystemDirectoryW),
                                 windows_folder(GetWindowsDirectoryW)};
    const std::string search_path = environment_variable("PATH").value_or("");
    std::string_view rest = search_path;
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        folders.push_back(search_path_entry(rest.substr(0, semicolon)));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    }
    return folders;
}

std::optional<Path> find_program(std::string_view bare_program_name) {
    for (const Path& folder : program_search_folders()) {
        if (!folder.is_absolute())
            continue;
        Path candidate = folder / executable_file_name(bare_program_name);
        if (file_kind(candidate) == FileKind::regular)
            return candidate;
    }
    return std::nullopt;
}

struct Child {
    ScopedHandle process;
    ScopedHandle thread;
};

// A job that ends every process in it once its last handle closes: the child and whatever it
// starts, since a child's children join its job.
ScopedHandle make_kill_on_close_job() {
    ScopedHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits))
        job.reset();
    return job;
}

// Handle inheritance is on, so the standard handles in `startup` reach the child.
Result<Child> create_process(const Path& program, const std::vector<std::string>& arguments,
                             DWORD flags, STARTUPINFOW& startup) {
    std::vector<std::wstring> wide_arguments = {program.native()};
    for (const auto& argument : arguments)
        wide_arguments.push_back(to_wide(argument));
    std::wstring command_line = windows_command_line(wide_arguments);
    startup.cb = sizeof startup;
    startup.dwFlags |= STARTF_USESTDHANDLES;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, &startup, &created))
        return std::unexpected(
            error_from_windows("start " + path_to_utf8(program).value_or("a program")));
    report_event("process", "started " + to_utf8(command_line).value_or("(not Unicode)") +
                                " as process " + std::to_string(created.dwProcessId));
    return Child{ScopedHandle(created.hProcess), ScopedHandle(created.hThread)};
}

SECURITY_ATTRIBUTES inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

struct CapturePipe {
    ScopedHandle read_end;  // ours, overlapped
    ScopedHandle write_end; // the child's, inheritable
};

// Anonymous pipes can't do overlapped reads, so each capture gets a named pipe of its own.
Result<CapturePipe> make_capture_pipe() {
    static unsigned serial = 0;
    const std::wstring name = L"\\\\.\\pipe\\quorl-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(++serial);
    CapturePipe pipe;
    pipe.read_end.reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536,
        0, nullptr));
    if (!pipe.read_end)
        return std::unexpected(error_from_windows("create pipe"));
    SECURITY_ATTRIBUTES attributes = inheritable();
    pipe.write_end.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!pipe.write_end)
        return std::unexpected(error_from_windows("open pipe"));
    return pipe;
}

// One overlapped read in flight on a pipe at a time; its event is signalled when the read
// is done, whether at once or later.
class PipeReader {
public:
    PipeReader(HANDLE pipe, std::string& sink)
        : pipe_(pipe), sink_(sink), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    // A read still in flight writes into our buffer: it is cancelled and awaited first.
    ~PipeReader() {
        DWORD ignored = 0;
        if (in_flight_ && CancelIoEx(pipe_, &overlapped_))
            GetOverlappedResult(pipe_, &overlapped_, &ignored, TRUE);
    }

    bool done() const { return done_; }
    HANDLE event() const { return event_.get(); }

    Result<void> start_read() {
        if (!event_)
            return std::unexpected(error_from_windows("create event"));
        overlapped_ = {};
        overlapped_.hEvent = event_.get();
        in_flight_ = true;
        if (ReadFile(pipe_, buffer_.data(), buffer_.size(), nullptr, &overlapped_))
            return {};
        return settle(GetLastError());
    }

    // After the event: keeps what arrived and starts the next read.
    Result<void> finish_read() {
        DWORD got = 0;
        if (!GetOverlappedResult(pipe_, &overlapped_, &got, FALSE))
            return settle(GetLastError());
        in_flight_ = false;
        const std::size_t room = captured_stream_limit - sink_.size(); // the rest is dropped
        sink_.append(buffer_.data(), std::min<std::size_t>(got, room));
        return start_read();
    }

private:
    Result<void> settle(DWORD code) {
        if (code == ERROR_IO_PENDING)
            return {};
        in_flight_ = false;
        if (code == ERROR_BROKEN_PIPE) { // the child closed its end
            done_ = true;
            return {};
        }
        return std::unexpected(error_from_windows("read from child", code));
    }

    HANDLE pipe_;
    std::string& sink_;
    ScopedHandle event_;
    OVERLAPPED overlapped_{};
    std::array<char, 65536> buffer_;
    bool in_flight_ = false;
    bool done_ = false;
};

using Clock = std::chrono::steady_clock;

// What a wait may last, in milliseconds, to stop at `deadline`; rounded up, so that it never
// wakes just before it and spins.
DWORD milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

// Both pipes are read on this thread: whichever read completes first is taken and renewed,
// so the child never blocks on a full pipe while we wait on the other. False when the
// deadline passes with a pipe still open.
Result<bool> drain(PipeReader& output, PipeReader& error, Clock::time_point deadline) {
    TRY(output.start_read());
    TRY(error.start_read());
    for (;;) {
        std::array<PipeReader*, 2> open{};
        std::array<HANDLE, 2> events{};
        DWORD count = 0;
        for (PipeReader* reader : {&output, &error}) {
            if (!reader->done()) {
                open[count] = reader;
                events[count++] = reader->event();
            }
        }
        if (count == 0)
            return true;
        const DWORD signalled = WaitForMultipleObjects(count, events.data(), FALSE,
                                                       milliseconds_until(deadline));
        if (signalled == WAIT_TIMEOUT)
            return false;
        if (signalled >= WAIT_OBJECT_0 + count)
            return std::unexpected(error_from_windows("wait for child output"));
        TRY(open[signalled - WAIT_OBJECT_0]->finish_read());
    }
}

} // namespace

Path executable_file_name(std::string_view bare_program_name) {
    return Path(to_wide(bare_program_name) + L".exe");
}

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

    CapturePipe output = TRY(make_capture_pipe());
    CapturePipe error = TRY(make_capture_pipe());
    SECURITY_ATTRIBUTES attributes = inheritable();
    ScopedHandle null_device(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &attributes, OPEN_EXISTING, 0, nullptr));
    if (!null_device)
        return std::unexpected(error_from_windows("open NUL"));

    STARTUPINFOW startup{};
    startup.hStdInput = null_device.get();
    startup.hStdOutput = output.write_end.get();
    startup.hStdError = error.write_end.get();
    // The child needs no console: everything it says goes into the pipes. It starts suspended,
    // so that it is in its job before it can start anything.
    Child child = TRY(create_process(program, arguments, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                     startup));
    // Without a job (a system that refuses one), the child alone can be stopped.
    ScopedHandle job = make_kill_on_close_job();
    if (job && !AssignProcessToJobObject(job.get(), child.process.get())) {
        report_event("process", "no job for the child: " +
                                    failure_text(error_from_windows("assign a job")));
        job.reset();
    }
    ResumeThread(child.thread.get());

    // Only the child may hold the write ends now, so the reads end when it does.
    output.write_end.reset();
    error.write_end.reset();
    CapturedOutput captured;
    Result<bool> ended = false;
    {
        PipeReader output_reader(output.read_end.get(), captured.standard_output);
        PipeReader error_reader(error.read_end.get(), captured.standard_error);
        ended = drain(output_reader, error_reader, deadline);
    }
    // A child we stopped listening to would wait for ever on a full pipe; one that closed its
    // output may still run on. Either is stopped at the deadline, with all it started.
    if (ended && *ended)
        ended = WaitForSingleObject(child.process.get(), milliseconds_until(deadline)) ==
                WAIT_OBJECT_0;
    if (!ended || !*ended) {
        if (!job || !TerminateJobObject(job.get(), 1))
            TerminateProcess(child.process.get(), 1);
    }
    if (WaitForSingleObject(child.process.get(), INFINITE) != WAIT_OBJECT_0)
        return std::unexpected(error_from_windows("wait for child"));
    DWORD exit_code = 0;
    if (GetExitCodeProcess(child.process.get(), &exit_code))
        report_event("process", "process " + std::to_string(GetProcessId(child.process.get())) +
                                    " ended: exit code " + std::to_string(exit_code));
    if (!TRY(std::move(ended)))
        return fail_with("No end within " + duration_text(time_limit) + ", so stopped");
    return captured;
}

Result<void> start_detached(const Path& program, const std::vector<std::string>& arguments) {
    // The child shares our standard handles but is attached to no console, so closing our
    // window does not end it; its process and thread handles are closed at once.
    STARTUPINFOW startup{};
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    TRY(create_process(program, arguments, DETACHED_PROCESS, startup));
    return {};
}

unsigned long current_process_id() { return GetCurrentProcessId(); }

} // namespace quorl
