#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorl {

// The part of a file a 206 answer carries: bytes `first` to `last`, both included, of a
// file of `complete_length` bytes.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t complete_length = 0;

    friend bool operator==(const ContentRange&, const ContentRange&) = default;
};

// Reads a Content-Range value, "bytes FIRST-LAST/COMPLETE", blanks around it allowed and the
// unit's case ignored. Nothing for anything else: another unit, "*" for the range or the
// length, numbers that are not plain decimal or that overflow, and a range that ends before it
// starts or reaches past the file's end.
[[nodiscard]] std::optional<ContentRange> parse_content_range(std::string_view value);

} // namespace quorl
