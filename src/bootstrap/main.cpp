#include <chrono>

#include "bootstrap/progress_reporter.h"
#include "bootstrap/run_bootstrap.h"
#include "bootstrap/run_log.h"
#include "config/config.h"
#include "build_identity.h"
#include "embedded_config_text.h"
#include "platform/console.h"
#include "platform/library_search.h"

int main() {
    using namespace quorl;
    restrict_library_search();

    Result<Config> config = load_config(embedded_config_text);
    if (!config) {
        // A configuration that does not read is a defect of the build, not
        // something the player can act on: no report, no wait.
        print_error(failure_text(config.error()) + "\n");
        exit_process(2);
    }

    RunLog log(std::chrono::steady_clock::now(), "QUORLLauncher " QUORL_BUILD_IDENTITY);
    set_run_event_listener(&log);
    ProgressReporter progress(open_status_console(), std::chrono::steady_clock::now);
    set_output_line_listener(&progress);
    Result<void> started = run_bootstrap(*config, QUORL_RELEASE_API, progress, log);
    if (started) {
        log.finish_started();
        exit_process(0);
    }

    log.finish_failed(started.error());
    progress.fail();
    print_line(failure_text(started.error()) + "\n");
    // Only a person at the console reads the error stream; a redirected run stays as it was.
    if (progress.interactive() && log.path())
        print_error("Details: " + path_to_utf8(*log.path()).value_or("launcher.log") + "\n");
    started.emplace(); // the chain is released before the wait
    wait_forever();
}
