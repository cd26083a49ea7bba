#include "net/redirect.h"

#include <algorithm>

namespace quorl {

bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307;
}

Result<Target> follow_redirect(const Target& current, std::string_view location,
                               std::vector<Target>& visited) {
    visited.push_back(current);
    Target next = current;
    if (location.find("://") != std::string_view::npos)
        next = split_url(location);
    else
        next.resource = location;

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
