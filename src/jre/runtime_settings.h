#pragma once

#include <string_view>

namespace quorl {

// Whether a file of a runtime's manifest belongs to the player or an administrator rather
// than to the runtime's build: settings and caches that the runtime's own tools (the time-zone
// updater, `java -Xshare:dump`, keytool) or an administrator (a proxy, a security policy)
// rewrite in place. Such a file is damage only when it is gone; its size is theirs to change.
// `path` is relative to the runtime folder, components joined with "/"; the Java 8 layout keeps
// these in `lib/`, Java 9 and later in `conf/`, and either may hold class-data archives.
[[nodiscard]] bool checked_for_presence_only(std::string_view path);

} // namespace quorl
