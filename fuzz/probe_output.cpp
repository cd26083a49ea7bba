// The probe's output parser on any standard output and standard error. A home it finds
// must be valid UTF-8, one line, trimmed, and found on standard output whenever standard
// output alone gives one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "jre/system_java.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider input(bytes, size);
    const std::string standard_output = input.ConsumeRandomLengthString(size);
    const std::string standard_error = input.ConsumeRemainingBytesAsString();
    const auto home = quorl::java_home_from_probe_output(standard_output, standard_error);
    const auto home_on_output = quorl::java_home_from_probe_output(standard_output, "");
    if (home_on_output)
        require(home == home_on_output, "standard output decides first");
    if (!home)
        return 0;
    require(quorl::is_valid_utf8(*home), "the home is valid UTF-8");
    require(home->find('\n') == std::string::npos, "the home is one line");
    require(home->empty() || (home->front() != ' ' && home->front() != '\t' &&
                              home->back() != ' ' && home->back() != '\t' && home->back() != '\r'),
            "the home is trimmed");
    return 0;
}
