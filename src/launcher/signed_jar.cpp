#include "launcher/signed_jar.h"

#include "base/run_events.h"

namespace quorl {
namespace {

std::unexpected<Error> failure_over(Error cause, std::string text) {
    return std::unexpected<Error>(std::in_place, std::move(text),
                                  std::make_unique<Error>(std::move(cause)));
}

} // namespace

void SignedJarCheck::restart() { hasher_ = Sha256Hasher::create(); }

Result<void> SignedJarCheck::bytes(std::span<const std::byte> data) {
    // Unlike the runtime's digest, this one can't be made up for by reading the file again:
    // without it the jar can't be accepted, so the download ends here.
    if (!hasher_)
        return fail_with(failure_text(hasher_.error()));
    return hasher_->update(data);
}

Result<void> SignedJarCheck::accept_whole() {
    if (!hasher_)
        return fail_with(failure_text(hasher_.error()));
    const Sha256Digest digest = TRY(hasher_->finish());
    Result<SmallAnswer> answer = fetch_small_answer(signing_.signature_url);
    if (!answer)
        return failure_over(std::move(answer).error(), "No signature for the launcher jar");
    if (answer->status < 200 || answer->status > 299)
        return fail_with("The signature at launcher_signature_url could not be fetched (status " +
                         std::to_string(answer->status) + ")");
    const std::string& body = answer->body;
    Result<P256Signature> signature =
        read_p256_signature(std::as_bytes(std::span(body.data(), body.size())));
    if (!signature)
        return failure_over(std::move(signature).error(),
                            "The answer at launcher_signature_url is not a signature (" +
                                std::to_string(body.size()) + " bytes)");
    if (!TRY(p256_signature_matches(signing_.key, digest, *signature)))
        return fail_with("The launcher jar does not match its signature");
    report_event("launcher", "the signature matches the jar");
    return {};
}

} // namespace quorl
