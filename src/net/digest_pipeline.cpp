/*
 * Passes a download's bytes to its observer on a second thread, through a ring of fixed blocks.
 * The download's thread copies into the block at `filling_` and hands it over; the other feeds the
 * one at `next_fed_` and frees it. `handed_`, guarded by the mutex, says how many lie between the
 * two, and one condition variable wakes both sides. If the thread couldn't be started, each call
 * goes straight to the observer.
 */
#include "net/digest_pipeline.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace quorl {

DigestPipeline::DigestPipeline(DownloadObserver& digests, PipelineShape shape)
    : digests_(digests), shape_(shape),
      storage_(std::make_unique_for_overwrite<std::byte[]>(shape.block_size * shape.blocks)),
      sizes_(std::make_unique<std::size_t[]>(shape.blocks)) {
    // Without a second thread the digests are taken as before, on the download's.
    try {
        thread_ = std::thread([this] { feed_blocks(); });
    } catch (const std::system_error&) {
    }
}

DigestPipeline::~DigestPipeline() {
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        // Blocks still waiting are dropped; a block being fed is finished first, as `join` waits
        // for it.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::span<std::byte> DigestPipeline::block(std::size_t index) {
    return {storage_.get() + index * shape_.block_size, shape_.block_size};
}

void DigestPipeline::feed_blocks() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return handed_ > 0 || stopping_; });
        if (stopping_)
            return;
        const std::size_t index = next_fed_;
        // After a failure or during a restart, blocks are still taken off the ring, only unfed:
        // otherwise `handed_` would never fall and the other side would wait forever.
        const bool feed = !voiding_ && !failure_ && !failure_reported_;
        // The lock is released for the slow part. The block still counts in `handed_`, so it can't
        // be refilled meanwhile.
        lock.unlock();
        Result<void> fed = feed ? digests_.bytes(block(index).first(sizes_[index]))
                                : Result<void>{};
        lock.lock();
        // A failure during a restart concerns bytes that are being thrown away, so it isn't kept.
        if (!fed && !voiding_)
            failure_ = std::move(fed).error();
        next_fed_ = (next_fed_ + 1) % shape_.blocks;
        --handed_;
        changed_.notify_all();
    }
}

Result<void> DigestPipeline::bytes(std::span<const std::byte> data) {
    if (!thread_.joinable())
        return digests_.bytes(data);
    while (!data.empty()) {
        const std::size_t room = shape_.block_size - filled_;
        const std::size_t taken = std::min(room, data.size());
        std::memcpy(block(filling_).data() + filled_, data.data(), taken);
        filled_ += taken;
        data = data.subspan(taken);
        if (filled_ == shape_.block_size)
            TRY(hand_over());
    }
    return {};
}

Result<void> DigestPipeline::hand_over() {
    std::unique_lock lock(mutex_);
    sizes_[filling_] = filled_;
    ++handed_;
    changed_.notify_all();
    filling_ = (filling_ + 1) % shape_.blocks;
    filled_ = 0;
    // With 4 blocks, handing over the fourth while the other three are unfed waits here:
    // `filling_` has come round to the oldest of them.
    changed_.wait(lock, [this] { return handed_ < shape_.blocks; });
    return take_failure(lock);
}

void DigestPipeline::wait_until_fed(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return handed_ == 0; });
}

Result<void> DigestPipeline::take_failure(std::unique_lock<std::mutex>&) {
    if (failure_) {
        // The error itself is given out once; the flag keeps later blocks unfed and later calls
        // failing until a restart.
        failure_reported_ = true;
        return std::unexpected(*std::exchange(failure_, std::nullopt));
    }
    if (failure_reported_)
        return fail_with("The file's digests failed earlier");
    return {};
}

void DigestPipeline::restart() {
    if (thread_.joinable()) {
        std::unique_lock lock(mutex_);
        voiding_ = true;
        wait_until_fed(lock);
        voiding_ = false;
        failure_.reset();
        failure_reported_ = false;
        // Drops the partly filled block. The indexes can stay, as with nothing handed over
        // `filling_` and `next_fed_` are equal.
        filled_ = 0;
    }
    // The thread waits for blocks, none are handed over: `digests_` is this thread's alone.
    digests_.restart();
}

WholeFileVerdict DigestPipeline::accept_whole() {
    if (thread_.joinable()) {
        // The last block is seldom full: with the default shape, 300 KiB leave 44 KiB after two
        // blocks of 128.
        Result<void> fed = filled_ > 0 ? hand_over() : Result<void>{};
        if (fed) {
            std::unique_lock lock(mutex_);
            wait_until_fed(lock);
            fed = take_failure(lock);
        }
        // Digests that failed can't vouch for the file: it goes, as after a failed write.
        if (!fed)
            return rejected_file(std::move(fed.error()));
    }
    return digests_.accept_whole();
}

} // namespace quorl
