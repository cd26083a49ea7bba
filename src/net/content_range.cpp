/*
 * Parses a Content-Range value by cutting it at its dash and slash, and accepts it only if the
 * three numbers make a possible range.
 */
#include "net/content_range.h"

#include "net/header_text.h"

namespace quorl {
namespace {

bool starts_with_unit(std::string_view text) {
    constexpr std::string_view unit = "bytes ";
    return text.size() > unit.size() && equals_ignoring_case(text.substr(0, unit.size()), unit);
}

} // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
    value = trim_blanks(value);
    if (!starts_with_unit(value))
        return std::nullopt;
    // The length of "bytes ", which was just checked.
    value.remove_prefix(6);
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    const auto first = plain_decimal(value.substr(0, dash));
    // In "100-199/200" the dash is at 3 and the slash at 7, leaving 3 characters from 4.
    const auto last = plain_decimal(value.substr(dash + 1, slash - dash - 1));
    const auto complete = plain_decimal(value.substr(slash + 1));
    // Positions count from 0, so 199 is the last byte of 200.
    if (!first || !last || !complete || *first > *last || *last >= *complete)
        return std::nullopt;
    return ContentRange{*first, *last, *complete};
}

} // namespace quorl
