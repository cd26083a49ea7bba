/*
 * Writes text to the standard streams, flushing after each call so that it appears at once, and
 * holds or ends the process.
 */
#include "platform/console.h"
#include "platform/standard_output.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quorl {

void write_standard_output(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void print_error(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void wait_forever() {
    // pause() returns after a signal handler has run, hence the loop.
    for (;;)
        ::pause();
}

void exit_process(int code) {
    std::fflush(stdout);
    std::exit(code);
}

} // namespace quorl
