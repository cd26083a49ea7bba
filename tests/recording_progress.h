/*
 * Turns progress callbacks into lists that a test can compare once the work is done. Byte counts,
 * resume points and item counts go to separate vectors, so order is kept within each kind but not
 * between kinds.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/progress.h"

namespace quorl::testing {

// Keeps every figure that work reported, in order.
class RecordingProgress final : public ProgressSink {
public:
    void on_bytes(std::uint64_t done, std::optional<std::uint64_t> total) override {
        bytes.emplace_back(done, total);
    }
    void on_resume(std::uint64_t from, std::uint64_t total) override {
        resumes.emplace_back(from, total);
    }
    void on_items(std::uint64_t done, std::uint64_t total) override {
        items.emplace_back(done, total);
    }

    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> bytes;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> resumes;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> items;
};

} // namespace quorl::testing
