#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/memory.h"

namespace quorl {
namespace {

TEST(PeakResidentBytesTest, GrowsWithMemoryInUse) {
    constexpr std::size_t size = 128 << 20;
    std::uint64_t before = peak_resident_bytes();
    std::vector<unsigned char> block(size, 1); // filled, so every page is really in use
    std::uint64_t after = peak_resident_bytes();
    EXPECT_GT(after, before + size / 2) << "block starts with " << int(block.front());
}

} // namespace
} // namespace quorl
