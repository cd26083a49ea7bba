// A Content-Range value from a 206 answer. Whatever it holds, a range read from it lies
// inside its file (first <= last < length), and the range written out reads back the same:
// nothing of the text but the three numbers decides where bytes are appended.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "net/content_range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace quorl;
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto range = parse_content_range(text);
    if (!range)
        return 0;
    require(range->first <= range->last, "the range does not end before it starts");
    require(range->last < range->complete_length, "the range lies inside the file");
    const std::string again = "bytes " + std::to_string(range->first) + "-" +
                              std::to_string(range->last) + "/" +
                              std::to_string(range->complete_length);
    require(parse_content_range(again) == range, "the range written out reads back the same");
    return 0;
}
