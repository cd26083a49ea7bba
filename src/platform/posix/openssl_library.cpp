#include "platform/posix/openssl_library.h"

namespace quorl {
namespace {

Result<OpenSsl> find_openssl() {
    // libssl needs libcrypto; loaded first, a missing libcrypto is named as such.
    void* const libcrypto = TRY(load_shared_library("libcrypto.so.3"));
    void* const libssl = TRY(load_shared_library("libssl.so.3"));
    OpenSsl openssl(libcrypto, libssl);
    TRY(openssl.complete());
    return openssl;
}

// A failure is kept as its text: a failure value has one owner, and each call hands one out.
std::expected<OpenSsl, std::string> find_openssl_or_why_not() {
    Result<OpenSsl> found = find_openssl();
    if (!found)
        return std::unexpected(failure_chain_text(found.error()));
    return *found;
}

} // namespace

Result<void> OpenSsl::complete() const {
    TRY(libcrypto_.outcome());
    return libssl_.outcome();
}

Result<const OpenSsl*> load_openssl() {
    static const std::expected<OpenSsl, std::string> loaded = find_openssl_or_why_not();
    if (!loaded)
        return fail_with(loaded.error());
    return &*loaded;
}

} // namespace quorl
