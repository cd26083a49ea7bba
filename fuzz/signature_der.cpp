// A launcher jar's signature as the download server answers it, on any bytes. A signature is
// accepted only in its one DER spelling: written out again, it is exactly the bytes it was
// read from, so no two answers read as the same signature.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "p256_spelling.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto signature = quorl::read_p256_signature(
        std::as_bytes(std::span(bytes, size)));
    if (!signature)
        return 0;
    const std::vector<std::uint8_t> again = signature_der(*signature);
    require(again == std::vector<std::uint8_t>(bytes, bytes + size),
            "an accepted signature is its one DER spelling");
    return 0;
}
