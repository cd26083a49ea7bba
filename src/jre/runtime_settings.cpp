#include "jre/runtime_settings.h"

#include <algorithm>

#include "base/ascii_case.h"

namespace quorl {
namespace {

// How a rule of the table matches a path.
enum class Match {
    below,          // everything under the folder
    directly_in,    // a file of the folder itself, not of one below it, with the ending
    name,           // exactly this path
    in_a_folder_of, // the ending's name in any folder directly in this one
    anywhere_ending // any path with the ending
};

struct SettingsRule {
    Match match;
    std::string_view text;
    std::string_view ending = {};
};

// The one table of what the player keeps. Folders whose every file is a setting come whole;
// in Java 8's `lib/`, which holds the runtime's code too, the settings are named.
constexpr SettingsRule settings_rules[] = {
    // Java 8 layout.
    {Match::directly_in, "lib/", ".properties"}, // net, logging, sound, ... properties
    {Match::in_a_folder_of, "lib/", "/jvm.cfg"}, // lib/amd64/, lib/i386/: its virtual machines
    {Match::below, "lib/management/"},           // management and JMX passwords and access
    // Both layouts.
    {Match::name, "lib/jvm.cfg"},    // where Java 9 and later, and Java 8 for macOS, keep it
    {Match::name, "lib/tzdb.dat"},   // rewritten by the time-zone updater
    {Match::below, "lib/security/"}, // certificate stores (keytool's cacerts), policy files
    // Java 9 and later keep every other setting under conf/.
    {Match::below, "conf/"},
    // Class-data archives, written again by `java -Xshare:dump`, in either layout.
    {Match::anywhere_ending, "", ".jsa"},
};

bool matches(const SettingsRule& rule, std::string_view path) {
    switch (rule.match) {
    case Match::below:
        return path.starts_with(rule.text) && path.size() > rule.text.size();
    case Match::directly_in: {
        if (!path.starts_with(rule.text))
            return false;
        const std::string_view rest = path.substr(rule.text.size());
        return rest.find('/') == std::string_view::npos && rest.size() > rule.ending.size() &&
               rest.ends_with(rule.ending);
    }
    case Match::name:
        return path == rule.text;
    case Match::in_a_folder_of: {
        if (!path.starts_with(rule.text) || !path.ends_with(rule.ending))
            return false;
        const std::string_view rest = path.substr(rule.text.size());
        return rest.size() > rule.ending.size() &&
               rest.substr(0, rest.size() - rule.ending.size()).find('/') ==
                   std::string_view::npos;
    }
    case Match::anywhere_ending:
        return path.ends_with(rule.ending);
    }
    return false;
}

} // namespace

bool checked_for_presence_only(std::string_view path) {
    // Windows finds these whatever their case, so an administrator's "Lib\Security" is the same.
    const std::string folded = ascii_lowered(path);
    return std::ranges::any_of(settings_rules,
                               [&](const SettingsRule& rule) { return matches(rule, folded); });
}

} // namespace quorl
