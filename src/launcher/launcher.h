#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/progress.h"
#include "launcher/signed_jar.h"
#include "platform/path.h"

namespace quorl {

struct LauncherRequest {
    std::string launcher_url;
    std::optional<std::string> user_agent;
    // With it, a downloaded jar is kept only when its signature proves it the publisher's.
    std::optional<LauncherSigning> signing;
};

enum class LauncherVerdict { accepted, rejected };

// Fetches the launcher jar to `launcher_path`, reporting its bytes to `progress`. A body too
// small to be a launcher jar (an error page, say), or a jar the request's signing does not
// vouch for, is deleted, and the step fails: only a jar that passed is ever started.
[[nodiscard]] Result<void> download_launcher(const LauncherRequest& request,
                                             const Path& launcher_path,
                                             ProgressSink& progress = no_progress());

// Judges the copy at `launcher_path` by its size alone and deletes one it rejects.
[[nodiscard]] Result<LauncherVerdict> verify_launcher(const Path& launcher_path);

// The same judgement, for a run that may not write: a rejected copy stays.
[[nodiscard]] LauncherVerdict judge_launcher(const Path& launcher_path);

// Starts `java -jar <launcher_path>` from the runtime folder's bin folder, detached, and
// does not wait for it.
[[nodiscard]] Result<void> run_launcher(const Path& runtime_folder, const Path& launcher_path);

} // namespace quorl
