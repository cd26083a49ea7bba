#pragma once

// The P-256 key and signature written out again in the one spelling the program reads, so
// that a target can tell whether what was accepted is exactly what it was given.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/p256_signature.h"

inline std::string base64_of(const std::vector<std::uint8_t>& bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i)
            group = (group << 8) | (i < count ? bytes[at + i] : 0);
        for (std::size_t digit = 0; digit < 4; ++digit)
            text += digit <= count ? alphabet[(group >> (18 - 6 * digit)) & 63] : '=';
    }
    return text;
}

// The key as `openssl pkey -pubout -outform DER | base64 -w0` prints it.
inline std::string public_key_text(const quorl::P256PublicKey& key) {
    std::vector<std::uint8_t> der = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                     0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                     0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
    der.insert(der.end(), key.x.begin(), key.x.end());
    der.insert(der.end(), key.y.begin(), key.y.end());
    return base64_of(der);
}

// A number as a DER INTEGER: no leading zero bytes but one that keeps it positive.
inline std::vector<std::uint8_t> der_integer(const std::array<std::uint8_t, 32>& number) {
    std::size_t first = 0;
    while (first + 1 < number.size() && number[first] == 0)
        ++first;
    std::vector<std::uint8_t> contents(number.begin() + first, number.end());
    if (contents[0] & 0x80)
        contents.insert(contents.begin(), 0);
    contents.insert(contents.begin(), {0x02, static_cast<std::uint8_t>(contents.size())});
    return contents;
}

inline std::vector<std::uint8_t> signature_der(const quorl::P256Signature& signature) {
    std::vector<std::uint8_t> numbers = der_integer(signature.r);
    const std::vector<std::uint8_t> s = der_integer(signature.s);
    numbers.insert(numbers.end(), s.begin(), s.end());
    std::vector<std::uint8_t> der = {0x30};
    if (numbers.size() >= 0x80)
        der.push_back(0x81);
    der.push_back(static_cast<std::uint8_t>(numbers.size()));
    der.insert(der.end(), numbers.begin(), numbers.end());
    return der;
}
