/*
 * Starts the launcher jar with the java of a given runtime folder as a detached process, and puts
 * the same context on a failed path conversion as on a failed start.
 */
#include "jre/system_java.h"
#include "launcher/launcher.h"
#include "platform/console.h"
#include "platform/process.h"

namespace quorl {
namespace {

Result<void> start_launcher(const Path& runtime_folder, const Path& launcher_path) {
    std::string launcher_text = TRY(path_to_utf8(launcher_path));
    return start_detached(java_executable(runtime_folder), {"-jar", std::move(launcher_text)});
}

} // namespace

Result<void> run_launcher(const Path& runtime_folder, const Path& launcher_path) {
    print_line("Run Launcher\n");
    return with_context(start_launcher(runtime_folder, launcher_path), "Can't run launcher");
}

} // namespace quorl
