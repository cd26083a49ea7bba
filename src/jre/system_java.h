#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/path.h"

namespace quorl {

// The value of the first line holding "java.home" and an "=" among the probe's output lines
// (standard output's lines first, then standard error's), after the first "=" and trimmed of
// white space. Invalid UTF-8 is read as U+FFFD.
[[nodiscard]] std::optional<std::string> java_home_from_probe_output(std::string_view standard_output,
                                                                     std::string_view standard_error);

// Asks the system's `java` for its properties and gives its home folder when that runtime
// carries JavaFX. Silent; any failure means there is no usable system Java.
[[nodiscard]] std::optional<Path> probe_system_java();

// Whether the java of a runtime folder starts: asked for its properties as the system's java
// is, it names its home within a few seconds. Logged.
[[nodiscard]] bool runtime_java_answers(const Path& runtime_folder);

// The folder whose java runs the launcher: an accepted system Java (probed only when
// `check_jre` is set), else `own_runtime_folder`.
[[nodiscard]] Path select_runtime_folder(bool check_jre, const Path& own_runtime_folder);

// bin/java, or bin\java.exe on Windows, inside a runtime folder.
[[nodiscard]] Path java_executable(const Path& runtime_folder);

} // namespace quorl
