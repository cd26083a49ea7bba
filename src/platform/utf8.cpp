#include "platform/utf8.h"

#include <cstddef>
#include <cstdint>

namespace quorl {
namespace {

struct Scan {
    std::size_t matched; // bytes that fit a well-formed sequence so far
    bool complete;       // whether they form the whole sequence
};

// Overlong forms, surrogates and values above U+10FFFF are ill-formed. An
// incomplete scan covers the maximal ill-formed prefix, which one U+FFFD
// replaces (the practice Unicode recommends).
Scan scan_sequence(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::uint8_t lead = byte(at);
    if (lead < 0x80)
        return {1, true};
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t matched = 1;
    for (; matched < length && at + matched < bytes.size(); ++matched) {
        std::uint8_t next = byte(at + matched);
        bool fits = matched == 1 ? (next >= low && next <= high) : (next & 0xC0) == 0x80;
        if (!fits)
            break;
    }
    return {matched, matched == length};
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        Scan scan = scan_sequence(bytes, at);
        if (!scan.complete)
            return false;
        at += scan.matched;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        Scan scan = scan_sequence(bytes, at);
        if (scan.complete)
            text.append(bytes.substr(at, scan.matched));
        else
            text.append("\xEF\xBF\xBD");
        at += scan.matched;
    }
    return text;
}

} // namespace quorl
