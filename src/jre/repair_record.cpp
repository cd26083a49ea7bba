/*
 * Remembers what the last repair fetched, so that damage which comes back can be told from new
 * damage. repair_record_text turns a record into lines of text for a small file, and
 * parse_repair_record takes that text back whole or not at all. A file that is absent, cut short
 * or altered therefore reads as no record, and damage_came_back answers false to that, as it does
 * to another version.
 */
#include "jre/repair_record.h"

#include <algorithm>
#include <charconv>

#include "platform/files.h"

namespace quorl {
namespace {

constexpr std::string_view format_line = "quorl-runtime-repair: 1";
constexpr std::string_view version_key = "jre_version: ";
constexpr std::string_view file_key = "file: ";
constexpr std::string_view count_key = "files: ";
// A repair names at most the files of one manifest.
constexpr std::size_t record_limit = 8 * 1024 * 1024;

// An empty value counts as no match, so a bare `file: ` or `jre_version: ` line spoils the whole
// record.
std::optional<std::string_view> value_after(std::string_view line, std::string_view key) {
    if (!line.starts_with(key) || line.size() == key.size())
        return std::nullopt;
    return line.substr(key.size());
}

// from_chars stops at the first character that is no digit and still reports success, so the end
// is compared as well: "12x" gives nothing, not 12.
std::optional<std::size_t> count_in(std::string_view text) {
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return count;
}

} // namespace

std::string repair_record_text(const RepairRecord& record) {
    std::string text(format_line);
    text += '\n';
    text += version_key;
    text += record.jre_version;
    text += '\n';
    for (const std::string& file : record.files) {
        text += file_key;
        text += file;
        text += '\n';
    }
    // The count comes last, so a text cut exactly at a line's end still lacks it and is refused.
    text += count_key;
    text += std::to_string(record.files.size());
    text += '\n';
    return text;
}

std::optional<RepairRecord> parse_repair_record(std::string_view text) {
    if (!text.ends_with('\n'))
        return std::nullopt; // cut short
    std::vector<std::string_view> lines;
    // The text is known to end with a line feed, so find always succeeds here and `end + 1` can't
    // wrap around.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 3 || lines.front() != format_line)
        return std::nullopt;
    const std::optional<std::string_view> version = value_after(lines[1], version_key);
    const std::optional<std::string_view> count_text = value_after(lines.back(), count_key);
    const std::optional<std::size_t> count = count_text ? count_in(*count_text) : std::nullopt;
    // Three lines are not files: format, version and count. A record of two files has five lines,
    // and 5 - 3 = 2 must be its count; the check for three lines above keeps the subtraction from
    // wrapping.
    if (!version || !count || *count != lines.size() - 3)
        return std::nullopt;
    RepairRecord record{std::string(*version), {}};
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::optional<std::string_view> file = value_after(lines[i], file_key);
        if (!file)
            return std::nullopt;
        record.files.emplace_back(*file);
    }
    return record;
}

Result<void> write_repair_record(const Path& path, const RepairRecord& record) {
    return write_small_file(path, repair_record_text(record));
}

std::optional<RepairRecord> read_repair_record(const Path& path) {
    const std::optional<std::string> text = read_small_file(path, record_limit);
    if (!text)
        return std::nullopt;
    return parse_repair_record(*text);
}

bool damage_came_back(const std::optional<RepairRecord>& last_repair,
                      std::span<const std::string> damage, std::string_view jre_version) {
    // all_of is true for an empty range, so without the last test a whole runtime would pass for
    // damage come back.
    if (!last_repair || last_repair->jre_version != jre_version || damage.empty())
        return false;
    return std::ranges::all_of(damage, [&](const std::string& file) {
        return std::ranges::find(last_repair->files, file) != last_repair->files.end();
    });
}

} // namespace quorl
