#include "net/http.h"

#include <memory>

#include "net/exchange.h"
#include "net/timeout.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace quorl {
namespace {

class FileSink final : public BodySink {
public:
    FileSink(File& file, ProgressSink& progress, DownloadObserver& observer)
        : file_(file), progress_(progress), observer_(observer) {}
    void expect_length(std::optional<std::uint64_t> length) override { length_ = length; }
    Result<void> write(std::span<const std::byte> data) override {
        TRY(file_.write_all(data));
        TRY(observer_.bytes(data));
        written_ += data.size();
        progress_.on_bytes(written_, length_);
        return {};
    }

private:
    File& file_;
    ProgressSink& progress_;
    DownloadObserver& observer_;
    std::optional<std::uint64_t> length_;
    std::uint64_t written_ = 0;
};

Result<void> download_to(std::string_view url, const std::optional<std::string>& user_agent,
                         const Path& path, ProgressSink& progress, DownloadObserver& observer) {
    auto file = TRY(create_for_writing(path));
    observer.restart();
    FileSink sink(*file, progress, observer);
    TRY(run_exchange(url, user_agent, http_timeouts_from_environment(), sink));
    // On disk before the rename vouches for it, or a power cut could leave a whole-looking
    // file with nothing in it.
    TRY(file->flush_to_disk());
    return file->close();
}

} // namespace

DownloadObserver& no_observer() {
    class Unwatched final : public DownloadObserver {
        void restart() override {}
        Result<void> bytes(std::span<const std::byte>) override { return {}; }
    };
    static Unwatched unwatched;
    return unwatched;
}

Result<std::string> fetch_text(std::string_view url) {
    TextSink body(text_body_limit);
    TRY(run_exchange(url, std::nullopt, http_timeouts_from_environment(), body));
    if (!is_valid_utf8(body.text))
        return fail_with("Response body is not valid UTF-8");
    return std::move(body.text);
}

Result<void> download_file(std::string_view url, const std::optional<std::string>& user_agent,
                           const Path& path, ProgressSink& progress, DownloadObserver& observer) {
    if (path.has_parent_path())
        TRY(create_folders(path.parent_path()));
    // The body goes to a file beside the target and takes its place only once whole, so
    // an interrupted download never looks like a finished one.
    Path partial = path;
    partial += ".part";
    Result<void> outcome = download_to(url, user_agent, partial, progress, observer);
    if (outcome)
        outcome = replace_file(partial, path);
    if (outcome)
        outcome = flush_folder_entries(path.has_parent_path() ? path.parent_path() : Path("."));
    if (!outcome)
        (void)delete_file(partial); // the download's own failure is the one to report
    return outcome;
}

} // namespace quorl
