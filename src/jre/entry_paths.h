#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/path.h"

namespace quorl {

// An archive entry's name read under Windows path rules on every platform: "/" and "\"
// both separate components, empty and "." components vanish (a leading "." stays).
// The name itself when it is a safe relative path; nothing when it holds a NUL, starts
// with a separator or a drive prefix such as "C:", or climbs above its start with "..".
[[nodiscard]] std::optional<std::string> enclosed_name(std::string_view name);

// Whether an entry stands for a folder: its name ends with a separator, either of the two
// that names are read with.
[[nodiscard]] bool is_folder_entry(std::string_view name);

// Whether Windows would read a path component as something else than a plain name: a
// device (CON, NUL, COM1.txt, LPT², ...), an alternate data stream ("a:b"), or a name whose
// trailing dots or blanks it drops.
[[nodiscard]] bool reinterpreted_by_windows(std::string_view component);

// Where an entry lands: the enclosed name without its first component (the archive's
// top folder), joined onto the runtime folder. Nothing when the rest would leave the
// runtime folder, and on Windows also when a component is `reinterpreted_by_windows`.
// With nothing left, the runtime folder itself with a trailing separator.
[[nodiscard]] std::optional<Path> entry_target_path(const Path& runtime_folder,
                                                    std::string_view enclosed_name);

// Whether the entries, named as in an archive, each land on a place of their own, as NTFS
// tells places apart, so that writing them in any order, or several at once, leaves what
// writing them one by one in archive order would: no two the same (ignoring ASCII case, once
// "." and ".." are resolved), no file where another entry needs a folder, every name enclosed.
// A name in which Windows might see another one (anything beyond ASCII, whose case only the
// volume's own table folds, or a "~" that a short name could match) never counts as apart.
[[nodiscard]] bool entries_land_apart(std::span<const std::string> names);

// The key under which NTFS finds a path relative to a folder, by the rule entries_land_apart
// tells places apart with: two paths name the same file when their keys are equal. Nothing
// for a path in which Windows might see another name.
[[nodiscard]] std::optional<std::string> ntfs_place_key(std::string_view relative_path);

} // namespace quorl
