#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "net/resume_record.h"
#include "platform/path.h"

namespace quorl {

class DownloadObserver;

// The files of a download under way beside its target: `<target>.part`, the staging file,
// and `<target>.part.resume`, the record of what the staging file holds.
class StagingFiles {
public:
    explicit StagingFiles(const Path& target);

    [[nodiscard]] const Path& staging() const { return staging_; }

    // The record, when it reads well, names `url` and its staging file holds at least the
    // bytes it counts; nothing otherwise.
    [[nodiscard]] std::optional<ResumeRecord> resumable_for(std::string_view url) const;

    // Writes the record under a temporary name, flushes it and moves it into place, so that a
    // reader finds the old record or the new one, whole.
    [[nodiscard]] Result<void> write_record(const ResumeRecord& record) const;

    // Deletes the staging file and the record, as far as they exist.
    [[nodiscard]] Result<void> discard() const;
    // Deletes the record alone, before the staging file is written afresh.
    [[nodiscard]] Result<void> drop_record() const;

    // Counts every byte of a staging file that holds its whole recorded length, so that the
    // next run needs nothing from the server; whether the record now says so.
    [[nodiscard]] bool count_whole() const;

    // Deletes the record alone, once the staging file has become the target.
    void forget_record() const;

    // The record, when it reads well and its staging file holds at least the bytes it counts,
    // whatever address it names.
    [[nodiscard]] std::optional<ResumeRecord> kept() const;

    // Gives the staging file's first `count` bytes to `observer`.
    [[nodiscard]] Result<void> read_back(std::uint64_t count, DownloadObserver& observer) const;

private:
    [[nodiscard]] std::optional<ResumeRecord> read_record() const;

    Path staging_;
    Path record_;
    Path record_temporary_;
};

} // namespace quorl
