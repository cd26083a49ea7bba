#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "base/error.h"
#include "net/http.h"

namespace quorl {

// How the bytes on their way to the digests are held: a few blocks, so that the memory stays
// bounded however fast the download is, each large enough that handing it over is rare.
struct PipelineShape {
    std::size_t block_size = 128 * 1024;
    std::size_t blocks = 4;
};

// Feeds the file's bytes to `digests` on a thread of its own, in order, so that the download's
// thread receives and writes while the digests are taken. The bytes are copied into the
// blocks as they come; a full block goes to the thread, and the download waits only when every
// block is full. A restart voids what was not yet fed. `accept_whole` waits for the last
// bytes to be fed before `digests` has its word; a failure of `digests` is reported by the
// next call that hands bytes over, or by `accept_whole`, and ends the download as if `digests`
// had been called directly. The thread ends with the pipeline, whatever state it is in.
class DigestPipeline final : public DownloadObserver {
public:
    explicit DigestPipeline(DownloadObserver& digests, PipelineShape shape = {});
    ~DigestPipeline() override;
    DigestPipeline(const DigestPipeline&) = delete;
    DigestPipeline& operator=(const DigestPipeline&) = delete;

    void restart() override;
    [[nodiscard]] Result<void> bytes(std::span<const std::byte> data) override;
    [[nodiscard]] WholeFileVerdict accept_whole() override;

private:
    void feed_blocks();
    std::span<std::byte> block(std::size_t index);
    // Gives the block being filled to the thread; waits until the next one is free.
    [[nodiscard]] Result<void> hand_over();
    // Waits until every block handed over has been fed (or dropped by a restart).
    void wait_until_fed(std::unique_lock<std::mutex>& lock);
    [[nodiscard]] Result<void> take_failure(std::unique_lock<std::mutex>& lock);

    DownloadObserver& digests_;
    const PipelineShape shape_;
    std::unique_ptr<std::byte[]> storage_;
    std::unique_ptr<std::size_t[]> sizes_;

    // The download's thread alone.
    std::size_t filling_ = 0;
    std::size_t filled_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_fed_ = 0; // the oldest block handed over
    std::size_t handed_ = 0;   // blocks handed over and not yet fed, that one included
    bool voiding_ = false;     // a restart waits: what is handed over is dropped unfed
    bool stopping_ = false;
    bool failure_reported_ = false;
    std::optional<Error> failure_;

    std::thread thread_; // last, so that it starts once everything it uses is in place
};

} // namespace quorl
