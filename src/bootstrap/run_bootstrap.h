#pragma once

#include "bootstrap/error.h"
#include "config/config.h"

namespace quorl {

// Prepares the run's values once, then runs the attempts. Success means the
// launcher has been started; the caller then exits with code 0.
[[nodiscard]] Result<void> run_bootstrap(const Config& config);

} // namespace quorl
