#include "jre/system_java.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_events.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace quorl {
namespace {

constexpr std::string_view java_home_key = "java.home";

// A java that hangs (a broken install, a dialog nobody sees) must not hold the run for ever;
// a working one answers in well under a second.
constexpr std::chrono::seconds probe_time_limit{30};
// The own runtime's java is asked only when its folder was found damaged, and on every such
// run; one that can't answer soon is taken for one that can't start the launcher.
constexpr std::chrono::seconds runtime_probe_time_limit{10};

// Unicode's White_Space code points, as UTF-8.
constexpr std::array<std::string_view, 25> white_space = {
    "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000",
    "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// The length of the white-space character at the start (or end) of the text, 0 if none.
std::size_t leading_white_space(std::string_view text) {
    for (std::string_view space : white_space)
        if (text.starts_with(space))
            return space.size();
    return 0;
}

std::size_t trailing_white_space(std::string_view text) {
    for (std::string_view space : white_space)
        if (text.ends_with(space))
            return space.size();
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t length = leading_white_space(text))
        text.remove_prefix(length);
    while (std::size_t length = trailing_white_space(text))
        text.remove_suffix(length);
    return text;
}

// Lines end at line feeds; one carriage return before a line feed, or at the very end, goes
// with the ending. Text after the last line feed is a line only when there is any.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

std::optional<std::string> java_home_in(std::string_view text) {
    for (std::string_view line : split_lines(text)) {
        if (line.find(java_home_key) == std::string_view::npos)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        return std::string(trim_white_space(line.substr(equals + 1)));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> java_home_from_probe_output(std::string_view standard_output,
                                                       std::string_view standard_error) {
    if (auto home = java_home_in(replace_invalid_utf8(standard_output)))
        return home;
    return java_home_in(replace_invalid_utf8(standard_error));
}

namespace {

// The home a java names when asked for its properties: a java that can't start its virtual
// machine (a core library gone) names none. `which` names the java in the log.
std::optional<std::string> probed_java_home(const Result<CapturedOutput>& output,
                                            std::string_view which) {
    if (!output) {
        report_event("jre", std::string(which) + " not usable: " + failure_text(output.error()));
        return std::nullopt;
    }
    auto home = java_home_from_probe_output(output->standard_output, output->standard_error);
    if (!home)
        report_event("jre", std::string(which) + " named no java.home");
    return home;
}

const std::vector<std::string> probe_arguments = {"-XshowSettings:properties", "-version"};

} // namespace

std::optional<Path> probe_system_java() {
    const auto home = probed_java_home(
        run_and_capture("java", probe_arguments, probe_time_limit), "system java");
    if (!home)
        return std::nullopt;
    // Only a runtime with JavaFX can run the launcher.
    Path folder = path_from_utf8(*home);
    const bool javafx = file_kind(folder / "lib" / "ext" / "jfxrt.jar") == FileKind::regular;
    report_event("jre", "system java.home " + *home + ", JavaFX marker lib/ext/jfxrt.jar " +
                            (javafx ? "present: runtime accepted" : "absent: runtime not used"));
    if (!javafx)
        return std::nullopt;
    return folder;
}

Path select_runtime_folder(bool check_jre, const Path& own_runtime_folder) {
    if (check_jre) {
        if (auto system_java = probe_system_java())
            return *system_java;
    }
    return own_runtime_folder;
}

bool runtime_java_answers(const Path& runtime_folder) {
    const bool answers =
        probed_java_home(run_and_capture_at(java_executable(runtime_folder), probe_arguments,
                                            runtime_probe_time_limit),
                         "the runtime's java")
            .has_value();
    report_event("jre", answers ? "the damaged runtime's java still starts"
                                : "the damaged runtime's java can't start");
    return answers;
}

Path java_executable(const Path& runtime_folder) {
    return runtime_folder / "bin" / executable_file_name("java");
}

} // namespace quorl
