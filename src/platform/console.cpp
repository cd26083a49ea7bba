/*
 * Writes lines to standard output, telling the listener first; the listener is not owned, so it
 * must be removed before it is destroyed.
 */
#include "platform/console.h"

#include "platform/standard_output.h"

namespace quorl {
namespace {

OutputLineListener* output_line_listener = nullptr;

} // namespace

void set_output_line_listener(OutputLineListener* listener) { output_line_listener = listener; }

void print_line(std::string_view line_with_newline) {
    if (output_line_listener)
        output_line_listener->before_line(line_with_newline);
    write_standard_output(line_with_newline);
}

} // namespace quorl
