#include "net/exchange.h"

#include <memory>
#include <vector>

#include "net/redirect.h"
#include "net/request.h"
#include "net/response.h"
#include "net/stream_reader.h"
#include "net/url.h"
#include "platform/tcp.h"
#include "platform/tls.h"

namespace quorl {
namespace {

Result<std::unique_ptr<Stream>> open_connection(const Target& target,
                                                const HttpTimeouts& timeouts) {
    Endpoint endpoint = TRY(endpoint_of(target));
    ConnectionLimits limits{std::nullopt, timeouts.idle_limit};
    if (timeouts.per_connection)
        limits.deadline = std::chrono::steady_clock::now() + *timeouts.per_connection;
    auto connection = TRY(connect_tcp(endpoint.host, endpoint.port, limits));
    if (!target.secure)
        return connection;
    return start_tls(std::move(connection), endpoint.host);
}

} // namespace

Result<void> run_exchange(std::string_view url, const std::optional<std::string>& user_agent,
                          const HttpTimeouts& timeouts, BodySink& body,
                          const std::optional<ResumeFrom>& resume) {
    Target target = split_url(url);
    std::vector<Target> visited;
    for (;;) {
        std::string head = TRY(request_head(target, user_agent, resume));
        auto connection = TRY(open_connection(target, timeouts));
        TRY(connection->write_all(std::as_bytes(std::span(head))));
        StreamReader reader(*connection);
        ResponseHead response = TRY(read_response_head(reader));
        if (!is_followed_redirect(response.status))
            return read_body(reader, response, body);
        std::optional<std::string_view> location = response.header("location");
        if (!location)
            return fail_with("Redirect without a location");
        target = TRY(follow_redirect(target, *location, visited));
    }
}

} // namespace quorl
