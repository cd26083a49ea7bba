// A resume record as a power cut, a full disk or another program may have left it. Whatever
// it holds, a record read from it counts no more bytes than its file has, written out it reads
// back the same, and its validator can't add a line to the request that goes on from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "net/request.h"
#include "net/resume_record.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace quorl;
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto record = parse_resume_record(text);
    if (!record)
        return 0;
    require(record->length > 0 && record->on_disk <= record->length,
            "no more bytes on disk than the file has");
    require(parse_resume_record(resume_record_text(*record)) == record,
            "the record written out reads back the same");
    const auto head = request_head(split_url("https://download.example/jre.zip"), std::nullopt,
                                   ResumeFrom{record->on_disk, record->validator});
    require(head.has_value(), "a validator read from a record always fits its header line");
    std::size_t lines = 0;
    for (std::size_t at = head->find("\r\n"); at != std::string::npos;
         at = head->find("\r\n", at + 2))
        ++lines;
    require(lines == 5, "the request has its own lines only");
    return 0;
}
