/*
 * Builds the text of one run's block in the log and appends it as the run goes. Nothing is written
 * until open succeeds, since write drops its text while there is no file. The header, the events
 * and the ending pass through write, which also keeps a copy until take_turn. That call opens the
 * log again by name and, where the block now belongs in a different file, replays the copy there.
 */
#include "bootstrap/run_log.h"

#include <utility>

#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/system_info.h"

namespace quorl {
namespace {

std::string quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Said only when the jar is signed, so that the line of a configuration without it stays.
std::string signing_text(const Config& config) {
    // The address alone decides: load_config refuses an address without a key and a key without an
    // address.
    if (!config.launcher_signature_url)
        return "";
    return ", launcher_signing_key P-256, launcher_signature_url " +
           quote(*config.launcher_signature_url);
}

// Said only when the runtime is pinned, for the same reason.
std::string pin_text(const Config& config) {
    return config.jre_sha256 ? ", jre_sha256 " + *config.jre_sha256 : "";
}

// Said only when turned on, for the same reason.
std::string proxy_text(const Config& config) {
    return config.use_system_proxy ? ", use_system_proxy true" : "";
}

std::string config_text(const Config& config) {
    return "project_name " + quote(config.project_name) + ", jre_version " +
           quote(config.jre_version) + ", launcher_url " + quote(config.launcher_url) +
           ", check_jre " + (config.check_jre ? "true" : "false") + ", user_agent " +
           (config.user_agent ? quote(*config.user_agent) : "none") + signing_text(config) +
           pin_text(config) + proxy_text(config);
}

std::string layer_line(const Error& layer) {
    std::string line = layer.text();
    if (const auto code = layer.os_error_code())
        line += " [os error " + std::to_string(*code) + "]";
    return line + "\n";
}

} // namespace

bool run_log_needs_rotation(std::uint64_t size) {
    // With a limit of 524288 bytes and room for 32768, a file of 491520 bytes stays and one of
    // 491521 must move.
    return size + run_log_block_room > run_log_limit;
}

std::string error_chain_lines(const Error& error) {
    std::string lines = "Error: " + layer_line(error);
    for (const Error* cause = error.cause(); cause; cause = cause->cause())
        lines += "  caused by: " + layer_line(*cause);
    return lines;
}

std::string run_log_header_lines(const RunLogHeader& header) {
    return "\nStart-Date: " + header.start_time + "\nProgram: " + header.program +
           "\nSystem: " + header.system + "\nData-Directory: " + header.data_directory +
           "\nConfig: " + config_text(header.config) +
           "\nConsole: " + (header.interactive ? "interactive" : "not interactive") + "\n";
}

std::string tagged_lines(std::string_view lines, unsigned long process_id) {
    const std::string tag = "[" + std::to_string(process_id) + "] ";
    std::string tagged;
    // For process 7, "a\n\nb\n" becomes "[7] a\n\n[7] b\n": the blank line gets no tag, and the
    // last line feed leaves nothing behind it to tag.
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        if (!line.empty())
            tagged += tag;
        tagged += line;
        if (end == std::string_view::npos)
            break;
        tagged += '\n';
        lines.remove_prefix(end + 1);
    }
    return tagged;
}

Path run_log_path(const Path& data_directory) { return data_directory / "launcher.log"; }

void RunLog::open(const Path& data_directory, const Config& config, bool interactive) {
    const Path path = run_log_path(data_directory);
    if (!create_folders(data_directory))
        return;
    auto file = open_for_appending(path);
    if (!file)
        return;
    // file_ and path_ are set together, only once the file is open, so take_turn may use file_
    // after checking path_ alone.
    file_ = std::move(*file);
    path_ = path;
    // Must come before the header is written, as write puts this id before its lines.
    process_id_ = current_process_id();
    write(run_log_header_lines({
        .start_time = local_time_now(),
        .program = program_,
        .system = os_description(),
        .data_directory = path_to_utf8(data_directory).value_or("(not Unicode)"),
        .config = config,
        .interactive = interactive,
    }));
}

void RunLog::take_turn(bool held) {
    if (turn_taken_ || !path_)
        return;
    turn_taken_ = true;
    // Taken out even if the reopening below fails: with the turn taken, write adds no more to it.
    const std::string lines_before = std::exchange(lines_before_turn_, {});
    auto reopened = open_for_appending(*path_);
    if (!reopened)
        return; // the block goes on where it began
    // Compared while both files are open. If our identity can't be read, the file counts as
    // another one: the block may then stand twice, but its start is not missing.
    const std::optional<AppendFile::Identity> ours = file_->identity();
    const bool moved_by_another = !ours || ours != (*reopened)->identity();
    file_ = std::move(*reopened);
    // Comes after file_ is replaced, so that the size measured is that of the file now under the
    // log's name, not of one already moved aside.
    const bool moved_by_us = held && move_full_log_aside();
    // The block goes on in the new file, which says whose block it is.
    if (moved_by_another || moved_by_us)
        (void)file_->append(tagged_lines(lines_before, process_id_));
}

bool RunLog::move_full_log_aside() {
    const auto size = file_->size();
    // A size that can't be read counts as not full.
    if (!size || !run_log_needs_rotation(*size))
        return false;
    Path older = *path_;
    older += ".1";
    // A log that can't be moved aside goes on growing; the run does not care.
    if (!move_aside_at_once(*path_, older))
        return false;
    // If this fails, file_ still refers to the file just moved, and the block goes on there.
    auto fresh = open_for_appending(*path_);
    if (!fresh)
        return false;
    file_ = std::move(*fresh);
    return true;
}

void RunLog::on_event(std::string_view source, std::string_view text) {
    write("  +" + duration_text(Clock::now() - started_) + " " + std::string(source) + ": " +
          std::string(text) + "\n");
}

void RunLog::finish_started() { finish("launcher started"); }

void RunLog::finish_failed(const Error& error) {
    write(error_chain_lines(error) + "Shown: " + failure_text(error) + "\n");
    finish("failed");
}

void RunLog::finish(std::string_view outcome) {
    // The date is local wall time but the duration comes from the steady clock, so setting the
    // system clock during a run doesn't distort it.
    write("End-Date: " + local_time_now() + " (" + std::string(outcome) + " after " +
          duration_text(Clock::now() - started_) + ")\n");
}

std::optional<Path> RunLog::path() const { return path_; }

void RunLog::write(const std::string& text) {
    if (!file_)
        return;
    // Kept without tags, because take_turn adds them when it replays the lines.
    if (!turn_taken_)
        lines_before_turn_ += text;
    (void)file_->append(tagged_lines(text, process_id_));
}

} // namespace quorl
