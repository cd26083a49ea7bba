/*
 * Tests the steps that let a cut download go on from the bytes it kept. The validator and length
 * taken from a first 200 are what the resume record stores, and that record is what a later answer
 * is held against, with its Content-Range, validator and body length. Most tests are tables walked
 * by one loop; in the parser tables std::nullopt means the input was refused. Every function gets
 * its whole input as arguments, so no test sets up a server or a file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "net/content_range.h"
#include "net/http_date.h"
#include "net/resume_answer.h"
#include "net/resume_record.h"

namespace quorl {
namespace {

// Positions count from zero and the end is inclusive, so a range needs first <= last < length:
// 5-9/10 ends on the last byte, 5-10/10 one past it. The unit's case and outer spaces don't
// matter, but a sign or space beside a number does. The largest length taken is 2^64 - 1; one more
// must be refused, not wrap to 0.
TEST(ContentRangeTest, ReadsOnlyAWholeByteRangeWithinItsLength) {
    const std::pair<std::string, std::optional<ContentRange>> cases[] = {
        {"bytes 600000-999999/1000000", ContentRange{600000, 999999, 1000000}},
        {" Bytes 0-0/1 ", ContentRange{0, 0, 1}},
        {"BYTES 5-9/10", ContentRange{5, 9, 10}},
        {"bytes 18446744073709551613-18446744073709551614/18446744073709551615",
         ContentRange{18446744073709551613ull, 18446744073709551614ull, 18446744073709551615ull}},
        {"bytes 5-9/*", std::nullopt},              // length unknown
        {"bytes */10", std::nullopt},               // the 416 form
        {"bytes 9-5/10", std::nullopt},             // ends before it starts
        {"bytes 5-10/10", std::nullopt},            // past the end
        {"bytes 5-9/18446744073709551616", std::nullopt}, // overflow
        {"bytes -5-9/10", std::nullopt},
        {"bytes +5-9/10", std::nullopt},
        {"bytes 5 - 9/10", std::nullopt},
        {"bytes 5-9/10/11", std::nullopt},
        {"bytes 5-9", std::nullopt},
        {"bytes=5-9/10", std::nullopt},
        {"items 5-9/10", std::nullopt},
        {"bytes ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, range] : cases)
        EXPECT_EQ(parse_content_range(text), range) << text;
}

// The url holds a colon and an equals sign and the validator its own quotes, so a reader that cut
// a value at a later colon or stripped quotes would fail the round trip.
const ResumeRecord sample{"https://download.example/jre.zip?a=b", "\"5f3a-6b1c\"", 100'000'000,
                          61'200'000};

TEST(ResumeRecordTest, ReadsBackWhatItWrites) {
    // Compared with the literal text too: if writer and reader changed the format together, a
    // round trip alone would still pass while records already on disk became unreadable.
    const std::string text = resume_record_text(sample);
    EXPECT_EQ(text, "url: https://download.example/jre.zip?a=b\nvalidator: \"5f3a-6b1c\"\n"
                    "length: 100000000\non-disk: 61200000\n");
    EXPECT_EQ(parse_resume_record(text), sample);
    // The keys may come in any order, and a length of 1 with 0 bytes on disk is the smallest
    // record taken.
    EXPECT_EQ(parse_resume_record("on-disk: 0\nlength: 1\nvalidator: v\nurl: u\n"),
              (ResumeRecord{"u", "v", 1, 0}));
}

// A bad record yields nothing, never a partly filled one: a wrong offset or validator would join
// bytes that don't belong together.
TEST(ResumeRecordTest, DiscardsAnythingElse) {
    const std::string good = resume_record_text(sample);
    // The last newline is required because a cut number is still a number: "on-disk: 61200000" cut
    // to "on-disk: 612" would otherwise parse as a false offset. The count on disk may equal the
    // length but not pass it, and 18446744073709551616 is 2^64, one more than 64 bits hold.
    const std::string cases[] = {
        "",
        good.substr(0, good.size() - 1),                     // cut inside its last line
        good.substr(0, good.find("length")),                 // a key missing
        good + "url: https://other.example/\n",              // a key twice
        good + "colour: blue\n",                             // an unknown key
        good + "\n",                                         // an empty line
        "url: u\nvalidator: v\nlength: 10\non-disk: 11\n",   // more on disk than the file
        "url: u\nvalidator: v\nlength: 0\non-disk: 0\n",     // an empty file
        "url: u\nvalidator: v\nlength: -1\non-disk: 0\n",
        "url: u\nvalidator: v\nlength: 1e3\non-disk: 0\n",
        "url: u\nvalidator: v\nlength: 18446744073709551616\non-disk: 0\n",
        "url: u\nvalidator: \"a\"\rX: 1\nlength: 10\non-disk: 1\n", // a control character
        "url: u\nvalidator: \nlength: 10\non-disk: 1\n",    // an empty value
        "url:u\nvalidator: v\nlength: 10\non-disk: 1\n",
        std::string("url: u\0v\nvalidator: v\nlength: 10\non-disk: 1\n", 43),
        "\x00\x00\x00\x00\x00\x00\x00\x00",                 // what a power cut may leave
    };
    for (const std::string& text : cases)
        EXPECT_EQ(parse_resume_record(text), std::nullopt) << text;
}

ResponseHead head_of(int status, std::vector<HeaderField> headers) {
    return ResponseHead{status, std::move(headers), {}};
}

// Results are seconds since the start of 1970 in UTC: 16 Dec 2026 09:00:01 is 20803 days * 86400 +
// 9 * 3600 + 1 = 1797411601. Only outer spaces are forgiven; the day needs two digits and the
// month its exact case. Hour 24 and 29 Feb of a common year are refused instead of rolling over
// into the next day.
TEST(HttpDateTest, ReadsThePreferredFormOnly) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {" Wed, 16 Dec 2026 09:00:01 GMT ", 1797411601},
        {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},
        {"Mon, 29 Feb 2027 00:00:00 GMT", std::nullopt}, // not a leap year
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt}, // obsolete forms
        {"Sun Nov  6 08:49:37 1994", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:4a:37 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(parse_http_date(text), seconds) << text;
}

// An ETag, once present, settles the matter: a weak or malformed one gives no validator even where
// the dates would have qualified. Without one, Last-Modified must be earlier than Date by a second
// or more, since HTTP dates count whole seconds and two versions made within one second would
// share a date.
TEST(ResumeAnswerTest, TakesAStrongETagElseADateOlderThanTheAnswer) {
    const std::string date = "Wed, 16 Dec 2026 09:00:00 GMT";
    const std::string second_later = "Wed, 16 Dec 2026 09:00:01 GMT";
    const std::string a_day_later = "Thu, 17 Dec 2026 09:00:00 GMT";
    const std::pair<std::vector<HeaderField>, std::optional<std::string>> cases[] = {
        {{{"etag", "\"abc\""}, {"last-modified", date}, {"date", a_day_later}}, "\"abc\""},
        {{{"etag", " \"abc\" "}}, "\"abc\""},
        {{{"etag", "W/\"abc\""}, {"last-modified", date}, {"date", a_day_later}}, std::nullopt},
        {{{"etag", "W/\"abc\""}}, std::nullopt},
        {{{"etag", "abc"}, {"last-modified", date}, {"date", a_day_later}}, std::nullopt},
        {{{"etag", "\""}}, std::nullopt},
        {{{"etag", "\"a\rb\""}}, std::nullopt},
        {{{"last-modified", date}, {"date", second_later}}, date},
        {{{"last-modified", date}, {"date", a_day_later}}, date},
        {{{"last-modified", date}, {"date", date}}, std::nullopt}, // may change again this second
        {{{"last-modified", a_day_later}, {"date", date}}, std::nullopt},
        {{{"last-modified", date}}, std::nullopt},
        {{{"last-modified", "yesterday"}, {"date", a_day_later}}, std::nullopt},
        {{{"last-modified", date}, {"date", "tomorrow"}}, std::nullopt},
        {{}, std::nullopt},
    };
    // The last case has no headers, and front() on an empty vector is undefined, hence the check
    // in the label.
    for (const auto& [headers, validator] : cases)
        EXPECT_EQ(resume_validator_of(head_of(200, headers)), validator)
            << (headers.empty() ? "" : headers.front().value);
}

// Bytes are worth keeping only if a later request can name their version and tell where the file
// ends, so a 200, a length above 0 and a usable validator are all needed.
TEST(ResumeAnswerTest, KeepsOnlyAWholeAnswerWithALengthAndAValidator) {
    const auto tagged = head_of(200, {{"etag", "\"abc\""}});
    const auto kept = keepable_body(tagged, 10);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->validator, "\"abc\"");
    EXPECT_EQ(kept->length, 10u);
    EXPECT_FALSE(keepable_body(tagged, std::nullopt)) << "chunked or until the close";
    EXPECT_FALSE(keepable_body(tagged, 0));
    EXPECT_FALSE(keepable_body(head_of(200, {}), 10));
    EXPECT_FALSE(keepable_body(head_of(404, {{"etag", "\"abc\""}}), 10)) << "an error page";
    // A 206 carries a part, so its 10 bytes would not be the length of the file.
    EXPECT_FALSE(keepable_body(head_of(206, {{"etag", "\"abc\""}}), 10));
}

TEST(ResumeAnswerTest, JudgesTheAnswerToAResumedRequest) {
    // Asked for the rest of a 1000-byte file from byte 600, of the version the ETag names, or
    // of the one the date names.
    const ResumeRecord tagged{"u", "\"v1\"", 1000, 600};
    const std::string date = "Wed, 16 Dec 2026 09:00:00 GMT";
    // Same length and offset as the tagged record, so only the kind of validator differs between
    // the two.
    const ResumeRecord dated{"u", date, 1000, 600};
    const HeaderField same_tag{"etag", "\"v1\""};
    // Bytes 600 to 999 are 1000 - 600 = 400 bytes, the body length the matching cases give.
    const HeaderField rest{"content-range", "bytes 600-999/1000"};
    struct Case {
        const char* what;
        ResponseHead head;
        std::optional<std::uint64_t> body_length;
        ResumedAnswer verdict;
        // Null stands for the tagged record; only cases about a recorded date name another.
        const ResumeRecord* asked = nullptr;
    };
    // To append, everything must agree: a 206 from byte 600 to 999 of 1000, the recorded
    // validator, no content coding but identity, and a body of 400 bytes or of unknown length. Any
    // other 206 here, like the 416, leads to asking for the whole file. A 200 starts over whatever
    // its length.
    const Case cases[] = {
        {"the rest", head_of(206, {rest, same_tag}), 400, ResumedAnswer::append},
        {"the rest, chunked", head_of(206, {rest, same_tag}), std::nullopt,
         ResumedAnswer::append},
        {"the rest, identity", head_of(206, {rest, same_tag, {"content-encoding", "Identity"}}),
         400, ResumedAnswer::append},
        {"the rest by date", head_of(206, {rest, {"last-modified", date}}), 400,
         ResumedAnswer::append, &dated},
        {"another version's rest", head_of(206, {rest, {"etag", "\"v2\""}}), 400,
         ResumedAnswer::ask_whole},
        {"no validator", head_of(206, {rest}), 400, ResumedAnswer::ask_whole},
        {"a weak tag of the same version", head_of(206, {rest, {"etag", "W/\"v1\""}}), 400,
         ResumedAnswer::ask_whole},
        {"a date where a tag was recorded", head_of(206, {rest, {"last-modified", date}}), 400,
         ResumedAnswer::ask_whole},
        {"a tag where a date was recorded",
         head_of(206, {rest, {"etag", "\"v1\""}, {"last-modified", date}}), 400,
         ResumedAnswer::ask_whole, &dated},
        {"another date", head_of(206, {rest, {"last-modified", "Thu, 17 Dec 2026 09:00:00 GMT"}}),
         400, ResumedAnswer::ask_whole, &dated},
        {"gzip", head_of(206, {rest, same_tag, {"content-encoding", "gzip"}}), 400,
         ResumedAnswer::ask_whole},
        {"a whole file", head_of(200, {}), 1000, ResumedAnswer::start_over},
        {"a whole other file", head_of(200, {}), 5, ResumedAnswer::start_over},
        {"wrong start", head_of(206, {{"content-range", "bytes 500-999/1000"}, same_tag}), 500,
         ResumedAnswer::ask_whole},
        {"not up to the end", head_of(206, {{"content-range", "bytes 600-899/1000"}, same_tag}),
         300, ResumedAnswer::ask_whole},
        {"another length", head_of(206, {{"content-range", "bytes 600-1999/2000"}, same_tag}),
         1400, ResumedAnswer::ask_whole},
        {"the file grew", head_of(206, {{"content-range", "bytes 600-999/2000"}, same_tag}), 400,
         ResumedAnswer::ask_whole},
        {"range not satisfiable", head_of(416, {{"content-range", "bytes */1000"}}), 0,
         ResumedAnswer::ask_whole},
        {"gone", head_of(404, {}), 9, ResumedAnswer::keep},
        {"forbidden", head_of(403, {}), 9, ResumedAnswer::keep},
        {"unauthorized", head_of(401, {}), 9, ResumedAnswer::keep},
        {"no content-range", head_of(206, {same_tag}), 400, ResumedAnswer::ask_whole},
        {"malformed", head_of(206, {{"content-range", "bytes 600-/1000"}, same_tag}), 400,
         ResumedAnswer::ask_whole},
        {"past its length", head_of(206, {{"content-range", "bytes 600-1000/1000"}, same_tag}),
         401, ResumedAnswer::ask_whole},
        {"disagrees with content-length", head_of(206, {rest, same_tag}), 500,
         ResumedAnswer::ask_whole},
        {"busy", head_of(503, {}), 0, ResumedAnswer::try_later},
        {"too many requests", head_of(429, {}), 0, ResumedAnswer::try_later},
        {"request timeout", head_of(408, {}), 0, ResumedAnswer::try_later},
        {"bad gateway", head_of(502, {}), 0, ResumedAnswer::try_later},
        {"the last of the server errors", head_of(599, {}), 0, ResumedAnswer::try_later},
        {"not a server error", head_of(600, {}), 0, ResumedAnswer::ask_whole},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_resumed_answer(c.head, c.body_length, c.asked ? *c.asked : tagged),
                  c.verdict)
            << c.what;
}

// A request without a range sent while bytes are kept: only a 200 is the file from its first
// byte; busy too, the server keeps the bytes for a later try; any other answer leaves them.
TEST(ResumeParsingTest, JudgesThePlainRequestWhileBytesAreKept) {
    // Unlike after a resumed request, 206 and 416 give keep here, not ask_whole: this request
    // already asked for the whole file.
    const std::pair<int, ResumedAnswer> cases[] = {
        {200, ResumedAnswer::start_over}, {404, ResumedAnswer::keep},
        {403, ResumedAnswer::keep},       {206, ResumedAnswer::keep},
        {204, ResumedAnswer::keep},       {416, ResumedAnswer::keep},
        {301, ResumedAnswer::keep},       {503, ResumedAnswer::try_later},
        {429, ResumedAnswer::try_later},  {408, ResumedAnswer::try_later},
        {500, ResumedAnswer::try_later},
    };
    for (const auto& [status, verdict] : cases)
        EXPECT_EQ(judge_plain_answer(head_of(status, {})), verdict) << status;
}

} // namespace
} // namespace quorl
