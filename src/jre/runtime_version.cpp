/*
 * Reduces two spellings of a Java version, the configured one and the one in a runtime's `release`
 * file, to feature and update numbers that can be compared. The parsers eat a string_view from its
 * front: a helper that succeeds drops what it read, so its caller sees the tail and can refuse one
 * it doesn't know. Records are written and strictly read back here too, and a readable record
 * outranks the `release` file when a folder is matched against a version.
 */
#include "jre/runtime_version.h"

#include <charconv>
#include <vector>

namespace quorl {
namespace {

// Shared by the writer and the reader of records, trailing space included: with another spelling,
// records already on disk would no longer read.
constexpr std::string_view record_key = "jre_version: ";

// Reads the decimal number at the front of `text` and drops it from there.
std::optional<unsigned> take_number(std::string_view& text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // For an unsigned, from_chars takes neither a sign nor leading white space, and a number too
    // large for it is an error; `text` then stays as it was.
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

bool take_char(std::string_view& text, char wanted) {
    if (!text.starts_with(wanted))
        return false;
    text.remove_prefix(1);
    return true;
}

// "N", "N.I", "N.I.U" (and further numbers), as far as the text goes.
std::optional<std::vector<unsigned>> take_dotted(std::string_view& text) {
    std::vector<unsigned> numbers;
    // A dot must be followed by a number, so "17." fails as a whole. A result therefore holds at
    // least one number, which release_of relies on.
    do {
        const std::optional<unsigned> number = take_number(text);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    } while (take_char(text, '.'));
    return numbers;
}

// The third number is the update: 17.0.15 gives {17, 15}, while 17 and 17.0 give update 0. Numbers
// after the third are ignored.
JavaRelease release_of(const std::vector<unsigned>& numbers) {
    return {numbers[0], numbers.size() > 2 ? numbers[2] : 0};
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        // A line feed at the very end adds no empty line, but an empty line in between is kept.
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    }
    return lines;
}

} // namespace

// "8u232+10" is read as 8, then 232, and the tail "+10" is let through, giving {8, 232}.
// "1.8.0_232" is refused here, because "_" is no known tail.
std::optional<JavaRelease> release_of_jre_version(std::string_view jre_version) {
    std::string_view rest = jre_version;
    const std::optional<std::vector<unsigned>> numbers = take_dotted(rest);
    if (!numbers)
        return std::nullopt;
    JavaRelease release = release_of(*numbers);
    // Java 8 writes its update after a "u": "8u232".
    if (numbers->size() == 1 && take_char(rest, 'u')) {
        const std::optional<unsigned> update = take_number(rest);
        if (!update)
            return std::nullopt;
        release.update = *update;
    }
    // A build number or a pre-release name may follow; it makes no other update.
    if (!rest.empty() && !rest.starts_with('+') && !rest.starts_with('-'))
        return std::nullopt;
    return release;
}

std::optional<JavaRelease> release_in_release_file(std::string_view text) {
    constexpr std::string_view key = "JAVA_VERSION=\"";
    for (std::string_view line : lines_of(text)) {
        // The first line with the key decides: if its value is malformed, later lines are not
        // tried.
        if (!line.starts_with(key))
            continue;
        std::string_view rest = line.substr(key.size());
        const std::optional<std::vector<unsigned>> numbers = take_dotted(rest);
        if (!numbers)
            return std::nullopt;
        JavaRelease release = release_of(*numbers);
        // Up to Java 8 the version reads "1.<feature>.0_<update>".
        if ((*numbers)[0] == 1 && numbers->size() >= 2) {
            // "1.8.0_232" first became {1, 0}; its second number is the feature, so this makes it
            // {8, 0}, and the number after "_" makes it {8, 232}, equal to a configured
            // "8u232+10".
            release = {(*numbers)[1], 0};
            if (take_char(rest, '_')) {
                const std::optional<unsigned> update = take_number(rest);
                if (!update)
                    return std::nullopt;
                release.update = *update;
            }
        }
        // The closing quote must come right after the numbers, so a value such as "17-ea" is
        // refused, not cut to 17.
        if (rest != "\"")
            return std::nullopt;
        return release;
    }
    return std::nullopt;
}

std::string runtime_record_text(std::string_view jre_version) {
    return std::string(record_key) + std::string(jre_version) + "\n";
}

std::optional<std::string> jre_version_in_record(std::string_view text) {
    if (!text.ends_with('\n'))
        return std::nullopt; // cut short
    std::optional<std::string> version;
    for (std::string_view line : lines_of(text)) {
        if (!line.starts_with(record_key) || version)
            return std::nullopt;
        line.remove_prefix(record_key.size());
        if (line.empty())
            return std::nullopt;
        version = std::string(line);
    }
    return version;
}

bool runtime_holds_version(std::optional<std::string_view> record_text,
                           std::optional<std::string_view> release_file_text,
                           std::string_view jre_version) {
    // A record that can't be read is no mismatch; the `release` file is asked instead. That answer
    // is coarser: "8u232+9" and "8u232+10" differ by record but are equal there.
    if (record_text) {
        if (const std::optional<std::string> recorded = jre_version_in_record(*record_text))
            return *recorded == jre_version;
    }
    if (release_file_text) {
        const std::optional<JavaRelease> declared = release_in_release_file(*release_file_text);
        const std::optional<JavaRelease> wanted = release_of_jre_version(jre_version);
        if (declared && wanted)
            return *declared == *wanted;
    }
    return true;
}

} // namespace quorl
