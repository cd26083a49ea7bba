#include <memory>
#include <thread>
#include <utility>

#include "base/run_events.h"
#include "net/digest_pipeline.h"
#include "net/exchange.h"
#include "net/http.h"
#include "net/resume_answer.h"
#include "net/staging_files.h"
#include "net/timeout.h"
#include "platform/files.h"

namespace quorl {
namespace {

// How much arrives between two counts in the record: each costs a flush to disk, and a power
// cut loses at most this much.
constexpr std::uint64_t count_interval = 8ull << 20;

class IgnoringObserver final : public DownloadObserver {
public:
    void restart() override {}
    Result<void> bytes(std::span<const std::byte>) override { return {}; }
};

// One download through its tries: each asks for what is missing, judges the answer, and
// writes the body to the staging file, counting it in the record as it goes.
class ResumableDownload final : public BodySink {
public:
    ResumableDownload(std::string_view url, const std::optional<std::string>& user_agent,
                      const Path& target, ProgressSink& progress, DownloadObserver& observer,
                      const TryPolicy& policy, Patience patience, TimeBudget* budget)
        : url_(url), user_agent_(user_agent), files_(target), progress_(progress),
          observer_(observer), policy_(policy),
          timeouts_(http_timeouts_from_environment(patience)) {
        if (budget)
            timeouts_ = ending_by(timeouts_, budget->end());
    }

    [[nodiscard]] const StagingFiles& files() const { return files_; }

    // Whether the last try asked for the rest and the server answered that it is busy, or with
    // an error page.
    [[nodiscard]] bool rest_refused_as_busy() const {
        return try_.server_busy && try_.asked && !try_.plain;
    }

    // The next try asks for the whole file, though bytes are kept.
    void ask_plain_next() { plain_next_ = true; }

    TryEnd one_try() {
        try_ = TryState{};
        try_.plain = std::exchange(plain_next_, false);
        try_.asked = files_.resumable_for(url_);
        if (try_.asked && try_.asked->on_disk == try_.asked->length)
            return end_try(finish_from_disk(*try_.asked));
        std::optional<ResumeFrom> resume;
        if (try_.asked && !try_.plain)
            resume = ResumeFrom{try_.asked->on_disk, try_.asked->validator};
        ++try_.connections;
        Result<void> outcome = run_exchange(url_, user_agent_, timeouts_, *this, resume);
        if (try_.stage == Stage::asking_whole) {
            // Once only: a request without a range can't be answered with another part. The
            // kept bytes go only when the file itself arrives in their place.
            try_.plain = true;
            try_.stage = Stage::asked;
            ++try_.connections;
            outcome = run_exchange(url_, user_agent_, timeouts_, *this);
        }
        return end_try(std::move(outcome));
    }

    Result<void> begin(const ResponseHead& head, std::optional<std::uint64_t> length) override {
        if (try_.asked) {
            switch (try_.plain ? judge_plain_answer(head)
                               : judge_resumed_answer(head, length, *try_.asked)) {
            case ResumedAnswer::append:
                return local(go_on_from(*try_.asked));
            case ResumedAnswer::start_over:
                try_.started_over = true;
                break;
            case ResumedAnswer::ask_whole:
                try_.stage = Stage::asking_whole;
                return fail_with("The answer does not go on from the kept bytes");
            case ResumedAnswer::try_later:
                // The kept bytes stay, for a later try or run.
                try_.server_busy = true;
                return fail_with("The server is busy or failing: status " +
                                 std::to_string(head.status));
            case ResumedAnswer::keep:
                // Refused like a busy server's: the last try a run gives it is a plain request.
                try_.server_busy = !try_.plain;
                return fail_with("The answer is not the file (status " +
                                 std::to_string(head.status) + "); the kept bytes stay");
            }
        }
        return local(start_from_nothing(keepable_body(head, length), length));
    }

    Result<void> write(std::span<const std::byte> data) override {
        try_.received += data.size();
        // However long the tries go on, the download receives no more than its bound.
        if (const auto left = policy_.bytes_left(total_); left && try_.received > *left)
            return fail_with("The download received more than twice the file's length");
        // Whatever the framing says, the file never grows past the length it was recorded with.
        if (try_.record && data.size() > try_.record->length - written_)
            return fail_with("Body longer than the file");
        TRY(local(file_->write_all(data)));
        TRY(local(observer_.bytes(data)));
        observed_ += data.size();
        written_ += data.size();
        try_.brought_bytes = true;
        progress_.on_bytes(written_, total_);
        if (try_.record && written_ - counted_ >= count_interval)
            TRY(local(count()));
        return {};
    }

private:
    enum class Stage {
        asked,         // the request is out; no answer judged yet
        appending,     // the body goes on from the kept bytes
        starting_over, // the body is the file from its first byte
        asking_whole,  // the answer can't go on from the kept bytes: they go, the file is asked whole
    };

    struct TryState {
        Stage stage = Stage::asked;
        std::optional<ResumeRecord> asked;  // what the request asked to go on from
        std::optional<ResumeRecord> record; // what the staging file being written holds
        bool started_over = false;
        bool brought_bytes = false;
        bool local_failure = false;
        bool plain = false;       // asked for the whole file, though bytes are kept
        bool server_busy = false; // answered that it is busy or failing
        std::uint64_t received = 0;
        unsigned connections = 0;
    };

    // Marks a failure of our own disk (or observer), after which nothing is kept.
    Result<void> local(Result<void> outcome) {
        if (!outcome)
            try_.local_failure = true;
        return outcome;
    }

    // A staging file that an earlier run counted whole (its rename was blocked) needs nothing
    // from the server: the observer is shown its bytes and the rename is tried again.
    Result<void> finish_from_disk(const ResumeRecord& record) {
        if (observed_ != record.length) {
            observer_.restart();
            observed_ = 0;
            TRY(local(files_.read_back(record.length, observer_)));
            observed_ = record.length;
        }
        report_event("net", "the staging file holds the whole file already");
        written_ = counted_ = record.length;
        total_ = record.length;
        progress_.on_resume(record.length, record.length);
        return {};
    }

    Result<void> go_on_from(const ResumeRecord& record) {
        file_ = TRY(open_cut_back_to(files_.staging(), record.on_disk));
        try_.stage = Stage::appending;
        try_.record = record;
        written_ = counted_ = record.on_disk;
        total_ = record.length;
        if (observed_ != record.on_disk) {
            observer_.restart();
            observed_ = 0;
            TRY(files_.read_back(record.on_disk, observer_));
            observed_ = record.on_disk;
        }
        report_event("net", "resuming at byte " + std::to_string(record.on_disk) + " of " +
                                std::to_string(record.length));
        progress_.on_resume(record.on_disk, record.length);
        return {};
    }

    Result<void> start_from_nothing(std::optional<KeepableBody> keepable,
                                    std::optional<std::uint64_t> length) {
        // Creating the staging file empties one that is there: another program (an antivirus
        // scanner) may hold it for a moment in a way that lets it be written but not deleted.
        TRY(files_.drop_record());
        file_ = TRY(create_for_writing(files_.staging()));
        try_.stage = Stage::starting_over;
        written_ = counted_ = 0;
        total_ = length;
        observer_.restart();
        observed_ = 0;
        if (keepable) {
            try_.record = ResumeRecord{url_, std::move(keepable->validator), keepable->length, 0};
            write_record_if_possible();
        }
        return {};
    }

    // A record that can't be written (another program holds it past the retry window) leaves
    // the one before, which counts fewer bytes, or none: the download goes on and at worst
    // asks again for bytes it has.
    void write_record_if_possible() {
        if (Result<void> written = files_.write_record(*try_.record); !written)
            report_event("net", "resume record not updated: " + failure_text(written.error()));
    }

    // What was written is on disk before the record vouches for it.
    Result<void> count() {
        TRY(file_->flush_to_disk());
        try_.record->on_disk = written_;
        write_record_if_possible();
        counted_ = written_;
        return {};
    }

    // A whole file is flushed for its rename; a cut one is counted for the next try.
    Result<void> settle(bool whole) {
        if (whole)
            TRY(file_->flush_to_disk());
        else if (try_.record)
            TRY(count());
        return file_->close();
    }

    TryEnd end_try(Result<void> outcome) {
        const bool writing = try_.stage == Stage::appending || try_.stage == Stage::starting_over;
        const bool whole = outcome && (!try_.record || written_ == try_.record->length);
        if (outcome && !whole)
            outcome = fail_with("Connection closed before the whole body arrived");
        if (file_ && !try_.local_failure) {
            if (Result<void> settled = settle(whole); !settled) {
                try_.local_failure = true;
                if (outcome)
                    outcome = std::move(settled);
            }
        }
        file_.reset();
        const std::optional<ResumeRecord>& kept_record = writing ? try_.record : try_.asked;
        TryEnd end{std::move(outcome), 0, try_.brought_bytes, false, try_.started_over,
                   try_.received, try_.connections, std::nullopt, try_.server_busy};
        if (kept_record)
            end.length = kept_record->length;
        if (end.outcome)
            return end;
        if (try_.local_failure || !kept_record) {
            (void)files_.discard(); // the try's own failure is the one to report
            return end;
        }
        end.can_resume = true;
        end.reached = writing ? written_ : try_.asked->on_disk;
        return end;
    }

    std::string url_;
    const std::optional<std::string>& user_agent_;
    StagingFiles files_;
    ProgressSink& progress_;
    DownloadObserver& observer_;
    const TryPolicy& policy_;
    HttpTimeouts timeouts_;
    TryState try_;
    bool plain_next_ = false;
    std::unique_ptr<File> file_;
    std::uint64_t written_ = 0;  // bytes in the staging file
    std::uint64_t counted_ = 0;  // of those, the ones the record counts
    std::uint64_t observed_ = 0; // bytes of the staging file the observer has seen
    std::optional<std::uint64_t> total_;
};

} // namespace

DownloadObserver& no_observer() {
    static IgnoringObserver observer;
    return observer;
}

void sleep_between_tries(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

Result<void> download_file(std::string_view url, const std::optional<std::string>& user_agent,
                           const Path& path, ProgressSink& progress, DownloadObserver& observer,
                           const Pause& pause, Patience patience, TimeBudget* budget) {
    const Path folder = path.has_parent_path() ? path.parent_path() : Path(".");
    if (path.has_parent_path())
        TRY(create_folders(folder));
    TryLimits limits;
    if (budget)
        limits.deadline = budget->end();
    TryPolicy policy(std::move(limits), system_random_source());
    // Bytes nobody watches need no second thread.
    std::optional<DigestPipeline> pipeline;
    if (&observer != &no_observer())
        pipeline.emplace(observer);
    DownloadObserver& watcher = pipeline ? *pipeline : observer;
    ResumableDownload download(url, user_agent, path, progress, watcher, policy, patience,
                               budget);
    const auto one_try = [&] {
        // A proxy that refuses every request for a range, though it serves the file, would fail
        // every run that keeps bytes: the last try a busy server gets is a plain request, which
        // tells it from one that refuses ranges.
        if (download.rest_refused_as_busy() && policy.last_fruitless_try_next()) {
            report_event("net", "asking for the whole file once, to tell a busy server from one "
                                "that refuses ranges");
            download.ask_plain_next();
        }
        return download.one_try();
    };
    Result<void> whole = try_until_whole(one_try, pause, policy);
    if (!whole)
        return whole;
    if (WholeFileVerdict accepted = watcher.accept_whole(); !accepted) {
        WholeFileRefusal& refusal = accepted.error();
        if (refusal.verdict == WholeFileRefusal::Verdict::undecided &&
            download.files().count_whole())
            report_event("net", "the whole file is kept until it can be judged");
        else
            (void)download.files().discard(); // the refusal's own failure is the one to report
        return std::unexpected(std::move(refusal.reason));
    }
    Result<void> outcome = replace_file(download.files().staging(), path);
    if (outcome)
        outcome = flush_folder_entries(folder);
    if (!outcome) {
        // A whole file is worth keeping: the next run renames it without asking for a byte.
        if (!download.files().count_whole())
            (void)download.files().discard(); // the rename's own failure is the one to report
        return outcome;
    }
    download.files().forget_record();
    return {};
}

} // namespace quorl
