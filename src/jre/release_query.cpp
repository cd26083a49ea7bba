/*
 * Asks the release API for one field of a runtime build, as text: both fetches share a helper that
 * builds the path first, so a missing platform kind fails before any request goes out.
 */
#include "jre/release_query.h"

#include <utility>

#include "net/http.h"

namespace quorl {

namespace {

struct PlatformIdentity {
    // The views point at string literals, so they stay valid after identity_of returns.
    std::string_view os_name;
    std::string_view bitness;
};

PlatformIdentity identity_of(PlatformKind kind) {
    switch (kind) {
    case PlatformKind::linux_64:
        return {"linux", "64"};
    case PlatformKind::macos_64:
        return {"macos", "64"};
    case PlatformKind::windows_64:
        return {"windows", "64"};
    case PlatformKind::windows_32:
        return {"windows", "32"};
    }
    std::unreachable();
}

Result<std::string> fetch_release_field(const ReleaseQueryInputs& inputs, std::string_view field) {
    const std::string path = TRY(release_query_path(inputs, field));
    // An error page or a portal's answer is no digest and no address.
    return fetch_success_text(inputs.api_base + path, inputs.patience, inputs.budget.get());
}

} // namespace

Result<std::string> release_query_path(const ReleaseQueryInputs& inputs, std::string_view field) {
    if (!inputs.platform_kind)
        return fail_with("No runtime build for this processor architecture");
    const PlatformIdentity identity = identity_of(*inputs.platform_kind);

    // The version goes out verbatim: the API expects "8u232+10" with its "+" as is.
    std::string path = "/v1/liberica/releases?version=";
    path += inputs.jre_version;
    path += "&version-feature=8&fx=true&bitness=";
    path += identity.bitness;
    path += "&os=";
    path += identity.os_name;
    // The arch value is x86 for each kind; bitness alone tells windows_64 from windows_32, which
    // share the os name.
    path += "&arch=x86&installation-type=archive&bundle-type=jre&output=text&fields=";
    // The field goes last and unescaped, so it must already be fit for a URL: "sha1" ends the path
    // in "&fields=sha1".
    path += field;
    return path;
}

Result<std::string> fetch_release_sha1(const ReleaseQueryInputs& inputs) {
    return fetch_release_field(inputs, "sha1");
}

Result<std::string> fetch_release_download_url(const ReleaseQueryInputs& inputs) {
    return fetch_release_field(inputs, "downloadUrl");
}

} // namespace quorl
