// The publisher's key from the configuration, on any text. A key is accepted only in the
// spelling openssl prints: written out again, it is exactly the text it was read from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "p256_spelling.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto key = quorl::read_p256_public_key(text);
    if (!key)
        return 0;
    require(public_key_text(*key) == text, "an accepted key is spelled as openssl spells it");
    return 0;
}
