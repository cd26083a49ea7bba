#pragma once

#include "base/error.h"
#include <string_view>

#include "bootstrap/progress_reporter.h"
#include "bootstrap/run_log.h"
#include "config/config.h"

namespace quorl {

// Prepares the run's values once, then runs the attempts. Success means the
// launcher has been started; the caller then exits with code 0. The release
// API is scheme, host and optional port; the query paths are appended to it. The long steps
// report how far they are to `progress`. The run's block of `log` is opened in the data
// directory once that is known.
[[nodiscard]] Result<void> run_bootstrap(const Config& config, std::string_view release_api,
                                         ProgressReporter& progress, RunLog& log);

} // namespace quorl
