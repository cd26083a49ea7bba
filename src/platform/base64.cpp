/*
 * Converts between bytes and base64 text, both ways through the same alphabet; decoding uses a
 * reverse table computed from it at compile time.
 */
#include "platform/base64.h"

#include <algorithm>
#include <array>

namespace quorl {
namespace {

constexpr std::uint8_t not_base64 = 0xff;

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> digit_values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_base64);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}();

} // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // At most two are taken as padding; a third "=" stays among the digits and fails there, as it
    // is not in the alphabet.
    while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=')
        ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() * 3 / 4);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (const char digit : digits) {
        const std::uint8_t value = digit_values[static_cast<unsigned char>(digit)];
        if (value == not_base64)
            return std::nullopt;
        // Holds only the bits not yet written out, at most 12 here. "TWE=" has the values 19, 22
        // and 4: the second digit completes 0x4D and leaves four bits, the third completes 0x61
        // and leaves two zero bits. "TWF=" would leave 01 and is refused.
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
            bits &= (1u << bit_count) - 1;
        }
    }
    // What is left over after the last byte must be zero, so that each byte string has one
    // spelling only.
    if (bits != 0)
        return std::nullopt;
    return bytes;
}

std::string encode_base64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        // Bytes missing from the last group count as zero, so its unused bits are zero, as
        // decode_base64() demands.
        for (std::size_t j = 0; j < 3; ++j)
            group = (group << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        // A group of count bytes fills count + 1 digits, the rest is padding: "M" alone becomes
        // "TQ==".
        for (std::size_t j = 0; j < 4; ++j)
            text += j <= count ? alphabet[(group >> (18 - 6 * j)) & 0x3f] : '=';
    }
    return text;
}

} // namespace quorl
