#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

// What the last repair of the own runtime was for: the configured version it fetched and the
// files of its manifest that were damaged then. Kept until a check finds the runtime whole.
struct RepairRecord {
    std::string jre_version;
    std::vector<std::string> files;

    bool operator==(const RepairRecord&) const = default;
};

// `quorl-runtime-repair: 1`, `jre_version: V`, a `file: PATH` line per file, `files: COUNT`.
[[nodiscard]] std::string repair_record_text(const RepairRecord& record);

// The record of a text that repair_record_text wrote; nothing for anything else.
[[nodiscard]] std::optional<RepairRecord> parse_repair_record(std::string_view text);

[[nodiscard]] Result<void> write_repair_record(const Path& path, const RepairRecord& record);

// Nothing when there is none, or it can't be read or trusted.
[[nodiscard]] std::optional<RepairRecord> read_repair_record(const Path& path);

// Whether `damage` is what the last repair was for, come back: every damaged file one that
// repair fetched, and the runtime of the version it fetched. Damage of any other file, or a
// runtime of another configured version, is new and gets a repair of its own.
[[nodiscard]] bool damage_came_back(const std::optional<RepairRecord>& last_repair,
                                    std::span<const std::string> damage,
                                    std::string_view jre_version);

} // namespace quorl
