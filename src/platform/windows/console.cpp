#include "platform/console.h"
#include "platform/standard_output.h"

#include <windows.h>

#include <cstdlib>

namespace quorl {
namespace {

// Straight to the handle: the C runtime's text mode would turn "\n" into
// "\r\n", and the lines are to end with a line feed alone.
void write_all(DWORD which, std::string_view text) {
    HANDLE handle = GetStdHandle(which);
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0)
            return;
        text.remove_prefix(written);
    }
}

} // namespace

void write_standard_output(std::string_view text) { write_all(STD_OUTPUT_HANDLE, text); }

void print_error(std::string_view text) { write_all(STD_ERROR_HANDLE, text); }

void wait_forever() {
    for (;;)
        Sleep(INFINITE);
}

void exit_process(int code) { std::exit(code); }

} // namespace quorl
