/*
 * Fetches small answers into memory through `run_exchange`, within a size limit and a time limit.
 * The text functions build on the byte one and add their checks to its result.
 */
#include "net/http.h"

#include "net/exchange.h"
#include "net/timeout.h"
#include "platform/utf8.h"

namespace quorl {

Result<SmallAnswer> fetch_small_answer(std::string_view url, Patience patience,
                                       TimeBudget* budget) {
    // The limit counts from this call and is one moment for all redirects, not a fresh allowance
    // for each connection.
    HttpTimeouts timeouts = ending_by(http_timeouts_from_environment(patience),
                                      std::chrono::steady_clock::now() + small_answer_limit);
    if (budget)
        timeouts = ending_by(timeouts, budget->end());
    TextSink body(text_body_limit);
    TRY(run_exchange(url, std::nullopt, timeouts, body));
    return SmallAnswer{body.status, std::move(body.text)};
}

namespace {

Result<std::string> text_of(SmallAnswer answer) {
    if (!is_valid_utf8(answer.body))
        return fail_with("Response body is not valid UTF-8");
    return std::move(answer.body);
}

} // namespace

Result<std::string> fetch_text(std::string_view url, Patience patience, TimeBudget* budget) {
    return text_of(TRY(fetch_small_answer(url, patience, budget)));
}

Result<std::string> fetch_success_text(std::string_view url, Patience patience,
                                      TimeBudget* budget) {
    SmallAnswer answer = TRY(fetch_small_answer(url, patience, budget));
    // Checked before the encoding, so a 500 page that is not UTF-8 is reported by its status.
    if (!answer.succeeded())
        return fail_with("The answer is no success (status " + std::to_string(answer.status) +
                         ")");
    return text_of(std::move(answer));
}

} // namespace quorl
