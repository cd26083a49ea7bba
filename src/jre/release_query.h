#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "jre/platform_kind.h"
#include "net/timeout.h"

namespace quorl {

struct ReleaseQueryInputs {
    // Scheme, host and optional port of the release API, without a trailing "/".
    std::string api_base;
    std::string jre_version;
    std::optional<PlatformKind> platform_kind;
    // How long the queries, and the download of the archive they name, wait for a server
    // that stalls.
    Patience patience = Patience::full;
    // The SHA-256 its publisher pinned for this version's archive on this platform, in
    // lower-case hexadecimal: the archive must have it as well as the published SHA-1.
    std::optional<std::string> pinned_sha256 = std::nullopt;
    // The network time they may take together in this run, shared by copies of these inputs;
    // none for work the launcher can't start without.
    std::shared_ptr<TimeBudget> budget = {};
};

// The path and query that ask the release API for one field of the matching runtime
// archive. Fails when the machine has no platform kind.
[[nodiscard]] Result<std::string> release_query_path(const ReleaseQueryInputs& inputs,
                                                     std::string_view field);

// The API's answer, exactly as received (a trailing line break stays); an answer whose status
// is not a success (2xx) fails.
[[nodiscard]] Result<std::string> fetch_release_sha1(const ReleaseQueryInputs& inputs);
[[nodiscard]] Result<std::string> fetch_release_download_url(const ReleaseQueryInputs& inputs);

} // namespace quorl
