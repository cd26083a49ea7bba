#include "net/http.h"

#include "net/exchange.h"
#include "net/timeout.h"
#include "platform/utf8.h"

namespace quorl {

Result<std::string> fetch_small_body(std::string_view url, Patience patience) {
    TextSink body(text_body_limit);
    TRY(run_exchange(url, std::nullopt, http_timeouts_from_environment(patience), body));
    return std::move(body.text);
}

Result<std::string> fetch_text(std::string_view url, Patience patience) {
    std::string text = TRY(fetch_small_body(url, patience));
    if (!is_valid_utf8(text))
        return fail_with("Response body is not valid UTF-8");
    return text;
}

} // namespace quorl
