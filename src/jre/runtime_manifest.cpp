#include "jre/runtime_manifest.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "base/ascii_case.h"
#include "jre/entry_paths.h"
#include "jre/runtime_settings.h"

namespace quorl {
namespace {

constexpr std::string_view format_line = "quorl-runtime-manifest: 1";
constexpr std::string_view file_key = "file: ";
constexpr std::string_view count_key = "files: ";

// The key under which the file system finds a path; nothing when it can't be told.
std::optional<std::string> place_key(std::string_view path, NameCase name_case) {
    if (name_case == NameCase::ntfs)
        return ntfs_place_key(path);
    return std::string(path);
}

// ASCII letters folded and every other character taken as an unknown one, whose case only the
// volume's own table folds (one character for one, so their count stays).
std::string loose_place_key(std::string_view path) {
    std::string key;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            key += ascii_lower(c);
        else if (byte >= 0xc0) // a UTF-8 sequence begins; the bytes that go on with it don't
            key += '\x80';
    }
    return key;
}

// A plain relative path: components joined by single "/", none empty, "." or "..", and no
// character that would break the line or the name.
bool plain_relative_path(std::string_view path) {
    if (path.empty() || path.find_first_of(std::string_view("\n\r\0\\", 4)) != std::string_view::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

bool all_of_digits(std::string_view text, std::string_view digits) {
    return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos;
}

// Digits only, without a sign or a leading zero, as std::to_string writes them.
std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    if (!all_of_digits(text, "0123456789") || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// `SIZE CRC PATH`, the CRC-32 in eight lower-case hexadecimal digits.
std::optional<ManifestFile> parse_file_line(std::string_view line) {
    const std::size_t size_end = line.find(' ');
    if (size_end == std::string_view::npos || line.size() < size_end + 10 ||
        line[size_end + 9] != ' ')
        return std::nullopt;
    const std::optional<std::uint64_t> size = decimal(line.substr(0, size_end));
    const std::string_view crc_text = line.substr(size_end + 1, 8);
    std::uint32_t crc = 0;
    const std::string_view path = line.substr(size_end + 10);
    if (!size || !all_of_digits(crc_text, "0123456789abcdef") || !plain_relative_path(path))
        return std::nullopt;
    std::from_chars(crc_text.data(), crc_text.data() + crc_text.size(), crc, 16);
    return ManifestFile{std::string(path), *size, crc};
}

bool each_path_once(std::span<const ManifestFile> files) {
    std::vector<std::string_view> paths;
    paths.reserve(files.size());
    for (const ManifestFile& file : files)
        paths.push_back(file.path);
    std::ranges::sort(paths);
    return std::ranges::adjacent_find(paths) == paths.end();
}

std::string crc_text(std::uint32_t crc) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, crc >>= 4)
        text[static_cast<std::size_t>(i)] = digits[crc & 0xf];
    return text;
}

} // namespace

std::vector<ManifestFile> manifest_of(std::vector<ManifestFile> extracted, NameCase name_case) {
    std::map<std::string, ManifestFile> by_place;
    // Names the file system's rule can't place, by a looser key under which every two that the
    // volume might take for one file meet; only a name alone under its key is judged.
    std::map<std::string, std::vector<ManifestFile>> unplaced;
    for (ManifestFile& file : extracted) {
        if (!plain_relative_path(file.path))
            continue;
        if (std::optional<std::string> key = place_key(file.path, name_case))
            by_place.insert_or_assign(std::move(*key), std::move(file));
        else
            unplaced[loose_place_key(file.path)].push_back(std::move(file));
    }
    std::vector<ManifestFile> files;
    files.reserve(by_place.size() + unplaced.size());
    for (auto& [key, file] : by_place)
        files.push_back(std::move(file));
    for (auto& [key, same] : unplaced)
        if (std::ranges::all_of(same, [&](const ManifestFile& f) { return f.path == same[0].path; }))
            files.push_back(std::move(same.back()));
    std::ranges::sort(files, {}, &ManifestFile::path);
    return files;
}

std::string runtime_manifest_text(std::span<const ManifestFile> files) {
    std::string text(format_line);
    text += '\n';
    for (const ManifestFile& file : files) {
        text += file_key;
        text += std::to_string(file.size);
        text += ' ';
        text += crc_text(file.crc32);
        text += ' ';
        text += file.path;
        text += '\n';
    }
    text += count_key;
    text += std::to_string(files.size());
    text += '\n';
    return text;
}

std::optional<std::vector<ManifestFile>> parse_runtime_manifest(std::string_view text) {
    // Every line ends with a line feed; the first names the format, the last counts the files.
    if (!text.starts_with(format_line) || !text.ends_with('\n'))
        return std::nullopt;
    std::vector<ManifestFile> files;
    files.reserve(static_cast<std::size_t>(std::ranges::count(text, '\n')));
    std::size_t start = text.find('\n') + 1;
    if (start != format_line.size() + 1)
        return std::nullopt;
    for (;;) {
        if (start == text.size())
            return std::nullopt; // no count
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.starts_with(count_key)) {
            const std::optional<std::uint64_t> count = decimal(line.substr(count_key.size()));
            if (start != text.size() || !count || *count != files.size() || !each_path_once(files))
                return std::nullopt;
            return files;
        }
        if (!line.starts_with(file_key))
            return std::nullopt;
        std::optional<ManifestFile> file = parse_file_line(line.substr(file_key.size()));
        if (!file)
            return std::nullopt;
        files.push_back(std::move(*file));
    }
}

std::optional<std::string> damage_of(const ManifestFile& file, const FileState& state) {
    if (state.kind == FileState::Kind::missing)
        return "missing " + file.path;
    if (state.kind != FileState::Kind::regular)
        return "not a file " + file.path;
    if (state.size != file.size && !checked_for_presence_only(file.path))
        return "resized " + file.path + ": " + std::to_string(state.size) + " bytes, " +
               std::to_string(file.size) + " recorded";
    return std::nullopt;
}

std::string damage_report(std::span<const std::string> damage) {
    constexpr std::size_t named = 20;
    std::string text;
    for (std::size_t i = 0; i < damage.size() && i < named; ++i)
        text += (i == 0 ? "" : ", ") + damage[i];
    if (damage.size() > named)
        text += " and " + std::to_string(damage.size() - named) + " more";
    return text;
}

} // namespace quorl
