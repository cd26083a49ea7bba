#include "jre/runtime_manifest.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <unordered_map>

namespace quorl {
namespace {

constexpr std::string_view format_line = "quorl-runtime-manifest: 1";
constexpr std::string_view file_key = "file: ";
constexpr std::string_view count_key = "files: ";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_folded(std::string_view text) {
    std::string folded(text);
    std::ranges::transform(folded, folded.begin(), ascii_lower);
    return folded;
}

// The key under which the file system finds a path.
std::string place_key(std::string_view path, NameCase name_case) {
    return name_case == NameCase::ascii_folded ? ascii_folded(path) : std::string(path);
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
    for (ManifestFile& file : extracted) {
        if (!plain_relative_path(file.path))
            continue;
        std::string key = place_key(file.path, name_case);
        by_place.insert_or_assign(std::move(key), std::move(file));
    }
    std::vector<ManifestFile> files;
    files.reserve(by_place.size());
    for (auto& [key, file] : by_place)
        files.push_back(std::move(file));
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
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            return std::nullopt; // every line ends with a line feed
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines.front() != format_line || !lines.back().starts_with(count_key))
        return std::nullopt;
    std::vector<ManifestFile> files;
    std::set<std::string> paths;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with(file_key))
            return std::nullopt;
        std::optional<ManifestFile> file = parse_file_line(lines[i].substr(file_key.size()));
        if (!file || !paths.insert(file->path).second)
            return std::nullopt;
        files.push_back(std::move(*file));
    }
    const std::optional<std::uint64_t> count = decimal(lines.back().substr(count_key.size()));
    if (!count || *count != files.size())
        return std::nullopt;
    return files;
}

bool rewritten_in_place(std::string_view path) {
    const std::string folded = ascii_folded(path);
    return folded.starts_with("lib/security/") || folded.starts_with("conf/");
}

std::vector<std::string> runtime_damage(std::span<const ManifestFile> manifest,
                                        std::span<const TreeFile> listing, NameCase name_case) {
    std::unordered_map<std::string, const TreeFile*> found;
    found.reserve(listing.size());
    for (const TreeFile& file : listing)
        found.emplace(place_key(file.path, name_case), &file);
    std::vector<std::string> damage;
    for (const ManifestFile& file : manifest) {
        const auto place = found.find(place_key(file.path, name_case));
        if (place == found.end())
            damage.push_back("missing " + file.path);
        else if (!place->second->regular)
            damage.push_back("not a file " + file.path);
        else if (place->second->size != file.size && !rewritten_in_place(file.path))
            damage.push_back("resized " + file.path + ": " +
                             std::to_string(place->second->size) + " bytes, " +
                             std::to_string(file.size) + " recorded");
    }
    return damage;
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
