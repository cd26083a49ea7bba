/*
 * Carries one GET through its redirects to a final answer and streams that answer's body to the
 * caller's sink. Each pass of the loop builds a request, opens a connection, sends, and reads the
 * response head; a redirect only replaces the target for the next pass. Failures leave through
 * `TRY` at the step where they occur, and progress goes to the run log along the way.
 */
#include "net/exchange.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "base/run_events.h"
#include "net/connection.h"
#include "net/proxy_tunnel.h"
#include "net/redirect.h"
#include "net/request.h"
#include "net/response.h"
#include "net/stream_reader.h"
#include "net/url.h"

namespace quorl {
namespace {

// For the log only: a framing that can't be read becomes words here and does not end the exchange.
std::string framing_text(const ResponseHead& response) {
    const auto layout = body_layout_of(response);
    if (!layout)
        return "unreadable framing (" + failure_text(layout.error()) + ")";
    switch (layout->framing) {
    case BodyFraming::none:
        return "no body";
    case BodyFraming::chunked:
        return "chunked";
    case BodyFraming::length:
        return "content-length " + std::to_string(layout->length);
    case BodyFraming::until_close:
        return "body until the connection closes";
    }
    return "";
}

// Counts what reaches the caller's sink, for the run log: a body cut short shows how far
// it came.
class CountingSink final : public BodySink {
public:
    explicit CountingSink(BodySink& sink) : sink_(sink) {}
    Result<void> begin(const ResponseHead& head, std::optional<std::uint64_t> length) override {
        return sink_.begin(head, length);
    }
    Result<void> write(std::span<const std::byte> data) override {
        // Counted before the sink answers, so bytes it fails to take are still in the logged
        // total.
        received += data.size();
        return sink_.write(data);
    }
    std::uint64_t received = 0;

private:
    // Not owned: the caller's sink must outlive this wrapper.
    BodySink& sink_;
};

Result<void> read_counted_body(StreamReader& reader, const ResponseHead& response, BodySink& body,
                               std::chrono::steady_clock::time_point start) {
    CountingSink counted(body);
    // Held rather than passed on with `TRY`, so that a failed body is logged as well.
    Result<void> outcome = read_body(reader, response, counted);
    // An answer that is no success says so, whatever its user makes of its body.
    const bool success = response.status >= 200 && response.status <= 299;
    // The duration runs from the start of the whole exchange, redirects included. A cut 404 page
    // reads "1200 body bytes received before a failure, final status 404 (not a success), ...".
    report_event("net", std::to_string(counted.received) + " body bytes received" +
                            (outcome ? "" : " before a failure") +
                            (success ? "" : ", final status " + std::to_string(response.status) +
                                                " (not a success)") +
                            ", " + duration_text(std::chrono::steady_clock::now() - start));
    return outcome;
}

} // namespace

Result<void> run_exchange(std::string_view url, const std::optional<std::string>& user_agent,
                          const HttpTimeouts& timeouts, BodySink& body,
                          const std::optional<ResumeFrom>& resume) {
    Target target = split_url(url);
    // Outside the loop, so that each `follow_redirect` call of this exchange gets the same list.
    std::vector<Target> visited;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        report_event("net", "GET " + url_of(target));
        // Built before connecting, so a request that can't be formed fails without opening a
        // connection.
        std::string head = TRY(request_head(target, user_agent, resume));
        Connection connection = TRY(open_connection(target, timeouts));
        // Whether a plain proxy is in the way is known only once the connection is open, so the
        // head is built again in the proxy's form, with its authorization.
        if (connection.plain_proxy)
            head = TRY(request_head(target, user_agent, resume,
                                    ProxyForm{proxy_authorization(*connection.plain_proxy)}));
        TRY(connection.stream->write_all(std::as_bytes(std::span(head))));
        // The same reader goes on to the body, so bytes it took in beyond the head are not lost.
        // It refers to this pass's connection, which therefore has to live until the body is read.
        StreamReader reader(*connection.stream);
        ResponseHead response = TRY(read_response_head(reader));
        report_event("net", response.status_line + ", " + framing_text(response));
        // Only a proxy asks for its own authentication; its page is no answer of the server's.
        if (connection.plain_proxy && response.status == 407)
            return std::unexpected(proxy_refusal(proxy_name(*connection.plain_proxy), response));
        // Errors such as 404 or 500 go this way too: their bodies reach the sink, and the caller
        // judges the status.
        if (!is_followed_redirect(response.status))
            return read_counted_body(reader, response, body, start);
        std::optional<std::string_view> location = response.header("location");
        if (!location)
            return fail_with("Redirect without a location");
        report_event("net", "redirected to " + std::string(*location));
        // The redirect's own body is left unread; its connection goes at the end of this pass.
        // `location` is used before `response` goes with it.
        target = TRY(follow_redirect(target, *location, visited));
    }
}

} // namespace quorl
