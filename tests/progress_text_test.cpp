#include "bootstrap/progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace quorl {
namespace {

TEST(ProgressText, SizesInDecimalUnits) {
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 kB"},
        {1540, "1.5 kB"},
        {999'949, "999.9 kB"},
        {999'950, "1.0 MB"}, // not "1000.0 kB"
        {41'300'000, "41.3 MB"},
        {98'249'999, "98.2 MB"},
        {2'500'000'000, "2.5 GB"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744.1 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(ProgressText, DurationsInTheLargestUsefulUnits) {
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "0 s"},       {9, "9 s"},         {59, "59 s"},
        {60, "1 min 00 s"}, {65, "1 min 05 s"}, {3599, "59 min 59 s"},
        {3600, "1 h 00 min"}, {7380, "2 h 03 min"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(duration_text(seconds), text) << seconds;
}

TEST(ProgressText, PercentRoundsDownSoThatOnlyTheEndIsWhole) {
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t done, total;
        unsigned percent;
    } cases[] = {
        {0, 100, 0},       {41, 100, 41},      {999, 1000, 99}, {1000, 1000, 100},
        {0, 0, 100},       {5, 3, 100},        {huge - 1, huge, 99}, {huge / 2, huge, 49},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_of(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST(ProgressText, TransferStatus) {
    const struct {
        const char* what;
        std::uint64_t done;
        std::optional<std::uint64_t> total;
        std::optional<std::uint64_t> rate;
        std::string status;
    } cases[] = {
        {"known length", 41'300'000, 98'200'000, 6'100'000,
         "  41.3 MB of 98.2 MB  42%  6.1 MB/s  10 s left"},
        {"time left rounds up", 0, 1000, 3, "  0 B of 1.0 kB  0%  3 B/s  5 min 34 s left"},
        {"unknown length", 41'300'000, std::nullopt, 6'100'000, "  41.3 MB  6.1 MB/s"},
        {"no rate yet", 512, 98'200'000, std::nullopt, "  512 B of 98.2 MB  0%"},
        {"zero rate", 512, 98'200'000, 0, "  512 B of 98.2 MB  0%"},
        {"zero rate, unknown length", 512, std::nullopt, 0, "  512 B"},
        {"done", 98'200'000, 98'200'000, 6'100'000, "  98.2 MB of 98.2 MB  100%  6.1 MB/s"},
        {"more than announced", 2000, 1000, 100, "  2.0 kB of 1.0 kB  100%  100 B/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytes_status(c.done, c.total, c.rate), c.status) << c.what;
}

TEST(ProgressText, ResumeStatus) {
    EXPECT_EQ(resume_status(61'200'000, 100'000'000), "  Resuming at 61.2 MB of 100.0 MB");
    EXPECT_EQ(resume_status(512, 2'000), "  Resuming at 512 B of 2.0 kB");
}

TEST(ProgressText, EntryStatus) {
    EXPECT_EQ(items_status(312, 1024), "  312 of 1024 entries  30%");
    EXPECT_EQ(items_status(0, 0), "  0 of 0 entries  100%");
}

TEST(ProgressText, WidthCountsCharactersNotBytes) {
    EXPECT_EQ(display_width(""), 0u);
    EXPECT_EQ(display_width("  1.0 kB"), 8u);
    EXPECT_EQ(display_width("finish\u2026"), 7u);
    EXPECT_EQ(display_width("\u6e2c\u00f6"), 2u);
}

} // namespace
} // namespace quorl
