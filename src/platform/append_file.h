#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

// A file that grows only at its end. Each append is one write at the end as it is at that
// moment, so that copies adding to the same file at once never mix their texts. Opened with
// read, write and delete sharing like every file here: it can be read and renamed while
// open; the open file then follows its new name.
class AppendFile {
public:
    virtual ~AppendFile() = default;
    // The open file's size now, counting what others appended.
    [[nodiscard]] virtual Result<std::uint64_t> size() = 0;
    [[nodiscard]] virtual Result<void> append(std::string_view text) = 0;
};

// Opens the file for appending, creating it when missing.
[[nodiscard]] Result<std::unique_ptr<AppendFile>> open_for_appending(const Path& path);

} // namespace quorl
