/*
 * Gives out entry indexes from a shared counter until they run out or an entry fails, and keeps
 * one failure for the caller.
 */
#include "jre/entry_hand_out.h"

#include <utility>

namespace quorl {

std::optional<std::uint64_t> EntryHandOut::take() {
    if (stopped_.load())
        return std::nullopt;
    const std::uint64_t index = next_.fetch_add(1);
    if (index >= entry_count_)
        return std::nullopt;
    return index;
}

void EntryHandOut::done() { done_.fetch_add(1); }

void EntryHandOut::failed(std::uint64_t index, Error error) {
    stopped_.store(true);
    std::lock_guard lock(mutex_);
    // Entries already taken may still fail after the stop. The lowest index wins: 3 replaces 7, a
    // later 9 is dropped.
    if (failed_index_ && *failed_index_ < index)
        return;
    failed_index_ = index;
    failure_ = std::unexpected(std::move(error));
}

Result<void> EntryHandOut::outcome() {
    std::lock_guard lock(mutex_);
    // Moves the failure out, so a second call reports success.
    return std::exchange(failure_, Result<void>());
}

} // namespace quorl
