#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/digest.h"

namespace quorl {

// A public key on the NIST P-256 curve: its point's two coordinates, big-endian.
struct P256PublicKey {
    std::array<std::uint8_t, 32> x{};
    std::array<std::uint8_t, 32> y{};
    bool operator==(const P256PublicKey&) const = default;
};

// An ECDSA signature made with a P-256 key: its two numbers, big-endian, 32 bytes each.
struct P256Signature {
    std::array<std::uint8_t, 32> r{};
    std::array<std::uint8_t, 32> s{};
};

// Reads the base64 of a DER SubjectPublicKeyInfo holding an uncompressed P-256 point, as
// `openssl pkey -pubout -outform DER | base64 -w0` prints it. The failure says what is wrong.
[[nodiscard]] Result<P256PublicKey> read_p256_public_key(std::string_view base64_text);

// Reads a DER ECDSA-Sig-Value (a sequence of two positive integers), as `openssl dgst -sign`
// writes it for a P-256 key. Only the one DER spelling of each signature is taken.
[[nodiscard]] Result<P256Signature> read_p256_signature(std::span<const std::byte> der);

// Whether `signature` is `key`'s ECDSA signature of `digest`. A failure means the check could
// not be made (or the key is no point of the curve), not that the signature is wrong.
[[nodiscard]] Result<bool> p256_signature_matches(const P256PublicKey& key,
                                                  const Sha256Digest& digest,
                                                  const P256Signature& signature);

} // namespace quorl
