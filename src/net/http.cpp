#include "net/http.h"

#include "net/exchange.h"
#include "net/timeout.h"
#include "platform/utf8.h"

namespace quorl {

Result<std::string> fetch_text(std::string_view url, Patience patience) {
    TextSink body(text_body_limit);
    TRY(run_exchange(url, std::nullopt, http_timeouts_from_environment(patience), body));
    if (!is_valid_utf8(body.text))
        return fail_with("Response body is not valid UTF-8");
    return std::move(body.text);
}

} // namespace quorl
