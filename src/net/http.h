#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/progress.h"
#include "net/download_tries.h"
#include "net/timeout.h"
#include "platform/path.h"

namespace quorl {

// The longest body `fetch_text` takes: ample for a digest or an address.
inline constexpr std::size_t text_body_limit = 64 * 1024;

// One GET with redirects followed; the body, strictly UTF-8, whatever the
// status code. No User-Agent header is sent. A body longer than `text_body_limit`
// fails, and no more of it is read. `patience` bounds the wait for a stalled server,
// `small_answer_limit` the whole exchange, and `budget`, when given, its end too.
[[nodiscard]] Result<std::string> fetch_text(std::string_view url,
                                             Patience patience = Patience::full,
                                             TimeBudget* budget = nullptr);

// The same GET and bounds for a question whose answer counts only when the server says it
// succeeded: a final status that is not 2xx fails, whatever the body says.
[[nodiscard]] Result<std::string> fetch_success_text(std::string_view url,
                                                     Patience patience = Patience::full,
                                                     TimeBudget* budget = nullptr);

// A small answer that is bytes rather than text (a signature): its final status and its body
// as it came.
struct SmallAnswer {
    int status = 0;
    std::string body;

    [[nodiscard]] bool succeeded() const { return status >= 200 && status <= 299; }
};

// The same GET and bounds, for a small answer that is bytes rather than text.
[[nodiscard]] Result<SmallAnswer> fetch_small_answer(std::string_view url,
                                                     Patience patience = Patience::full,
                                                     TimeBudget* budget = nullptr);

// Why a file that arrived whole may not take its name: judged and turned down, it goes; when
// what it is judged by could not be had, nothing is said against it and it stays, whole, for a
// later try or run to judge.
struct WholeFileRefusal {
    enum class Verdict { rejected, undecided } verdict;
    Error reason;
};
using WholeFileVerdict = std::expected<void, WholeFileRefusal>;

[[nodiscard]] inline std::unexpected<WholeFileRefusal> rejected_file(Error reason) {
    return std::unexpected(
        WholeFileRefusal{WholeFileRefusal::Verdict::rejected, std::move(reason)});
}
[[nodiscard]] inline std::unexpected<WholeFileRefusal> undecided_file(Error reason) {
    return std::unexpected(
        WholeFileRefusal{WholeFileRefusal::Verdict::undecided, std::move(reason)});
}

// Sees every byte of the file a download ends with, in order: as the bytes are written, and
// first, when a download goes on from bytes an earlier try or run kept, those read back.
// `download_file` feeds it from a thread of its own (a `DigestPipeline`): its calls come one at
// a time, from either thread, and all of them are over when the download returns.
class DownloadObserver {
public:
    virtual ~DownloadObserver() = default;
    // Everything seen so far is void: the file starts over from its first byte.
    virtual void restart() = 0;
    // The file's next bytes. A failure ends the download and drops what it kept.
    [[nodiscard]] virtual Result<void> bytes(std::span<const std::byte> data) = 0;
    // The file has arrived whole and is about to take its name. A refusal keeps it from that and
    // fails the download: a rejected file is deleted with its record; an undecided one is kept,
    // counted whole, when its answer could be resumed, so that the next run asks the server
    // for none of it.
    [[nodiscard]] virtual WholeFileVerdict accept_whole() { return {}; }
};

// For downloads whose bytes nobody watches.
[[nodiscard]] DownloadObserver& no_observer();

// Waits for real, between the tries of a cut download.
void sleep_between_tries(std::chrono::milliseconds pause);

// One GET with redirects followed; the body lands at `path` only once it has arrived whole,
// meanwhile in `<path>.part`. With a user agent (even an empty one) the request carries a
// User-Agent header. The body's bytes are reported to `progress` as they arrive, and the
// final file's bytes to `observer`, which has the last word before the rename.
//
// A 200 answer with a length and a validator (a strong ETag; without an ETag, a
// Last-Modified at least a second before the answer's Date) is resumable:
// `<path>.part.resume` records what the staging file holds. A cut body is then asked for
// again from where it stopped (Range and If-Range), at once after a try that got a real step
// further and after growing pauses with jitter otherwise, until five tries in a row bring
// nothing new, or the download has received twice the file's length plus 64 MiB or sent 60
// requests; what was kept stays for the next run. The last of five busy answers in a row is to
// a plain request, which tells a busy server from one that refuses ranges. A rest that can't
// be used (another version, another range, an encoding, a client error) is asked for whole at
// once. Only a 200 to a request for the whole file replaces kept bytes; any other answer
// leaves them and ends the try. A whole file whose rename fails, or that its observer can't
// judge yet, is kept, counted whole, for the next run to finish without asking the server.
// Anything else is one try that keeps nothing when it fails, as is a first try that fails
// before its body. A failed write to the staging file drops it and its record. `patience`
// bounds each try's wait for a stalled server; `budget`, when given, the whole download: no
// read, try or pause goes past its end, and what arrived stays for the next run.
[[nodiscard]] Result<void> download_file(std::string_view url,
                                         const std::optional<std::string>& user_agent,
                                         const Path& path,
                                         ProgressSink& progress = no_progress(),
                                         DownloadObserver& observer = no_observer(),
                                         const Pause& pause = sleep_between_tries,
                                         Patience patience = Patience::full,
                                         TimeBudget* budget = nullptr);

// What a download to `path` that stopped part-way keeps for a later run: the bytes on disk that
// its record counts, and the file's whole length.
struct KeptDownload {
    std::uint64_t on_disk = 0;
    std::uint64_t length = 0;
};
[[nodiscard]] std::optional<KeptDownload> kept_download(const Path& path);

} // namespace quorl
