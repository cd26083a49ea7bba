/*
 * Writes a resume record as text and reads it back strictly. The parser collects views into the
 * text, one per key, and copies them into a record only after every check has passed, so a damaged
 * record gives nothing rather than a part.
 */
#include "net/resume_record.h"

#include "net/header_text.h"

namespace quorl {
std::string resume_record_text(const ResumeRecord& record) {
    // The last line needs its line feed too: the parser takes a missing one as a sign of a cut-off
    // record.
    return "url: " + record.url + "\nvalidator: " + record.validator +
           "\nlength: " + std::to_string(record.length) +
           "\non-disk: " + std::to_string(record.on_disk) + "\n";
}

std::optional<ResumeRecord> parse_resume_record(std::string_view text) {
    std::optional<std::string_view> url, validator, length, on_disk;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut short: its last line may be too
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Splitting at the first ": " lets a value hold that pair itself.
        const std::size_t separator = line.find(": ");
        if (separator == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, separator);
        const std::string_view value = line.substr(separator + 2);
        if (value.empty() || has_control_character(value))
            return std::nullopt;
        // Points at the variable for this key. An unknown key gives null and a repeated one finds
        // its slot filled; either rejects the whole record.
        std::optional<std::string_view>* slot = key == "url"         ? &url
                                                : key == "validator" ? &validator
                                                : key == "length"    ? &length
                                                : key == "on-disk"   ? &on_disk
                                                                     : nullptr;
        if (!slot || *slot)
            return std::nullopt;
        *slot = value;
    }
    if (!url || !validator || !length || !on_disk)
        return std::nullopt;
    const auto whole = plain_decimal(*length);
    const auto kept = plain_decimal(*on_disk);
    // With a length of 100, 0 to 100 bytes on disk pass and 101 fails.
    if (!whole || !kept || *whole == 0 || *kept > *whole)
        return std::nullopt;
    return ResumeRecord{std::string(*url), std::string(*validator), *whole, *kept};
}

} // namespace quorl
