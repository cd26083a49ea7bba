#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorl {

// What the bytes of a download's staging file are, kept beside it so that a later try, or
// the next run, can ask for the rest only.
struct ResumeRecord {
    std::string url;            // the address first asked for, before any redirect
    std::string validator;      // the answer's strong ETag, else its Last-Modified
    std::uint64_t length = 0;   // the whole file's length
    std::uint64_t on_disk = 0;  // bytes at the staging file's start known to be on disk

    friend bool operator==(const ResumeRecord&, const ResumeRecord&) = default;
};

// One "key: value" line each for url, validator, length and on-disk, in that order.
[[nodiscard]] std::string resume_record_text(const ResumeRecord& record);

// Nothing unless the text is a record as written above, lines in any order: every key once,
// no other line, each line ended by a line feed, values without control characters, the
// numbers plain decimal, a length above zero and no more on disk than that.
[[nodiscard]] std::optional<ResumeRecord> parse_resume_record(std::string_view text);

} // namespace quorl
