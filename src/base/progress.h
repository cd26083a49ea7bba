#pragma once

#include <cstdint>
#include <optional>

namespace quorl {

// Where long work says how far it has come, from inside the loop that moves the data.
// Whoever listens decides whether and how to show it; the work never learns.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Bytes moved so far, and the whole amount when it is known.
    virtual void on_bytes(std::uint64_t done, std::optional<std::uint64_t> total) = 0;
    // A download goes on from byte `from` of `total`, kept from an earlier try; the bytes
    // reported next count from there.
    virtual void on_resume(std::uint64_t from, std::uint64_t total) = 0;
    // Items (archive entries) finished so far, of all there are.
    virtual void on_items(std::uint64_t done, std::uint64_t total) = 0;
};

// For work that nobody watches.
class NoProgress final : public ProgressSink {
public:
    void on_bytes(std::uint64_t, std::optional<std::uint64_t>) override {}
    void on_resume(std::uint64_t, std::uint64_t) override {}
    void on_items(std::uint64_t, std::uint64_t) override {}
};

inline ProgressSink& no_progress() {
    static NoProgress sink;
    return sink;
}

} // namespace quorl
