/*
 * Checks the way from a URL to a request and on through redirects. split_url cuts the text into a
 * Target of scheme flag, host part with port, and resource; endpoint_of derives the address to
 * connect to, and request_head the text to send. follow_redirect resolves a location against the
 * current Target and records that Target in a list the caller keeps, which is how loops and
 * overlong chains are found. Splitting itself cannot fail, so bad hosts, ports and line breaks are
 * refused by the later steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "net/redirect.h"
#include "net/request.h"
#include "net/url.h"
#include "result_matchers.h"

namespace quorl {
namespace {

using testing::FailedWith;
using testing::Succeeded;

struct SplitCase {
    std::string url;
    Target expected;
};

// Splitting neither decodes nor normalises: %20, the .. segment and the fragment stay in the
// resource. The port is written out even when it is the default, and an empty resource becomes
// "/". Only a lower-case https sets the secure flag and port 443; the other schemes here get port
// 80.
TEST(SplitUrlTest, SplitsAtTheSlashesOnly) {
    const SplitCase cases[] = {
        {"https://example.com", {true, "example.com:443", "/"}},
        {"https://example.com/", {true, "example.com:443", "/"}},
        {"http://example.com", {false, "example.com:80", "/"}},
        {"http://example.com:8080/a/b?c=d", {false, "example.com:8080", "/a/b?c=d"}},
        {"https://example.com:443/x", {true, "example.com:443", "/x"}},
        {"http://h/a%20b/../c#frag", {false, "h:80", "/a%20b/../c#frag"}},
        {"HTTPS://example.com/x", {false, "example.com:80", "/x"}},
        {"ftp://example.com/x", {false, "example.com:80", "/x"}},
    };
    for (const auto& [url, expected] : cases) {
        Target target = split_url(url);
        EXPECT_EQ(target.secure, expected.secure) << url;
        EXPECT_EQ(target.host_part, expected.host_part) << url;
        EXPECT_EQ(target.resource, expected.resource) << url;
    }
}

TEST(EndpointTest, TakesHostAndPortFromTheHostPart) {
    // The port is a number here, while the Target carries it as text inside the host part.
    auto endpoint = endpoint_of(split_url("https://localhost:8443/x"));
    ASSERT_THAT(endpoint, Succeeded());
    EXPECT_EQ(endpoint->host, "localhost");
    EXPECT_EQ(endpoint->port, 8443);
    EXPECT_EQ(endpoint_of(split_url("https://example.com"))->port, 443);
}

TEST(EndpointTest, RejectsHostPartsItCannotConnectTo) {
    // The literals are split after \xBC because a hexadecimal escape takes all hexadecimal digits
    // that follow, and the c of the next piece is one. The message shows :443 because the port was
    // added when the URL was split.
    EXPECT_THAT(endpoint_of(split_url("https://b\xC3\xBC"
                                      "cher.example/")),
                FailedWith("Host name b\xC3\xBC"
                           "cher.example:443 is not ASCII"));
    EXPECT_THAT(endpoint_of(split_url("http://h:http/")), FailedWith("Invalid port in h:http"));
    // One above 65535, the highest port 16 bits can hold.
    EXPECT_THAT(endpoint_of(split_url("http://h:65536/")), FailedWith("Invalid port in h:65536"));
    // A colon with nothing after it is an invalid port; the default is not filled in.
    EXPECT_THAT(endpoint_of(split_url("http://h:/")), FailedWith("Invalid port in h:"));
    EXPECT_THAT(endpoint_of(split_url("http:///x")), FailedWith("URL has no host"));
    // Without "//" there is no host part to find, so the bare name fails like an empty host.
    EXPECT_THAT(endpoint_of(split_url("localhost")), FailedWith("URL has no host"));
}

TEST(RequestHeadTest, CarriesHostWithPortAndOnlyAGivenUserAgent) {
    EXPECT_EQ(request_head(split_url("https://example.com"), std::nullopt),
              "GET / HTTP/1.1\r\nHost: example.com:443\r\n\r\n");
    EXPECT_EQ(request_head(split_url("http://example.com:8080/a?b#c"), "Agent/1.0"),
              "GET /a?b#c HTTP/1.1\r\nHost: example.com:8080\r\nUser-Agent: Agent/1.0\r\n\r\n");
    // An empty user agent still sends its header, with an empty value; nullopt leaves the header
    // out.
    EXPECT_EQ(request_head(split_url("http://h/x"), ""),
              "GET /x HTTP/1.1\r\nHost: h:80\r\nUser-Agent: \r\n\r\n");
}

TEST(RequestHeadTest, AResumedRequestAddsRangeAndIfRangeLast) {
    // The range is left open at its end, so it asks for everything from byte 61200000 on. If-Range
    // lets the server send the whole file instead if it has changed; its value goes out unaltered,
    // quotes included.
    EXPECT_EQ(request_head(split_url("https://h/jre.zip"), "Agent/1.0",
                           ResumeFrom{61'200'000, "\"5f3a-6b1c\""}),
              "GET /jre.zip HTTP/1.1\r\nHost: h:443\r\nUser-Agent: Agent/1.0\r\n"
              "Range: bytes=61200000-\r\nIf-Range: \"5f3a-6b1c\"\r\n\r\n");
    // The validator may be a date as well as an entity tag.
    EXPECT_EQ(request_head(split_url("http://h/x"), std::nullopt,
                           ResumeFrom{1, "Wed, 16 Dec 2026 09:00:00 GMT"}),
              "GET /x HTTP/1.1\r\nHost: h:80\r\nRange: bytes=1-\r\n"
              "If-Range: Wed, 16 Dec 2026 09:00:00 GMT\r\n\r\n");
    // The check for line breaks covers the validator too, which would otherwise add a header line
    // of its own.
    EXPECT_THAT(request_head(split_url("http://h/x"), std::nullopt,
                             ResumeFrom{1, "\"a\"\r\nX-Injected: 1"}),
                FailedWith("Request holds a line break or NUL"));
}

TEST(RequestHeadTest, RefusesPartsThatWouldBreakItsLines) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs: as a plain C string the URL would end at the first one. The
    // cases place the forbidden byte in the host part, in the resource and in the user agent, and
    // a single CR or LF is enough to be refused.
    const std::pair<Target, std::optional<std::string>> cases[] = {
        // Found by fuzzing: NULs in the host part went out inside the Host line.
        {split_url("https://\0\0\0{bell-sw.com/v1/liberica/releases"s), std::nullopt},
        // An address answer that ends with a line break.
        {split_url("https://download.example/jre.zip\n"), std::nullopt},
        {split_url("https://download.example/jre.zip\r\nX-Injected: 1"), std::nullopt},
        // A redirect location keeps a CR in the middle of its header line.
        {{false, "h:80", "/a\rb"}, std::nullopt},
        {split_url("http://h/x"), "Agent\r\nX-Injected: 1"},
    };
    for (const auto& [target, user_agent] : cases)
        EXPECT_THAT(request_head(target, user_agent),
                    FailedWith("Request holds a line break or NUL"))
            << target.host_part << target.resource;
}

TEST(RedirectTest, FollowsOnlyTheFourRedirectStatuses) {
    for (int status : {301, 302, 303, 307})
        EXPECT_TRUE(is_followed_redirect(status)) << status;
    // Also refused are neighbours such as 300, 304 and 308, so a range check on 3xx would not
    // pass.
    for (int status : {200, 300, 304, 305, 306, 308, 503})
        EXPECT_FALSE(is_followed_redirect(status)) << status;
}

struct LocationCase {
    std::string from;
    std::string location;
    Target expected;
};

TEST(RedirectTest, ResolvesLocations) {
    // A relative path replaces what follows the last slash: from /a/b/c the base is /a/b/, so ../z
    // gives /a/z. Surplus .. segments stop at the root. "?q" keeps the path and replaces the
    // query, and "#f" keeps both. A location beginning with @ becomes a path segment, so it cannot
    // change the host.
    const LocationCase cases[] = {
        // A bare path stays on the scheme and host.
        {"https://a.example/old", "/new?q", {true, "a.example:443", "/new?q"}},
        // Any other reference is resolved against the current path, never joined onto the host.
        {"http://a.example:81/old", "relative", {false, "a.example:81", "/relative"}},
        {"http://good/dir/file?q", "x/y", {false, "good:80", "/dir/x/y"}},
        {"http://good/a/b/c", "../z", {false, "good:80", "/a/z"}},
        {"http://good/a/b/c", "./", {false, "good:80", "/a/b/"}},
        {"http://good/a/b/c", "../../../../z", {false, "good:80", "/z"}},
        {"http://good/a/b/c", "/x/./y/../z", {false, "good:80", "/x/z"}},
        {"http://good/dir/file?old", "?q", {false, "good:80", "/dir/file?q"}},
        {"http://good/dir/file?old", "#f", {false, "good:80", "/dir/file?old#f"}},
        {"http://good/x", "@evil.example/x", {false, "good:80", "/@evil.example/x"}},
        {"http://good/dir/", "a?next=http://b.example/", {false, "good:80", "/dir/a?next=http://b.example/"}},
        // "//host" keeps only the scheme.
        {"https://good/x", "//other.example/y", {true, "other.example:443", "/y"}},
        // An absolute URL replaces everything; http may become https.
        {"http://a.example/old", "https://b.example:8443/x", {true, "b.example:8443", "/x"}},
        {"https://a.example/old", "https://b.example", {true, "b.example:443", "/"}},
        // The fragment carries over unless the new resource brings its own.
        {"http://a.example/old#part", "/new", {false, "a.example:80", "/new#part"}},
        {"http://a.example/old#part", "/new#own", {false, "a.example:80", "/new#own"}},
        {"http://a.example/old#part", "https://b.example", {true, "b.example:443", "/#part"}},
    };
    for (const auto& [from, location, expected] : cases) {
        // A new list for each case, so that an earlier case cannot cause a loop failure in a later
        // one.
        std::vector<Target> visited;
        auto next = follow_redirect(split_url(from), location, visited);
        ASSERT_THAT(next, Succeeded()) << from << " -> " << location;
        EXPECT_EQ(*next, expected) << from << " -> " << location << " gave " << next->resource;
        // The Target being left is recorded, not the one returned.
        EXPECT_EQ(visited, std::vector{split_url(from)});
    }
}

// The flag may turn from false to true, as the table above shows, but not back, even on the same
// host.
TEST(RedirectTest, RefusesToLeaveHttpsForPlainHttp) {
    std::vector<Target> visited;
    EXPECT_THAT(follow_redirect(split_url("https://a.example/x"), "http://a.example/x", visited),
                FailedWith("Redirect from https to plain http refused"));
}

// The second location names port 80 outright and still matches the first Target, because splitting
// had already written the default port.
TEST(RedirectTest, FailsOnReturningToAVisitedTarget) {
    Target a = split_url("http://a.example/a");
    std::vector<Target> visited;
    auto b = follow_redirect(a, "/b", visited);
    ASSERT_THAT(b, Succeeded());
    EXPECT_THAT(follow_redirect(*b, "http://a.example:80/a", visited),
                FailedWith("Redirection loop"));

    std::vector<Target> fresh;
    // The list starts empty, so the failure shows that the current Target counts as visited before
    // the new one is compared.
    EXPECT_THAT(follow_redirect(a, "/a", fresh), FailedWith("Redirection loop"));
}

// Each step has its own path, so the loop check stays quiet and the count alone decides. Each call
// adds one entry: after 100 redirects the list holds /0 to /99, and the next one fails.
TEST(RedirectTest, FollowsAHundredRedirectsAndNoMore) {
    Target target = split_url("http://a.example/0");
    std::vector<Target> visited;
    for (int step = 1; step <= 100; ++step) {
        auto next = follow_redirect(target, "/" + std::to_string(step), visited);
        ASSERT_THAT(next, Succeeded()) << "redirect " << step;
        target = *next;
    }
    EXPECT_THAT(follow_redirect(target, "/101", visited), FailedWith("Too many redirections"));
}

} // namespace
} // namespace quorl
