#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorl {

// The numbers of a Java release that tell one security update from another.
struct JavaRelease {
    unsigned feature;
    unsigned update;
    bool operator==(const JavaRelease&) const = default;
};

// A configured `jre_version`, such as "8u232+10" or "17.0.15+6".
[[nodiscard]] std::optional<JavaRelease> release_of_jre_version(std::string_view jre_version);

// The JAVA_VERSION line of a runtime's own `release` file, such as "1.8.0_232" or "17.0.15".
[[nodiscard]] std::optional<JavaRelease> release_in_release_file(std::string_view text);

// The record kept in a runtime folder of the configured version it was made from.
[[nodiscard]] std::string runtime_record_text(std::string_view jre_version);

// The version in a record; nothing for a record with a missing, repeated or unknown line
// or any other garbage, which is never guessed at.
[[nodiscard]] std::optional<std::string> jre_version_in_record(std::string_view text);

// Whether a runtime folder holds the configured version, from its record (exactly) or else
// its `release` file (feature and update numbers). When neither can be read it counts as a
// match: a runtime of 100 MB is not fetched again on a guess.
[[nodiscard]] bool runtime_holds_version(std::optional<std::string_view> record_text,
                                         std::optional<std::string_view> release_file_text,
                                         std::string_view jre_version);

} // namespace quorl
