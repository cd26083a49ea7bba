// Runs against tests/support/test_server.py, started by tests/support/with-test-servers,
// which also makes its test CA trusted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "net/exchange.h"
#include "net/http.h"
#include "net/timeout.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "live_server.h"
#include "recording_progress.h"
#include "result_matchers.h"
#include "temp_folder.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::hex;
using testing::http_url;
using testing::raw_answer;
using testing::server_port;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;
using testing::Succeeded;
using testing::TempFolder;

// Uses the name localhost, not the address as http_host does, since the certificate is checked
// against the host in the URL.
std::string https_url(const std::string& path) {
    return "https://localhost:" + server_port("QUORL_TEST_HTTPS_PORT") + path;
}

// Builds the path that makes the test server answer with the given status and location. The
// location goes through hex so that a whole URL fits into one path segment.
std::string redirect_to(int status, std::string_view location) {
    return "/redirect/" + std::to_string(status) + "/" + hex(location);
}

// The exact request the client is expected to send. The echo path returns what the server
// received, so comparing with this text also catches any header that shouldn't be there.
std::string request_of(const std::string& host_part, const std::string& resource,
                       const std::string& extra_lines = "") {
    return "GET " + resource + " HTTP/1.1\r\nHost: " + host_part + "\r\n" + extra_lines + "\r\n";
}

std::string http_host() { return "127.0.0.1:" + server_port("QUORL_TEST_HTTP_PORT"); }
std::string https_host() { return "localhost:" + server_port("QUORL_TEST_HTTPS_PORT"); }

// Where a server answers with exactly these bytes: over plain HTTP, over TLS ending with a
// close_notify, and over TLS ending without one (as many servers do, and as an attacker
// who cuts the connection would). TLS delivers the bytes in records of its own.
struct AnswerServer {
    const char* name;
    std::string (*url)(std::string_view response);
    bool ends_cleanly; // whether the end of the stream tells that nothing is missing
};

std::string answer_over_http(std::string_view response) { return http_url(raw_answer(response)); }
std::string answer_over_https(std::string_view response) { return https_url(raw_answer(response)); }
// Same answer as over https, but from the path where the server drops the connection without the
// close alert.
std::string answer_over_https_abruptly(std::string_view response) {
    return https_url("/raw-abrupt/" + hex(response));
}

const AnswerServer answer_servers[] = {
    {"http", &answer_over_http, true},
    {"https", &answer_over_https, true},
    {"https_abrupt", &answer_over_https_abruptly, false},
};

class HttpFramingTest : public ::testing::TestWithParam<AnswerServer> {};

// Gives each instance a readable name, such as
// LiveServers/HttpFramingTest.ReadsEachBodyFraming/https_abrupt. GoogleTest accepts only letters,
// digits and underscores here, so the names in the table must keep to those.
std::string answer_server_name(const ::testing::TestParamInfo<AnswerServer>& server) {
    return server.param.name;
}

INSTANTIATE_TEST_SUITE_P(LiveServers, HttpFramingTest, ::testing::ValuesIn(answer_servers),
                         answer_server_name);

// Runs each response against all three servers. Bodies framed by a length or by chunks must arrive
// even when the close alert is missing, because the framing itself tells where they end; only
// those that last until the close depend on how the stream ends.
TEST_P(HttpFramingTest, ReadsEachBodyFraming) {
    struct Case {
        const char* what;
        std::string response;
        std::string body;
        bool until_close; // the body ends only with the stream
    };
    // In the chunked case the sizes 4 and 6 give the 10 bytes of "Wikipedia ", while the extension
    // after the semicolon and the trailer are dropped. A 204 has no body, so the bytes after its
    // head are ignored. A status line without a number is still accepted.
    const Case cases[] = {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "hello", false},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "4\r\nWiki\r\n6;x=y\r\npedia \r\n0\r\nTrailer: t\r\n\r\n",
         "Wikipedia ", false},
        {"until close", "HTTP/1.1 200 OK\r\n\r\nuntil the end", "until the end", true},
        {"404 page", "HTTP/1.1 404 Not Found\r\n\r\n<html>missing</html>", "<html>missing</html>",
         true},
        {"no status number", "HTTP/1.1 OK\r\n\r\nstill a body", "still a body", true},
        {"204", "HTTP/1.1 204 No Content\r\n\r\nignored", "", false},
        {"a leading BOM stays", "HTTP/1.1 200 OK\r\n\r\n\xEF\xBB\xBFtext\r\n",
         "\xEF\xBB\xBFtext\r\n", true},
    };
    const AnswerServer& server = GetParam();
    for (const auto& c : cases) {
        auto text = fetch_text(server.url(c.response));
        // Without its close alert, a TLS stream's end may be a cut: a body that lasts until
        // then can't be told whole.
        if (c.until_close && !server.ends_cleanly)
            EXPECT_THAT(text, Not(Succeeded())) << c.what;
        else
            EXPECT_THAT(text, ::testing::Optional(c.body)) << c.what;
    }
}

// Each broken answer must fail with its own message, so the text tells a cut connection from a
// malformed one. The flag found_at_the_end separates faults that need the end of the stream from
// those visible in the bytes already read.
TEST_P(HttpFramingTest, FailsOnAnswersThatEndEarly) {
    struct Case {
        const char* what;
        std::string response;
        std::string failure;
        bool found_at_the_end; // the fault shows only once the stream has ended
    };
    // The cut body announces 100 bytes and delivers 9. The bytes C0 AF are never valid in UTF-8;
    // with a content-length of 11, which is exactly that body's size, the fault shows without
    // waiting for the close, while the same body without a length is judged only at the end.
    const Case cases[] = {
        {"closed before the status line", "", "Connection closed before the response arrived",
         true},
        {"closed inside the status line", "HTTP/1.1 200",
         "Connection closed inside the response head", true},
        {"closed inside the headers", "HTTP/1.1 200 OK\r\ncontent-len",
         "Connection closed inside the response head", true},
        {"closed before the empty line", "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n",
         "Connection closed inside the response head", true},
        {"cut body", "HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\nonly this",
         "Connection closed before the whole body arrived", true},
        {"cut chunked body", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n",
         "Connection closed before the last chunk", true},
        {"body until close not UTF-8", "HTTP/1.1 200 OK\r\n\r\nbad \xC0\xAF byte",
         "Response body is not valid UTF-8", true},
        {"bad chunk size", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nfive\r\n",
         "Invalid chunk size", false},
        {"bad content-length", "HTTP/1.1 200 OK\r\ncontent-length: 5 bytes\r\n\r\nhello",
         "Invalid content-length 5 bytes", false},
        {"redirect without location", "HTTP/1.1 302 Found\r\ncontent-length: 0\r\n\r\n",
         "Redirect without a location", false},
        {"framed body not UTF-8", "HTTP/1.1 200 OK\r\ncontent-length: 11\r\n\r\nbad \xC0\xAF byte",
         "Response body is not valid UTF-8", false},
    };
    const AnswerServer& server = GetParam();
    for (const auto& c : cases) {
        auto text = fetch_text(server.url(c.response));
        // An end without the close alert fails the read itself, in the TLS layer's words.
        if (c.found_at_the_end && !server.ends_cleanly)
            EXPECT_THAT(text, Not(Succeeded())) << c.what;
        else
            EXPECT_THAT(text, FailedWith(c.failure)) << c.what;
    }
}

TEST(LiveTlsTest, TakesABodyUntilTheCloseAsWholeOnlyAfterTheCloseAlert) {
    // A TLS record carries at most 16384 bytes of content, so 20000 bytes need more than one, yet
    // they stay below the 65536 that fetch_text accepts.
    const std::string response = "HTTP/1.1 200 OK\r\n\r\n" + std::string(20000, 'b');
    EXPECT_THAT(fetch_text(answer_over_https(response)),
                ::testing::Optional(std::string(20000, 'b')));
    EXPECT_THAT(fetch_text(answer_over_https_abruptly(response)), Not(Succeeded()));

    TempFolder folder;
    // A download has to discard what it already received as well: neither the target nor a partial
    // file may remain in the folder.
    EXPECT_THAT(download_file(answer_over_https_abruptly(response), std::nullopt,
                              folder / "Launcher.jar"),
                Not(Succeeded()));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a cut body was kept";
    // Plain HTTP has no such alert: its body lasts until the connection ends.
    EXPECT_THAT(fetch_text(answer_over_http(response)),
                ::testing::Optional(std::string(20000, 'b')));
}

TEST(LiveHttpTest, SendsOnlyTheRequestLineAndHost) {
    EXPECT_THAT(fetch_text(http_url("/echo-request")),
                ::testing::Optional(request_of(http_host(), "/echo-request")));
    // The query and its %20 must reach the server as written, neither decoded nor escaped a second
    // time.
    EXPECT_THAT(fetch_text(https_url("/echo-request?a=b%20c")),
                ::testing::Optional(request_of(https_host(), "/echo-request?a=b%20c")));
}

// An error status is no failure here: the call succeeds with the error page as its text, so
// callers can't take success as proof that the resource was found.
TEST(LiveHttpTest, GivesTheBodyWhateverTheStatus) {
    EXPECT_THAT(fetch_text(http_url("/status/404")),
                ::testing::Optional(std::string("body of 404")));
    EXPECT_THAT(fetch_text(https_url("/status/500")),
                ::testing::Optional(std::string("body of 500")));
}

TEST(LiveHttpTest, FollowsRedirects) {
    // A bare path stays on the host; the fragment travels along.
    EXPECT_THAT(fetch_text(http_url(redirect_to(301, "/echo-request") + "#part")),
                ::testing::Optional(request_of(http_host(), "/echo-request#part")));
    // Plain http may lead to https.
    EXPECT_THAT(fetch_text(http_url(redirect_to(307, https_url("/echo-request")))),
                ::testing::Optional(request_of(https_host(), "/echo-request")));
    // A bare path keeps the scheme too. Had it been resolved to plain http, the step down from
    // https would have been refused.
    EXPECT_THAT(fetch_text(https_url(redirect_to(303, "/status/200"))),
                ::testing::Optional(std::string("body of 200")));
    // 308 is final.
    EXPECT_THAT(fetch_text(http_url(redirect_to(308, "/status/200"))),
                ::testing::Optional(std::string("redirect body")));
}

// The limit counts redirects followed, not requests: 100 redirects and then the final answer still
// pass, one more fails.
TEST(LiveHttpTest, FollowsAHundredRedirectsAndNoMore) {
    EXPECT_THAT(fetch_text(http_url("/chain/100")),
                ::testing::Optional(std::string("end of chain")));
    EXPECT_THAT(fetch_text(http_url("/chain/101")), FailedWith("Too many redirections"));
}

// The message differs from the one for too many redirects, so a repeated address is recognised as
// such and not merely by running into the limit of a hundred. The second address covers a loop on
// https.
TEST(LiveHttpTest, FailsOnRedirectLoops) {
    EXPECT_THAT(fetch_text(http_url("/loop/a")), FailedWith("Redirection loop"));
    EXPECT_THAT(fetch_text(https_url("/self")), FailedWith("Redirection loop"));
}

// The location itself is valid and its server reachable, so only the change from https to plain
// http can cause this failure.
TEST(LiveHttpTest, RefusesARedirectFromHttpsToPlainHttp) {
    EXPECT_THAT(fetch_text(https_url(redirect_to(302, http_url("/echo-request")))),
                FailedWith("Redirect from https to plain http refused"));
}

// Covers two separate checks: that the certificate is issued for the host asked for, and that its
// issuer is trusted. Each has a port of its own, and dropping either check would let one of the
// fetches succeed.
TEST(LiveHttpTest, RefusesServersWithoutAValidCertificate) {
    std::string wrong_host =
        "https://localhost:" + server_port("QUORL_TEST_HTTPS_WRONG_HOST_PORT") + "/status/200";
    std::string untrusted =
        "https://localhost:" + server_port("QUORL_TEST_HTTPS_UNTRUSTED_PORT") + "/status/200";
    // The same server, with a certificate from the trusted CA, is accepted under its own name.
    auto same_server_by_its_name = fetch_text(https_url("/status/200"));
    // The control case: without it, a TLS setup that refuses everything would pass the checks
    // below.
    EXPECT_THAT(same_server_by_its_name, Succeeded());

    auto refused_host = fetch_text(wrong_host);
    // This has to be an ASSERT, because error() may only be read from a result that failed.
    ASSERT_FALSE(refused_host) << "accepted a certificate for another host name";
    EXPECT_THAT(failure_text(refused_host.error()), HasSubstr("TLS"));
    auto refused_ca = fetch_text(untrusted);
    ASSERT_FALSE(refused_ca) << "accepted a certificate from an untrusted CA";
    EXPECT_THAT(failure_text(refused_ca.error()), HasSubstr("TLS"));
}

TEST(LiveHttpTest, RefusesServersWithoutTls12) {
    auto refused = fetch_text("https://localhost:" + server_port("QUORL_TEST_HTTPS_TLS_1_1_PORT") +
                              "/status/200");
    ASSERT_FALSE(refused) << "talked TLS 1.1";
    // The wording names the handshake, so the refusal comes before any request is sent.
    EXPECT_THAT(failure_text(refused.error()), HasSubstr("TLS handshake with localhost failed"));
}

TEST(LiveHttpTest, MissesItsDeadlineOnASlowServer) {
    // Each byte comes in time for a per-read limit, but the whole answer takes longer than
    // the connection's deadline allows.
    TextSink body(text_body_limit);
    // The first timeout is the deadline for the whole connection, the second the limit on silence.
    // With the second left unset, only the total time can end this exchange.
    EXPECT_THAT(run_exchange(http_url("/trickle/6"), std::nullopt,
                             HttpTimeouts{std::chrono::seconds(1), std::nullopt}, body),
                FailedWith("Connection timed out"));
}

TEST(LiveHttpTest, FailsAtOnceWhenTheConnectionIsRefused) {
    // No limit may stretch a refusal: neither the idle limit of a run without a setting, nor
    // a setting's deadline, nor the absence of both.
    const std::string port = server_port("QUORL_TEST_REFUSED_PORT");
    const HttpTimeouts settings[] = {http_timeouts_of(std::nullopt), http_timeouts_of("5"),
                                     HttpTimeouts{std::nullopt, std::nullopt}};
    for (const HttpTimeouts& timeouts : settings) {
        TextSink body(text_body_limit);
        // The steady clock can't be moved by a change of the system time, which would distort the
        // measured span.
        const auto start = std::chrono::steady_clock::now();
        auto refused = run_exchange("http://127.0.0.1:" + port + "/", std::nullopt, timeouts, body);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(refused) << "connected to a port nobody listens on";
        // The message must name host and port, so that a user can see which server refused.
        EXPECT_THAT(failure_text(refused.error()), HasSubstr("Can't connect to 127.0.0.1:" + port));
        EXPECT_LT(took, std::chrono::seconds(3))
            << "deadline " << timeouts.per_connection.value_or(std::chrono::seconds(0)).count()
            << " s, idle limit " << timeouts.idle_limit.value_or(std::chrono::seconds(0)).count()
            << " s";
    }
}

TEST(LiveHttpTest, GivesUpOnAPeerThatFallsSilent) {
    const HttpTimeouts idle_for_a_second{std::nullopt, std::chrono::seconds(1)};
    // Announces 10 bytes but carries 3, so the client is left waiting inside the body. The bare
    // /stall/ address has no bytes to send and covers the wait for the response head.
    const std::string cut_short = "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\nabc";
    for (const std::string& url : {http_url("/stall/"), https_url("/stall/"),
                                   http_url("/stall/" + hex(cut_short)),
                                   https_url("/stall/" + hex(cut_short))}) {
        TextSink body(text_body_limit);
        EXPECT_THAT(run_exchange(url, std::nullopt, idle_for_a_second, body),
                    FailedWith("Connection timed out"))
            << url;
    }
    // A slow peer that keeps delivering is no stalled one, however long the whole takes.
    TextSink body(text_body_limit);
    // The same limit of one second on silence applies, but here every byte that arrives starts the
    // wait afresh.
    EXPECT_THAT(run_exchange(http_url("/trickle/4"), std::nullopt, idle_for_a_second, body),
                Succeeded());
    // The length is needed because the first byte is zero; without it the expected string would be
    // empty.
    EXPECT_EQ(body.text, std::string("\x00\x01\x02\x03", 4));
}

TEST(LiveHttpTest, RefusesAHugeTextAnswerWithoutHoldingIt) {
    // Made by the server as it goes; far more than the bound, in each framing and over TLS.
    const std::string path = "/bytes/" + std::to_string(300ull << 20);
    constexpr std::uint64_t allowed_growth = 16ull << 20;
    for (const std::string& url : {http_url(path), https_url(path + "/chunked"),
                                   http_url(path + "/chunked"), https_url(path + "/close"),
                                   http_url(path + "/close")}) {
        // The peak only ever rises during the life of the process, so the unsigned subtraction
        // below can't wrap around.
        std::uint64_t peak_before = peak_resident_bytes();
        EXPECT_THAT(fetch_text(url), FailedWith("Response body longer than 65536 bytes")) << url;
        EXPECT_LT(peak_resident_bytes() - peak_before, allowed_growth) << url;
    }
}

// GoogleTest builds a new fixture for each test, so every download starts with an empty folder and
// checks on leftovers see only their own test's files.
class LiveDownloadTest : public ::testing::Test {
protected:
    TempFolder folder;
};

// The first request goes over http and the echo comes from the https server after the redirect, so
// a header found in the file was sent again to the second host.
TEST_F(LiveDownloadTest, SendsTheUserAgentOnlyWhenGivenAndAlongRedirects) {
    struct Case {
        std::optional<std::string> user_agent;
        std::string lines;
    };
    // An absent agent and an empty one differ: the first sends no header line at all, the second
    // sends the line with an empty value.
    const Case cases[] = {
        {std::nullopt, ""},
        {"", "User-Agent: \r\n"},
        {"QUORL/0.1.1 (test)", "User-Agent: QUORL/0.1.1 (test)\r\n"},
    };
    for (const auto& [user_agent, lines] : cases) {
        Path target = folder / "echo";
        ASSERT_THAT(download_file(http_url(redirect_to(302, https_url("/echo-request"))),
                                  user_agent, target),
                    Succeeded());
        EXPECT_EQ(read_file(target), request_of(https_host(), "/echo-request", lines));
        // Removed so that the next round can't pass by reading the echo of the previous one.
        std::filesystem::remove(target);
    }
}

TEST_F(LiveDownloadTest, StoresAnyBodyUnchangedInNewFolders) {
    Path target = folder / "new" / "folders" / "Launcher.jar";
    // Exactly 22 bytes, given explicitly because of the zero byte inside. The FF byte would make
    // fetch_text fail, while a download has to keep it, along with the line break and the zero.
    std::string bytes("not \xFF UTF-8 \r\n\0 at all", 22);
    ASSERT_THAT(download_file(https_url(raw_answer("HTTP/1.1 404 Not Found\r\n\r\n" + bytes)),
                              std::nullopt, target),
                Succeeded());
    EXPECT_EQ(read_file(target), bytes);
    // The body is collected under the target's name with .part added, and that name must be gone
    // after success.
    EXPECT_FALSE(std::filesystem::exists(folder / "new" / "folders" / "Launcher.jar.part"));

    Path empty = folder / "empty";
    // A response without a body still produces a file, so success means that the target exists.
    ASSERT_THAT(download_file(http_url("/status/204"), std::nullopt, empty), Succeeded());
    EXPECT_TRUE(std::filesystem::exists(empty));
    EXPECT_EQ(read_file(empty), "");
}

TEST_F(LiveDownloadTest, LeavesNothingBehindWhenTheBodyIsCut) {
    Path target = folder / "launcher-jre.zip";
    EXPECT_THAT(
        download_file(http_url(raw_answer("HTTP/1.1 200 OK\r\ncontent-length: 9\r\n\r\nabc")),
                      std::nullopt, target),
        FailedWith("Connection closed before the whole body arrived"));
    // Only 3 of the 9 announced bytes arrived. The whole folder is checked, so a partial file left
    // beside the target would be noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The body of 256 MiB may raise the peak by at most 32 MiB, which rules out collecting it in
// memory before writing. Afterwards the file is compared byte by byte with the pattern the server
// generates.
TEST_F(LiveDownloadTest, StreamsAHugeBodyToDiskWithBoundedMemory) {
    constexpr std::uint64_t size = 256ull << 20;
    constexpr std::uint64_t allowed_growth = 32ull << 20;
    Path target = folder / "huge";
    std::uint64_t peak_before = peak_resident_bytes();
    ASSERT_THAT(download_file(http_url("/bytes/" + std::to_string(size)), std::nullopt, target),
                Succeeded());
    EXPECT_LT(peak_resident_bytes() - peak_before, allowed_growth);

    ASSERT_EQ(std::filesystem::file_size(target), size);
    std::ifstream in(target, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint64_t offset = 0;
    // A short last block sets the stream's fail state although bytes were read, so gcount decides
    // whether there is still something to check.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i, ++offset) {
            // The byte at an offset is that offset modulo 251, so offset 250 holds 250 and offset
            // 251 holds 0 again. The period doesn't divide the 1 MiB block size, so a lost,
            // doubled or swapped block would shift the pattern and show up.
            if (static_cast<unsigned char>(block[static_cast<std::size_t>(i)]) != offset % 251)
                FAIL() << "byte " << offset << " differs";
        }
    }
    EXPECT_EQ(offset, size);
}

// Keeps what it is shown, and marks each restart in it.
class RecordingObserver final : public DownloadObserver {
public:
    void restart() override { seen += "<restart>"; }
    Result<void> bytes(std::span<const std::byte> data) override {
        // Appended with its length, since the data may hold zero bytes and isn't terminated.
        seen.append(reinterpret_cast<const char*>(data.data()), data.size());
        return {};
    }
    std::string seen;
};

TEST_F(LiveDownloadTest, AnObserverSeesTheFinalFilesBytesInOrder) {
    RecordingObserver observer;
    ASSERT_THAT(download_file(http_url(redirect_to(302, http_url("/bytes/300000"))),
                              std::nullopt, folder / "file", no_progress(), observer),
                Succeeded());
    // One restart and then the content: the redirect's own body must not reach the observer, or a
    // digest computed from what it sees wouldn't match the file.
    EXPECT_EQ(observer.seen, "<restart>" + testing::read_file(folder / "file"));
}

TEST_F(LiveDownloadTest, ReportsTheBytesAsTheyArriveOfTheAnnouncedLength) {
    testing::RecordingProgress progress;
    ASSERT_THAT(download_file(http_url(redirect_to(302, http_url("/bytes/300000"))),
                              std::nullopt, folder / "file", progress),
                Succeeded());
    // At least two reports are required, so the comparison of neighbours below has something to
    // compare and back() is valid.
    ASSERT_GT(progress.bytes.size(), 1u);
    for (std::size_t i = 1; i < progress.bytes.size(); ++i)
        EXPECT_LT(progress.bytes[i - 1].first, progress.bytes[i].first);
    // The total must be the length of the final answer in each report, so nothing from the
    // redirect's response may be reported.
    for (const auto& [done, total] : progress.bytes)
        EXPECT_EQ(total, 300'000u);
    EXPECT_EQ(progress.bytes.back().first, 300'000u);
}

} // namespace
} // namespace quorl
