#include "launcher/signed_jar.h"

#include "base/run_events.h"

namespace quorl {
namespace {

Error failure_over(Error cause, std::string text) {
    return Error(std::move(text), std::make_unique<Error>(std::move(cause)));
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

WholeFileVerdict SignedJarCheck::accept_whole() {
    if (!hasher_)
        return rejected_file(Error(failure_text(hasher_.error())));
    Result<Sha256Digest> digest = hasher_->finish();
    if (!digest)
        return rejected_file(std::move(digest).error());
    // A signature that could not be fetched says nothing against the jar, which stays whole
    // for a later run to fetch only the signature.
    Result<SmallAnswer> answer = fetch_small_answer(signing_.signature_url);
    if (!answer)
        return undecided_file(
            failure_over(std::move(answer).error(), "No signature for the launcher jar"));
    if (!answer->succeeded())
        return undecided_file(
            Error("The signature at launcher_signature_url could not be fetched (status " +
                  std::to_string(answer->status) + ")"));
    const std::string& body = answer->body;
    Result<P256Signature> signature =
        read_p256_signature(std::as_bytes(std::span(body.data(), body.size())));
    if (!signature)
        return rejected_file(failure_over(std::move(signature).error(),
                                           "The answer at launcher_signature_url is not a "
                                           "signature (" +
                                               std::to_string(body.size()) + " bytes)"));
    Result<bool> matches = p256_signature_matches(signing_.key, *digest, *signature);
    if (!matches)
        return rejected_file(std::move(matches).error());
    if (!*matches)
        return rejected_file(Error("The launcher jar does not match its signature"));
    report_event("launcher", "the signature matches the jar");
    return {};
}

} // namespace quorl
