#include "net/redirect.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quorl {
namespace {

// Whether `location` begins with a scheme and "://", which makes it an absolute URL; "://"
// further on (in a query, say) does not.
bool is_absolute_url(std::string_view location) {
    const std::size_t scheme_end = location.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return false;
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return is_letter(location.front()) &&
           std::ranges::all_of(location.substr(0, scheme_end), [&](char c) {
               return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
           });
}

// RFC 3986's remove_dot_segments for a path that begins with "/".
std::string without_dot_segments(std::string_view path) {
    std::vector<std::string_view> kept;
    bool ends_in_folder = false;
    std::string_view rest = path.substr(1);
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        ends_in_folder = last && (segment == "." || segment == "..");
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        if (last)
            break;
        rest = rest.substr(slash + 1);
    }
    std::string result;
    for (const std::string_view segment : kept)
        result += "/" + std::string(segment);
    if (ends_in_folder || result.empty())
        result += "/";
    return result;
}

// The resource a relative reference names from `base` (a path that begins with "/", with its
// query), as RFC 3986 resolves it: a reference is never joined onto the host part as text.
std::string resolved_resource(std::string_view base, std::string_view reference) {
    base = base.substr(0, base.find('#'));
    const std::string_view base_path = base.substr(0, base.find('?'));
    const std::size_t reference_path_end = reference.find_first_of("?#");
    const std::string_view reference_path = reference.substr(0, reference_path_end);
    const std::string_view reference_rest =
        reference_path_end == std::string_view::npos ? "" : reference.substr(reference_path_end);
    if (reference_path.empty())
        return std::string(reference_rest.starts_with('?') ? base_path : base) +
               std::string(reference_rest);
    if (reference_path.starts_with('/'))
        return without_dot_segments(reference_path) + std::string(reference_rest);
    const std::string_view folder = base_path.substr(0, base_path.rfind('/') + 1);
    return without_dot_segments(std::string(folder) + std::string(reference_path)) +
           std::string(reference_rest);
}

} // namespace

bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307;
}

Result<Target> follow_redirect(const Target& current, std::string_view location,
                               std::vector<Target>& visited) {
    visited.push_back(current);
    Target next = current;
    if (is_absolute_url(location))
        next = split_url(location);
    else if (location.starts_with("//"))
        next = split_url((current.secure ? "https:" : "http:") + std::string(location));
    else
        next.resource = resolved_resource(current.resource, location);

    std::size_t fragment = current.resource.find('#');
    if (fragment != std::string::npos && next.resource.find('#') == std::string::npos)
        next.resource += current.resource.substr(fragment);

    // Following such a redirect would send the request, and reveal what it asks for, in
    // clear text after the user chose a protected address.
    if (current.secure && !next.secure)
        return fail_with("Redirect from https to plain http refused");
    if (visited.size() > redirect_limit)
        return fail_with("Too many redirections");
    if (std::ranges::find(visited, next) != visited.end())
        return fail_with("Redirection loop");
    return next;
}

} // namespace quorl
