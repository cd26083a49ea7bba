#pragma once

#include <string_view>

namespace quorl {

// Told before each line goes to standard output, so that a status shown beside the
// lines can step aside first.
class OutputLineListener {
public:
    virtual ~OutputLineListener() = default;
    virtual void before_line(std::string_view line_with_newline) = 0;
};

// One listener at a time; nullptr removes it.
void set_output_line_listener(OutputLineListener* listener);

// Writes the text to standard output and flushes at once.
void print_line(std::string_view line_with_newline);

// Writes the text to the error stream.
void print_error(std::string_view text);

// Blocks without end and without spending processor time.
[[noreturn]] void wait_forever();

// Flushes standard output and ends the process with the code.
[[noreturn]] void exit_process(int code);

} // namespace quorl
