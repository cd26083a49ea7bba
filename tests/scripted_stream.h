#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/stream.h"

namespace quorl {

// A connection that delivers canned response bytes in pieces of a fixed size. One that
// stays open fails a read beyond the script, as a kept-alive connection would hang there.
class ScriptedStream final : public Stream {
public:
    ScriptedStream(std::string script, std::size_t piece, bool stays_open)
        : script_(std::move(script)), piece_(piece), stays_open_(stays_open) {}

    Result<std::size_t> read_some(std::span<std::byte> buffer) override {
        if (at_ == script_.size() && stays_open_)
            return fail_with("Read beyond the response");
        std::size_t count = std::min({piece_, buffer.size(), script_.size() - at_});
        std::memcpy(buffer.data(), script_.data() + at_, count);
        at_ += count;
        return count;
    }
    Result<void> write_all(std::span<const std::byte>) override { return {}; }

private:
    std::string script_;
    std::size_t piece_;
    bool stays_open_;
    std::size_t at_ = 0;
};

} // namespace quorl
