/*
 * Checks how a response is read from a byte stream: status line and headers first, then a body
 * framed by content-length, by chunks or by the close of the connection. Most tests feed a literal
 * script through a ScriptedStream into a StreamReader, call read_response_head and then read_body
 * on that same reader, and compare the status, the sink's text or the failure message. Three of
 * the tables run with several read sizes, because a line end or a chunk may be split anywhere
 * between two reads. An endless stream and a recording sink cover the size limit and the announced
 * length.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "net/body.h"
#include "net/response.h"
#include "net/stream_reader.h"
#include <optional>
#include <vector>

#include "result_matchers.h"
#include "scripted_stream.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::Succeeded;

// As a piece size this sets no bound of its own: in EndlessStream the minimum with the buffer's
// size leaves the buffer to decide how much a read returns.
constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();
// Size 1 puts a read boundary inside every \r\n and every chunk size, 7 lets the boundaries drift
// against the line ends, and the largest lets head and body arrive in one read.
constexpr std::size_t piece_sizes[] = {whole, 1, 7};

struct Response {
    int status;
    std::string body;
};

// Two literals below repeat this value and must change with it: the chunk size 3e8 (3*256 + 14*16
// + 8 = 1000) and the failure text "longer than 1000 bytes".
constexpr std::size_t body_limit = 1000;

// A failure in the head or in the body leaves through TRY as the result, so the failure table can
// match errors of both stages with one call.
Result<Response> read_response(const std::string& script, std::size_t piece, bool stays_open) {
    ScriptedStream stream(script, piece, stays_open);
    // One reader serves head and body: a read that fetches the end of the head may already hold
    // the first body bytes, and a second reader would miss them.
    StreamReader reader(stream);
    ResponseHead head = TRY(read_response_head(reader));
    TextSink sink(body_limit);
    TRY(read_body(reader, head, sink));
    return Response{head.status, sink.text};
}

// The texts are std::string so that cases can be built by concatenation; what only labels a failed
// check.
struct ResponseCase {
    const char* what;
    std::string script;
    bool stays_open; // the body's end must be found without waiting for the close
    int status;
    std::string body;
};

TEST(ResponseTest, ReadsEachBodyFraming) {
    // The chunked case joins chunks of 5, 7 and A (hexadecimal for 10) bytes into 22, skipping the
    // extension after the semicolon and the blank after the A. In the trailer case chunked wins
    // over content-length 99, and size lines ending in a bare line feed still count. Status 204
    // and 304 end the body at once, even with content-length 4, and a status that is no number is
    // reported as 503.
    const ResponseCase cases[] = {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, 200, "hello"},
        {"content-length with blanks", "HTTP/1.1 200 OK\r\ncontent-length:  3 \r\n\r\nabc", true,
         200, "abc"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n7;name=value\r\n, world\r\nA \r\n0123456789\r\n0\r\n\r\n",
         true, 200, "hello, world0123456789"},
        {"chunked with trailer, before content-length",
         "HTTP/1.1 200 OK\r\ncontent-length: 99\r\ntransfer-encoding:  Chunked \r\n\r\n"
         "3\nabc\n0\r\nx-checksum: 1\r\n\r\n",
         true, 200, "abc"},
        {"204 has no body", "HTTP/1.1 204 No Content\r\ncontent-length: 4\r\n\r\n", true, 204, ""},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", true, 304, ""},
        {"until close", "HTTP/1.1 404 Not Found\r\n\r\n<html>gone</html>", false, 404,
         "<html>gone</html>"},
        {"status without number", "HTTP/1.1 abc OK\r\ncontent-length: 1\r\n\r\nx", true, 503, "x"},
        {"status line without reason", "HTTP/1.1 500\r\n\r\nboom", false, 500, "boom"},
        {"header line without colon ignored",
         "HTTP/1.1 200 OK\r\njunk\r\ncontent-length:2\r\n\r\nok", true, 200, "ok"},
        {"the byte before each line feed is dropped", "HTTP/1.1 200 OK!\ncontent-length: 2!\n!\nhi",
         true, 200, "hi"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : piece_sizes) {
            auto response = read_response(c.script, piece, c.stays_open);
            // The assertion must come before the two checks below, which dereference the result;
            // it ends the whole test, so later cases do not run after a failure here.
            ASSERT_THAT(response, Succeeded()) << c.what << ", pieces of " << piece;
            EXPECT_EQ(response->status, c.status) << c.what << ", pieces of " << piece;
            EXPECT_EQ(response->body, c.body) << c.what << ", pieces of " << piece;
        }
    }
}

struct FailureCase {
    const char* what;
    std::string script;
    std::string failure;
};

TEST(ResponseTest, FailsOnBrokenResponses) {
    // Among the less obvious inputs, 10000000000000000 in hexadecimal is 2^64, one more than 64
    // bits can hold, and in the chunk of size 2 the c stands where the line end belongs. The
    // script "half" delivers 4 of 10 announced bytes. The last head has 300 * 1024 bytes of header
    // value and no line end, so the length limit has to strike before the close is reported.
    const FailureCase cases[] = {
        {"closed before the status line", "", "Connection closed before the response arrived"},
        // Without the empty line that ends the head, its framing may be missing: an empty
        // or cut body must not pass for a whole one.
        {"head cut inside the status line", "HTTP/1.1 20",
         "Connection closed inside the response head"},
        {"head cut after the status line", "HTTP/1.1 200 OK",
         "Connection closed inside the response head"},
        {"head cut after the status line's line feed", "HTTP/1.1 200 OK\r\n",
         "Connection closed inside the response head"},
        {"head cut inside the headers", "HTTP/1.1 200 OK\r\nx-a: b",
         "Connection closed inside the response head"},
        {"head cut before its framing header", "HTTP/1.1 200 OK\r\nx-a: b\r\n",
         "Connection closed inside the response head"},
        {"head cut inside its empty line", "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r",
         "Connection closed inside the response head"},
        {"status line not UTF-8", "HTTP/1.1 200 \xFF\r\n\r\n",
         "Response head line is not valid UTF-8"},
        {"header line not UTF-8", "HTTP/1.1 200 OK\r\nx-name: \xC3\x28\r\n\r\n",
         "Response head line is not valid UTF-8"},
        {"content-length not a number", "HTTP/1.1 200 OK\r\ncontent-length: 12a\r\n\r\n",
         "Invalid content-length 12a"},
        {"content-length negative", "HTTP/1.1 200 OK\r\ncontent-length: -1\r\n\r\n",
         "Invalid content-length -1"},
        {"content-length empty", "HTTP/1.1 200 OK\r\ncontent-length: \r\n\r\n",
         "Invalid content-length "},
        {"body shorter than content-length", "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\nhalf",
         "Connection closed before the whole body arrived"},
        {"chunk size not hexadecimal",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nzz\r\n", "Invalid chunk size"},
        {"chunk size missing", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n\r\n",
         "Invalid chunk size"},
        {"chunk size beyond 64 bits",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n10000000000000000\r\n",
         "Chunk size too large"},
        {"chunk data longer than its size",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
         "Chunk data longer than its size"},
        {"chunked body cut inside a chunk",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhel",
         "Connection closed before the last chunk"},
        {"chunked body cut before its last chunk",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n",
         "Connection closed before the last chunk"},
        {"head without end", "HTTP/1.1 200 OK\r\nx-long: " + std::string(300 * 1024, 'a'),
         "Response head too long"},
    };
    for (const auto& c : cases) {
        // The stream closes after the script here, since several cases depend on the close being
        // noticed as a cut.
        for (std::size_t piece : piece_sizes)
            EXPECT_THAT(read_response(c.script, piece, false), FailedWith(c.failure))
                << c.what << ", pieces of " << piece;
    }
}

// The chunk of size 0 already completes the body, so a close inside the trailer loses no body
// bytes; a close before that chunk is a failure in the table above.
TEST(ResponseTest, AcceptsAChunkedBodyWhoseTrailerIsCut) {
    auto response = read_response(
        "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nx-trailer:", 1,
        false);
    ASSERT_THAT(response, Succeeded());
    EXPECT_EQ(response->body, "ok");
}

// After the script, body bytes without end, as a hostile server would send them; counts
// what it served.
class EndlessStream final : public Stream {
public:
    EndlessStream(std::string script, std::size_t piece)
        : script_(std::move(script)), piece_(piece) {}

    // A read stops at the end of the script and never mixes script and filler. With a script of 45
    // bytes and pieces of 7, six reads return 7, the seventh returns 3, and the eighth is the
    // first to return filler. A read into a buffer that is not empty never returns 0, so the body
    // shows no end.
    Result<std::size_t> read_some(std::span<std::byte> buffer) override {
        std::size_t count = std::min(piece_, buffer.size());
        if (served < script_.size()) {
            count = std::min(count, script_.size() - served);
            std::memcpy(buffer.data(), script_.data() + served, count);
        } else {
            std::memset(buffer.data(), 'a', count);
        }
        // The counter is also the offset into the script, so it has to grow after the copy and by
        // exactly the count returned.
        served += count;
        return count;
    }
    Result<void> write_all(std::span<const std::byte>) override { return {}; }

    // Public because the limit test reads it to see how far the reader went.
    std::size_t served = 0;

private:
    std::string script_;
    std::size_t piece_;
};

// Both sides of the limit are tried for each framing: exactly 1000 bytes must pass, and a body
// that goes on must fail while the stream is still serving.
TEST(ResponseTest, TakesABodyUpToTheSinksLimitAndReadsNoFurther) {
    const std::string body(body_limit, 'a');
    struct Case {
        const char* what;
        std::string whole;   // a body of exactly the limit
        std::string endless; // a head whose body then never ends
    };
    // The two announced sizes of the endless heads lie far beyond the limit, and the until-close
    // head announces nothing, so there the limit can be noticed only while bytes arrive.
    const Case cases[] = {
        {"content-length",
         "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
         "HTTP/1.1 200 OK\r\ncontent-length: 99999999999999\r\n\r\n"},
        {"chunked",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n3e8\r\n" + body + "\r\n0\r\n\r\n",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nfffffffffffffff\r\n"},
        {"until close", "HTTP/1.1 200 OK\r\n\r\n" + body, "HTTP/1.1 200 OK\r\n\r\n"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : piece_sizes) {
            auto whole_body = read_response(c.whole, piece, false);
            ASSERT_THAT(whole_body, Succeeded()) << c.what << ", pieces of " << piece;
            EXPECT_EQ(whole_body->body, body) << c.what << ", pieces of " << piece;

            // Built by hand instead of through read_response, because the stream and the sink are
            // inspected after the failure.
            EndlessStream stream(c.endless, piece);
            StreamReader reader(stream);
            auto head = read_response_head(reader);
            ASSERT_THAT(head, Succeeded());
            TextSink sink(body_limit);
            EXPECT_THAT(read_body(reader, *head, sink),
                        FailedWith("Response body longer than 1000 bytes"))
                << c.what << ", pieces of " << piece;
            // The sink may keep what it took before the failure, but not one byte above its limit.
            EXPECT_LE(sink.text.size(), body_limit);
            // No more than the reader's one buffer beyond what the sink may hold.
            EXPECT_LE(stream.served, c.endless.size() + body_limit + 64 * 1024)
                << c.what << ", pieces of " << piece;
        }
    }
}

// Names are stored in lower case and looked up exactly, so "Location" finds nothing. Of two
// headers with one name the first is returned. A single blank after the colon is dropped and the
// others stay: "  two " becomes " two ".
TEST(ResponseHeadTest, KeepsHeadersWithLowerCaseNames) {
    ScriptedStream stream("HTTP/1.1 302 Found\r\nLocation: /next#x\r\nX-Two:  two \r\n"
                          "location: /second\r\n\r\n",
                          whole, true);
    StreamReader reader(stream);
    auto head = read_response_head(reader);
    ASSERT_THAT(head, Succeeded());
    EXPECT_EQ(head->status, 302);
    EXPECT_EQ(head->header("location"), "/next#x");
    EXPECT_EQ(head->header("x-two"), " two ");
    EXPECT_EQ(head->header("Location"), std::nullopt);
}

// The length a body announces, as its sink learns it before the first piece.
class LengthRecordingSink final : public BodySink {
public:
    Result<void> begin(const ResponseHead&, std::optional<std::uint64_t> length) override {
        announced.push_back(length);
        return {};
    }
    Result<void> write(std::span<const std::byte>) override { return {}; }
    std::vector<std::optional<std::uint64_t>> announced;
};

TEST(ResponseTest, TellsTheSinkTheAnnouncedLength) {
    // The length follows the framing really used, not the header: 204 announces 0 despite
    // content-length 4, and chunked announces none despite content-length 9. No length also stands
    // for a body that runs until the close.
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 5},
        {"HTTP/1.1 204 No Content\r\ncontent-length: 4\r\n\r\n", 0},
        {"HTTP/1.1 200 OK\r\ncontent-length: 9\r\ntransfer-encoding: chunked\r\n\r\n0\r\n\r\n",
         std::nullopt},
        {"HTTP/1.1 200 OK\r\n\r\nuntil the end", std::nullopt},
    };
    for (const auto& [script, length] : cases) {
        ScriptedStream stream(script, whole, false);
        StreamReader reader(stream);
        ResponseHead head = *read_response_head(reader);
        LengthRecordingSink sink;
        ASSERT_THAT(read_body(reader, head, sink), Succeeded()) << script;
        // ElementsAre with one value also demands that begin was called exactly once, even for the
        // response without a body.
        EXPECT_THAT(sink.announced, ::testing::ElementsAre(length)) << script;
    }
}

} // namespace
} // namespace quorl
