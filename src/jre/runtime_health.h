#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/path.h"

namespace quorl {

// What a check of the own runtime folder against its extraction's manifest found, judged from
// the file system's metadata of each listed file, without reading any file's content. Nothing
// is damage when there is nothing to judge by: no manifest (a runtime of an earlier build), or
// one that can't be read, or a folder that can't be; only what is surely lost is fetched again.
struct RuntimeJudgement {
    // How many files the manifest lists.
    std::size_t listed = 0;
    // One line per file missing, not a regular file or resized, in the manifest's order.
    std::vector<std::string> damage;
    // Why the folder could not be judged.
    std::optional<std::string> not_judged;
};

[[nodiscard]] RuntimeJudgement judge_runtime_folder(const Path& runtime_folder);

// Whether the own runtime folder lost or resized a file that its manifest lists; what the
// judgement found goes to the run log.
[[nodiscard]] bool runtime_folder_damaged(const Path& runtime_folder);

// Removes a damaged runtime folder, so that the next attempt fetches it again.
// Fails with "Can't delete file".
[[nodiscard]] Result<void> remove_damaged_runtime(const Path& runtime_folder);

} // namespace quorl
