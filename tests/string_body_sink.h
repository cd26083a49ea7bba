#pragma once

#include <string>

#include "net/body.h"

namespace quorl::testing {

// Collects a response body as text.
class StringBodySink final : public BodySink {
public:
    Result<void> write(std::span<const std::byte> data) override {
        text.append(reinterpret_cast<const char*>(data.data()), data.size());
        return {};
    }
    std::string text;
};

} // namespace quorl::testing
