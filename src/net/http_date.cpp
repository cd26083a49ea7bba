/*
 * Turns a fixed-width HTTP date into seconds since 1970 in stages. parse_http_date checks the
 * length and separators first, so that each field can be cut out at a known offset, then has
 * digits and index_of read the slices. Both give an empty optional for text they can't read. The
 * calendar helpers don't check their arguments, so the ranges are tested before days_from_civil
 * runs.
 */
#include "net/http_date.h"

#include <array>

#include "net/header_text.h"

namespace quorl {
namespace {

constexpr std::array<std::string_view, 7> day_names{"Mon", "Tue", "Wed", "Thu",
                                                     "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> month_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Signs and blanks fail like any other non-digit. Empty text gives 0, and the callers' slices of
// at most four characters can't overflow an int.
std::optional<int> digits(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

template <std::size_t N>
std::optional<int> index_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    return std::nullopt;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // January and February count as the end of the year before, so a leap day falls on the last
    // day of its shifted year.
    year -= month <= 2;
    // Taking off 399 first makes the division round down for negative years: -1 lands in era -1,
    // not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    // March is month 0 here. For 6 November the month is 8, (153 * 8 + 2) / 5 is 245 days, and the
    // day makes it 250.
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // 1994-11-06 gives 4 * 146097 + 144155 - 719468 = 9075.
    return era * 146097 + day_of_era - 719468;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, since it indexes the array unchecked.
    return month == 2 && is_leap(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

} // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text) {
    text = trim_blanks(text);
    // "Sun, 06 Nov 1994 08:49:37 GMT": every field at its place.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    const auto weekday = index_of(day_names, text.substr(0, 3));
    const auto day = digits(text.substr(5, 2));
    const auto month = index_of(month_names, text.substr(8, 3));
    const auto year = digits(text.substr(12, 4));
    const auto hour = digits(text.substr(17, 2));
    const auto minute = digits(text.substr(20, 2));
    const auto second = digits(text.substr(23, 2));
    if (!weekday || !day || !month || !year || !hour || !minute || !second)
        return std::nullopt;
    // index_of counts from 0, hence the + 1. A second of 60 is let through for leap seconds and
    // adds up to the first second of the next minute.
    if (*day < 1 || *day > days_in_month(*year, *month + 1) || *hour > 23 || *minute > 59 ||
        *second > 60)
        return std::nullopt;
    return days_from_civil(*year, *month + 1, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

} // namespace quorl
