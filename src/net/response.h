#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "net/stream_reader.h"

namespace quorl {

struct HeaderField {
    std::string name; // lower case
    std::string value;
};

struct ResponseHead {
    int status = 0;
    std::vector<HeaderField> headers; // in the order received
    std::string status_line;          // as received, for the run log

    // The first header of that (lower-case) name.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// The text between the first and the second blank of the status line as a number; a
// status line without one counts as 503.
[[nodiscard]] int status_code_of(std::string_view status_line);

// Splits at the first ":", lower-cases the name and drops one blank after the ":".
// Nothing for a line without ":".
[[nodiscard]] std::optional<HeaderField> split_header_line(std::string_view line);

// Reads the status line and the header lines up to the empty line. Fails when the stream
// ends before that line, and on a line that is not valid UTF-8.
[[nodiscard]] Result<ResponseHead> read_response_head(StreamReader& reader);

} // namespace quorl
