#pragma once

#include <optional>
#include <string>
#include <thread>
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

// Tells no one, so that it can run on any thread.
[[nodiscard]] RuntimeJudgement judge_runtime_folder(const Path& runtime_folder);

// Tells the run log what the judgement found; whether the folder is damaged.
[[nodiscard]] bool report_runtime_judgement(const RuntimeJudgement& judgement);

// Whether the own runtime folder lost or resized a file that its manifest lists; the damage
// found goes to the run log.
[[nodiscard]] bool runtime_folder_damaged(const Path& runtime_folder);

// The check of the runtime folder, started on a thread of its own before the run takes the
// data directory's lock, so that its status calls run while the run opens its log, takes the
// lock and reads its records. Without the lock another copy may be changing the folder, so
// only a judgement that the folder is whole is taken from it as it is.
class RuntimeCheckAhead {
public:
    explicit RuntimeCheckAhead(Path runtime_folder);
    ~RuntimeCheckAhead();
    RuntimeCheckAhead(const RuntimeCheckAhead&) = delete;
    RuntimeCheckAhead& operator=(const RuntimeCheckAhead&) = delete;

    // Whether the folder is damaged, reported as runtime_folder_damaged() reports it: the
    // check ahead waited for, and a folder it found damaged judged again now. A second call,
    // or one when no thread could be started, judges the folder now.
    [[nodiscard]] bool damaged();

private:
    Path runtime_folder_;
    RuntimeJudgement judgement_;
    std::thread thread_;
};

// Removes a damaged runtime folder, so that the next attempt fetches it again.
// Fails with "Can't delete file".
[[nodiscard]] Result<void> remove_damaged_runtime(const Path& runtime_folder);

} // namespace quorl
