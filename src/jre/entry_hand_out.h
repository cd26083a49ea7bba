#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/error.h"

namespace quorl {

// Hands the entries of an archive out, in archive order, to whichever of several threads asks
// next, and gathers what they report. After a failure no entry is handed out any more, and
// of the failures reported the one of the earliest entry is kept: the one that extracting
// them one by one would have met first.
class EntryHandOut {
public:
    explicit EntryHandOut(std::uint64_t entry_count) : entry_count_(entry_count) {}

    // The next entry to extract; nothing when all are handed out or one has failed.
    [[nodiscard]] std::optional<std::uint64_t> take();
    void done();
    void failed(std::uint64_t index, Error error);

    // How many entries were extracted so far.
    [[nodiscard]] std::uint64_t done_count() const { return done_.load(); }
    // Once every thread has stopped: the kept failure, if any.
    [[nodiscard]] Result<void> outcome();

private:
    const std::uint64_t entry_count_;
    std::atomic<std::uint64_t> next_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::optional<std::uint64_t> failed_index_;
    Result<void> failure_;
};

} // namespace quorl
