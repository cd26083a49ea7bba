// java.exe for the Windows tests: the twin of tests/support/fake-java, driven by the same
// environment variables (see there for the details):
//
//   FAKE_JAVA_RECORD=path          current folder, argv[0] and each argument, one per line
//                                  (UTF-8), written whole; argv as CommandLineToArgvW splits
//                                  our command line
//   FAKE_JAVA_STDOUT_FILE=path     copy that file to standard output
//   FAKE_JAVA_STDERR_FILE=path     then copy that file to standard error
//   FAKE_JAVA_FLOOD_BYTES=n        then n bytes to standard error, then n to standard output
//   FAKE_JAVA_EXIT_CODE=n          end with status n (default 0)
//   FAKE_JAVA_PROBE_WAIT_FOR=path  asked for its properties, first wait until that file exists
//   FAKE_JAVA_PROBE_LINGER=path    asked for its properties, close both output streams, start
//                                  a child of its own, and both append a line to `path` every
//                                  0.1 s for ever
//
// and behaves as a real java of its home does without them: a home with a `release` file
// lacking lib\rt.jar, or whose rt.jar lacks a ZIP's end record (cut short), dies at once with
// status 1 (one it can't open, held by another program, it takes as whole), and exactly
// `-XshowSettings:properties -version` with neither output file set names its home on standard
// error and records nothing.
//
// And one of its own:
//
//   FAKE_JAVA_CONSOLE_RECORD=path  write "console" or "no console" to `path`: whether this
//                                  process is attached to a console
//
// A fixture program, not part of the bootstrapper, so it talks to Win32 directly.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>
#include <string_view>

namespace {

std::wstring variable(const wchar_t* name) {
    DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0)
        return {};
    std::wstring value(length, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), length));
    return value;
}

std::string utf8(std::wstring_view wide) {
    if (wide.empty())
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                        length, nullptr, nullptr);
    return text;
}

void write_all(HANDLE to, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            ExitProcess(90);
        bytes.remove_prefix(written);
    }
}

std::string read_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                  FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        ExitProcess(91);
    std::string content;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    CloseHandle(file);
    return content;
}

// Written beside the target and moved over it, so a reader never sees half a record. Named by
// process, since two launchers may start at once (two copies of the program).
void write_file_whole(const std::wstring& path, std::string_view content) {
    const std::wstring partial = path + L".partial." + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        ExitProcess(92);
    write_all(file, content);
    CloseHandle(file);
    if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        ExitProcess(93);
}

void record_invocation(const std::wstring& path) {
    wchar_t folder[32768];
    DWORD length = GetCurrentDirectoryW(32768, folder);
    std::string record = utf8({folder, length}) + "\n";
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; i < count; ++i)
        record += utf8(argv[i]) + "\n";
    LocalFree(argv);
    write_file_whole(path, record);
}

void append_line(const std::wstring& path, std::string_view line) {
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                  FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        ExitProcess(94);
    write_all(file, line);
    CloseHandle(file);
}

[[noreturn]] void append_for_ever(const std::wstring& path, std::string_view line) {
    for (;;) {
        append_line(path, line);
        Sleep(100);
    }
}

// The child a lingering java starts: ours, with no handle of ours, and an argument that says
// what it is.
constexpr wchar_t linger_child_argument[] = L" --fake-java-linger-child";

void start_lingering_child() {
    wchar_t self[32768];
    GetModuleFileNameW(nullptr, self, 32768);
    std::wstring command_line = L"\"" + std::wstring(self) + L"\"" + linger_child_argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(self, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &created))
        ExitProcess(95);
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
}

// The folder above the one this program lies in: its java home.
std::wstring own_home() {
    wchar_t self[32768];
    const DWORD length = GetModuleFileNameW(nullptr, self, 32768);
    std::wstring home(self, length);
    for (int level = 0; level < 2; ++level) {
        const std::size_t separator = home.find_last_of(L"\\/");
        home.resize(separator == std::wstring::npos ? 0 : separator);
    }
    return home;
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether the file's last 22 bytes begin as a ZIP's end record does: a core class library
// cut short has none. One that can't be opened here is taken as whole.
bool ends_as_a_zip(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                              FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    char end[4] = {};
    DWORD got = 0;
    LARGE_INTEGER from_end{};
    from_end.QuadPart = -22;
    const bool read = SetFilePointerEx(file, from_end, nullptr, FILE_END) &&
                      ReadFile(file, end, sizeof end, &got, nullptr) && got == sizeof end;
    CloseHandle(file);
    return read && std::string_view(end, sizeof end) == std::string_view("PK\x05\x06", 4);
}

// Exactly the two arguments a probe passes.
bool asked_as_a_probe() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool probe = count == 3 && std::wstring_view(argv[1]) == L"-XshowSettings:properties" &&
                       std::wstring_view(argv[2]) == L"-version";
    LocalFree(argv);
    return probe;
}

} // namespace

int main() {
    const std::wstring home = own_home();
    const std::wstring core_library = home + L"\\lib\\rt.jar";
    if (is_file(home + L"\\release") &&
        (!is_file(core_library) || !ends_as_a_zip(core_library))) {
        write_all(GetStdHandle(STD_ERROR_HANDLE), "Error occurred during initialization of VM\r\n"
                                                  "java/lang/NoClassDefFoundError: "
                                                  "java/lang/Object\r\n");
        return 1;
    }
    if (auto path = variable(L"FAKE_JAVA_PROBE_LINGER"); !path.empty()) {
        if (std::wcsstr(GetCommandLineW(), linger_child_argument))
            append_for_ever(path, "child\n");
        if (std::wcsstr(GetCommandLineW(), L" -XshowSettings:properties")) {
            CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
            CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
            start_lingering_child();
            append_for_ever(path, "java\n");
        }
    }
    if (auto path = variable(L"FAKE_JAVA_PROBE_WAIT_FOR");
        !path.empty() && std::wcsstr(GetCommandLineW(), L" -XshowSettings:properties")) {
        while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            Sleep(50);
    }
    if (asked_as_a_probe() && variable(L"FAKE_JAVA_STDOUT_FILE").empty() &&
        variable(L"FAKE_JAVA_STDERR_FILE").empty()) {
        write_all(GetStdHandle(STD_ERROR_HANDLE),
                  "Property settings:\r\n    java.home = " + utf8(home) + "\r\n");
        return 0;
    }
    if (auto path = variable(L"FAKE_JAVA_RECORD"); !path.empty())
        record_invocation(path);
    if (auto path = variable(L"FAKE_JAVA_CONSOLE_RECORD"); !path.empty())
        write_file_whole(path, GetConsoleWindow() || GetConsoleCP() ? "console\n" : "no console\n");
    if (auto path = variable(L"FAKE_JAVA_STDOUT_FILE"); !path.empty())
        write_all(GetStdHandle(STD_OUTPUT_HANDLE), read_file(path));
    if (auto path = variable(L"FAKE_JAVA_STDERR_FILE"); !path.empty())
        write_all(GetStdHandle(STD_ERROR_HANDLE), read_file(path));
    if (auto bytes = variable(L"FAKE_JAVA_FLOOD_BYTES"); !bytes.empty()) {
        const std::string flood(std::stoul(bytes), 'x');
        write_all(GetStdHandle(STD_ERROR_HANDLE), flood);
        write_all(GetStdHandle(STD_OUTPUT_HANDLE), flood);
    }
    const std::wstring exit_code = variable(L"FAKE_JAVA_EXIT_CODE");
    return exit_code.empty() ? 0 : std::stoi(exit_code);
}
