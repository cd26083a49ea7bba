/*
 * Puts text, a window title and progress on the console behind standard error. open_status_console
 * makes the object only when that stream is a console, and the mode it reads there decides whether
 * progress is also sent as an escape sequence. A progress change goes first to the shell's taskbar
 * interface, then, if escapes are processed, through write_status like any other text. The title
 * is saved at construction and comes back only when restore_title is called.
 */
#include "platform/status_console.h"

#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "platform/windows/os_error.h"

namespace quorl {
namespace {

// The console window's taskbar button, through the shell's own interface. A console
// without a window of its own (or a shell without the interface) has no button to show.
class TaskbarButton {
public:
    // Any step that fails leaves list_ null, which turns show into a no-op, so progress on the
    // button is optional and no error is reported.
    TaskbarButton() {
        window_ = GetConsoleWindow();
        if (!window_)
            return;
        // Success includes S_FALSE, when this thread had COM set up already; that too must be
        // matched by CoUninitialize. A thread already in another apartment model fails here and
        // must not be matched, hence the flag.
        com_ready_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        if (!com_ready_)
            return;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, reinterpret_cast<void**>(&list_))))
            list_ = nullptr;
        else if (FAILED(list_->HrInit()))
            release_list();
    }
    // The interface has to be released while COM is still up. COM is set up per thread, so
    // destruction belongs on the constructing thread.
    ~TaskbarButton() {
        release_list();
        if (com_ready_)
            CoUninitialize();
    }
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    void show(TaskbarProgress state, unsigned percent) {
        if (!list_)
            return;
        list_->SetProgressState(window_, flag_of(state));
        // SetProgressValue would turn an indeterminate button into a normal one, so the value is
        // sent only for states that show a share, and after the state, so that an error stays an
        // error.
        if (state == TaskbarProgress::normal || state == TaskbarProgress::error)
            list_->SetProgressValue(window_, percent, 100);
    }

private:
    static TBPFLAG flag_of(TaskbarProgress state) {
        switch (state) {
        case TaskbarProgress::none:
            return TBPF_NOPROGRESS;
        case TaskbarProgress::indeterminate:
            return TBPF_INDETERMINATE;
        case TaskbarProgress::normal:
            return TBPF_NORMAL;
        case TaskbarProgress::error:
            return TBPF_ERROR;
        }
        return TBPF_NOPROGRESS;
    }
    void release_list() {
        if (list_)
            list_->Release();
        list_ = nullptr;
    }

    HWND window_ = nullptr;
    bool com_ready_ = false;
    ITaskbarList3* list_ = nullptr;
};

// The progress sequence of terminals that take escape sequences (ESC ] 9 ; 4 ; state ;
// percent BEL); its state numbers follow the taskbar's.
std::string terminal_progress_sequence(TaskbarProgress state, unsigned percent) {
    int code = 0;
    switch (state) {
    case TaskbarProgress::none:
        code = 0;
        break;
    case TaskbarProgress::normal:
        code = 1;
        break;
    case TaskbarProgress::error:
        code = 2;
        break;
    case TaskbarProgress::indeterminate:
        code = 3;
        break;
    }
    // Normal at 40 percent gives ESC ]9;4;1;40 BEL. The percent is sent for every state, even none
    // and indeterminate.
    return "\x1b]9;4;" + std::to_string(code) + ";" + std::to_string(percent) + "\x07";
}

class WindowsConsoleStatus final : public StatusConsole {
public:
    WindowsConsoleStatus(HANDLE error_stream, DWORD mode)
        : error_stream_(error_stream),
          takes_escapes_((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        std::wstring title(1024, L'\0');
        // The call returns the number of characters copied, or 0 on failure, so the buffer shrinks
        // to the title itself or to an empty string.
        title.resize(GetConsoleTitleW(title.data(), static_cast<DWORD>(title.size())));
        original_title_ = std::move(title);
    }

    void write_status(std::string_view text) override {
        std::wstring wide = to_wide(text);
        std::wstring_view rest = wide;
        // One call may take only part of the text: if 6 of 10 UTF-16 units are written, the last 4
        // go round again. Failure drops the rest silently, and stopping at 0 written keeps the
        // loop from spinning.
        while (!rest.empty()) {
            DWORD written = 0;
            if (!WriteConsoleW(error_stream_, rest.data(), static_cast<DWORD>(rest.size()),
                               &written, nullptr) ||
                written == 0)
                return;
            rest.remove_prefix(written);
        }
    }
    void show_title(std::string_view title) override { SetConsoleTitleW(to_wide(title).c_str()); }
    void restore_title() override {
        // A title that could not be read cannot be put back; better ours than none.
        if (!original_title_.empty())
            SetConsoleTitleW(original_title_.c_str());
    }
    void show_taskbar(TaskbarProgress state, unsigned percent) override {
        taskbar_.show(state, percent);
        if (takes_escapes_)
            write_status(terminal_progress_sequence(state, percent));
    }

private:
    HANDLE error_stream_;
    bool takes_escapes_;
    std::wstring original_title_;
    TaskbarButton taskbar_;
};

} // namespace

std::unique_ptr<StatusConsole> open_status_console() {
    HANDLE error_stream = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, so redirected standard error yields null, which
    // callers must expect.
    if (error_stream == nullptr || error_stream == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(error_stream, &mode))
        return nullptr;
    return std::make_unique<WindowsConsoleStatus>(error_stream, mode);
}

} // namespace quorl
