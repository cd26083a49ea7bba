#pragma once

#include <string>

#include "base/error.h"
#include "net/http.h"
#include "platform/digest.h"
#include "platform/p256_signature.h"

namespace quorl {

// What vouches for a launcher jar the publisher signs: their key, and where the jar's
// signature lies.
struct LauncherSigning {
    P256PublicKey key;
    std::string signature_url;
};

// Hashes the jar as it is written, and lets it take its name only once the signature
// fetched from the publisher's address proves it theirs. Its refusal says which of four
// went wrong: no signature, one that could not be fetched (its status), not a signature, or
// one that does not match; only the last two are verdicts on the jar, which the first two
// leave undecided.
class SignedJarCheck final : public DownloadObserver {
public:
    explicit SignedJarCheck(const LauncherSigning& signing) : signing_(signing) {}

    void restart() override;
    [[nodiscard]] Result<void> bytes(std::span<const std::byte> data) override;
    [[nodiscard]] WholeFileVerdict accept_whole() override;

private:
    const LauncherSigning& signing_;
    Result<Sha256Hasher> hasher_ = Sha256Hasher::create();
};

} // namespace quorl
