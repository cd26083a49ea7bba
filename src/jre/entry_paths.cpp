#include "jre/entry_paths.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <span>
#include <vector>

namespace quorl {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A separator, a UNC or device prefix (which begin with separators) or a drive such as "C:".
bool starts_at_a_root(std::string_view name) {
    if (name.empty())
        return false;
    return is_separator(name.front()) ||
           (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':');
}

std::vector<std::string_view> name_components(std::string_view name) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end]))
            ++end;
        const std::string_view component = name.substr(start, end - start);
        if (!component.empty() && (component != "." || start == 0))
            components.push_back(component);
        start = end + 1;
    }
    return components;
}

// Whether the components, read left to right, ever climb above where they start.
bool climbs_out(std::span<const std::string_view> components) {
    std::size_t depth = 0;
    for (const std::string_view component : components) {
        if (component == "..") {
            if (depth == 0)
                return true;
            --depth;
        } else if (component != ".") {
            ++depth;
        }
    }
    return false;
}

// Windows drops trailing dots and blanks from a component, so one such as "..." or ".. "
// could end up naming the current or the parent folder.
bool trimmed_to_dots_by_windows(std::string_view component) {
    return component != "." && component != ".." &&
           std::ranges::all_of(component, [](char c) { return c == '.' || c == ' '; });
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// The port numbers Windows reads after COM and LPT: 1 to 9, and the superscript digits one to
// three (in UTF-8), which a code page 437 name can carry too.
bool is_port_number(std::string_view text) {
    if (text.size() == 1)
        return text[0] >= '1' && text[0] <= '9';
    return text == "\u00b9" || text == "\u00b2" || text == "\u00b3";
}

// CON, NUL, COM1 and their kin name devices in every folder, whatever extension follows and
// with blanks before it.
bool is_device_name(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (base.ends_with(' '))
        base.remove_suffix(1);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"})
        if (equals_ignoring_ascii_case(base, device))
            return true;
    if (base.size() < 4)
        return false;
    const std::string_view stem = base.substr(0, 3);
    return (equals_ignoring_ascii_case(stem, "COM") || equals_ignoring_ascii_case(stem, "LPT")) &&
           is_port_number(base.substr(3));
}

// On Windows a component that the system would read differently could name a device, an
// alternate data stream or another file than the archive means; elsewhere only the ones that
// could climb matter.
bool refused_component(std::string_view component) {
    if constexpr (Path::preferred_separator == '\\')
        return reinterpreted_by_windows(component);
    return trimmed_to_dots_by_windows(component);
}

// A component as NTFS tells it apart: its ASCII letters folded to upper case. Nothing for one
// in which Windows might see another name.
std::optional<std::string> component_place(std::string_view component) {
    if (refused_component(component) ||
        std::ranges::any_of(component, [](char c) { return c == '~' || (c & 0x80) != 0; }))
        return std::nullopt;
    std::string key;
    std::ranges::transform(component, std::back_inserter(key), ascii_upper);
    return key;
}

// The components' places, each after a "/"; nothing when one of them can't be told, which
// includes "..": the folder it passes through must exist too.
std::optional<std::string> place_of_components(std::span<const std::string_view> components) {
    std::string place;
    for (const std::string_view component : components) {
        if (component == "..")
            return std::nullopt;
        if (component == ".")
            continue;
        const std::optional<std::string> key = component_place(component);
        if (!key)
            return std::nullopt;
        place += '/';
        place += *key;
    }
    return place;
}

// Tells places apart for entries_land_apart: the components below the top folder, ASCII
// folded to upper case, each after a "/". Nothing for a name that no place can be told for,
// which includes one with "..": the folder it passes through must exist too.
std::optional<std::string> place_of(std::string_view name) {
    if (!enclosed_name(name))
        return std::nullopt;
    const std::vector<std::string_view> components = name_components(name);
    return place_of_components(std::span(components).subspan(components.empty() ? 0 : 1));
}

} // namespace

bool entries_land_apart(std::span<const std::string> names) {
    std::set<std::string> files;
    std::set<std::string> folders = {std::string()}; // the runtime folder itself
    for (const std::string& name : names) {
        std::optional<std::string> place = place_of(name);
        if (!place)
            return false;
        for (std::size_t slash = place->rfind('/'); slash != std::string::npos && slash > 0;
             slash = place->rfind('/', slash - 1))
            folders.insert(place->substr(0, slash));
        if (is_folder_entry(name))
            folders.insert(*place);
        else if (!files.insert(*place).second)
            return false;
    }
    return std::ranges::none_of(files,
                                [&](const std::string& file) { return folders.contains(file); });
}

std::optional<std::string> ntfs_place_key(std::string_view relative_path) {
    return place_of_components(name_components(relative_path));
}

bool is_folder_entry(std::string_view name) { return !name.empty() && is_separator(name.back()); }

bool reinterpreted_by_windows(std::string_view component) {
    if (component == "." || component == "..")
        return false;
    return is_device_name(component) || component.find(':') != std::string_view::npos ||
           component.ends_with('.') || component.ends_with(' ');
}

std::optional<std::string> enclosed_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || starts_at_a_root(name))
        return std::nullopt;
    if (climbs_out(name_components(name)))
        return std::nullopt;
    return std::string(name);
}

std::optional<Path> entry_target_path(const Path& runtime_folder, std::string_view enclosed_name) {
    const std::vector<std::string_view> components = name_components(enclosed_name);
    std::span<const std::string_view> below_top(components);
    if (!below_top.empty())
        below_top = below_top.subspan(1);
    if (climbs_out(below_top) || std::ranges::any_of(below_top, refused_component))
        return std::nullopt;

    // Joined by appending, not with operator/, so that no component can replace the folder
    // (on Windows `folder / "C:"` would give "C:").
    Path target = runtime_folder;
    if (below_top.empty())
        target += Path::preferred_separator;
    for (const std::string_view component : below_top) {
        target += Path::preferred_separator;
        target += path_from_utf8(component);
    }
    return target;
}

} // namespace quorl
