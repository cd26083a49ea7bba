#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quorl {

void print_line(std::string_view line_with_newline) {
    std::fwrite(line_with_newline.data(), 1, line_with_newline.size(), stdout);
    std::fflush(stdout);
}

void print_error(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void wait_forever() {
    for (;;)
        ::pause();
}

void exit_process(int code) {
    std::fflush(stdout);
    std::exit(code);
}

} // namespace quorl
