#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_states.h"
#include "platform/path.h"

namespace quorl {

// A file that an extraction wrote, as the archive's directory describes it.
struct ManifestFile {
    // Relative to the runtime folder, UTF-8, components joined with "/".
    std::string path;
    std::uint64_t size;
    std::uint32_t crc32;

    bool operator==(const ManifestFile&) const = default;
};

// How the runtime folder's file system tells names apart: exactly, or as NTFS does (the
// extraction's own rule, ntfs_place_key), which folds case beyond ASCII by the volume's table.
enum class NameCase { exact, ntfs };
inline constexpr NameCase native_name_case =
    Path::preferred_separator == '\\' ? NameCase::ntfs : NameCase::exact;

// The manifest of an extraction's files, one per place: of entries that land on the same
// file, the later one, whose data the file holds; in path order. Paths the manifest text can't
// carry (a line break in a name), and under NTFS names beyond ASCII that the volume might take
// for one file (the same but for the case of their other letters, as far as can be told
// without the volume's table; which one it holds only the volume knows), are left out, since
// they can't be judged.
[[nodiscard]] std::vector<ManifestFile> manifest_of(std::vector<ManifestFile> extracted,
                                                    NameCase name_case);

// The text of the manifest file: a first line naming the format, a line `file: SIZE CRC PATH`
// per file (size in decimal, CRC-32 in eight lower-case hexadecimal digits), and a last line
// `files: COUNT`, so that a manifest cut short is told from a whole one.
[[nodiscard]] std::string runtime_manifest_text(std::span<const ManifestFile> files);

// The files of a manifest text; nothing for anything else than what runtime_manifest_text
// writes (another format, an unknown or malformed line, a path that is not a plain relative
// one, a path twice, a count that differs), since then it can't be trusted to judge by.
[[nodiscard]] std::optional<std::vector<ManifestFile>> parse_runtime_manifest(
    std::string_view text);

// What a file of the manifest, found in the given state, lacks: nothing when it is a regular
// file of its recorded size (or of any size, if checked_for_presence_only), else a line for the log:
// "missing bin/java", "not a file lib/tools", "resized lib/rt.jar: 812 bytes, 65536 recorded".
[[nodiscard]] std::optional<std::string> damage_of(const ManifestFile& file,
                                                   const FileState& state);

// The damage as one line for the log: the first twenty findings, then how many more there are.
[[nodiscard]] std::string damage_report(std::span<const std::string> damage);

} // namespace quorl
