#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
    // Which file on which volume: two opens of one file have the same, whatever its name now.
    struct Identity {
        std::uint64_t volume;
        std::uint64_t file;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    virtual ~AppendFile() = default;
    // The open file's size now, counting what others appended.
    [[nodiscard]] virtual Result<std::uint64_t> size() = 0;
    [[nodiscard]] virtual Result<void> append(std::string_view text) = 0;
    // Nothing when the system can't tell.
    [[nodiscard]] virtual std::optional<Identity> identity() = 0;
};

// Opens the file for appending, creating it when missing.
[[nodiscard]] Result<std::unique_ptr<AppendFile>> open_for_appending(const Path& path);

// Moves `from` over `to`, replacing a file there, in one try: for a file whose move can as
// well wait for another run, another program's hold on it (a log viewer on Windows that
// shares no deletion) makes it fail at once instead of being waited out.
[[nodiscard]] Result<void> move_aside_at_once(const Path& from, const Path& to);

} // namespace quorl
