/*
 * Describes the running system through uname; the family is fixed at compile time, while the
 * architecture is read at run time.
 */
#include "platform/system_info.h"

#include <sys/utsname.h>

#include <string_view>

namespace quorl {

SystemInfo native_system_info() {
#ifdef __APPLE__
    constexpr OsFamily os = OsFamily::macos;
#else
    constexpr OsFamily os = OsFamily::linux_os;
#endif
    utsname name{};
    // The family is still known when uname fails.
    if (uname(&name) != 0)
        return {os, Architecture::other};
    std::string_view machine = name.machine;
    if (machine == "x86_64" || machine == "amd64")
        return {os, Architecture::x86_64};
    if (machine == "aarch64" || machine == "arm64")
        return {os, Architecture::arm64};
    // Takes i386 to i686: "i686" has four characters, starts with i and ends in 86.
    if (machine.size() == 4 && machine[0] == 'i' && machine.ends_with("86"))
        return {os, Architecture::x86};
    return {os, Architecture::other};
}

std::string os_description() {
    utsname name{};
    if (uname(&name) != 0)
        return "unknown";
    return std::string(name.sysname) + " " + name.release + " " + name.version + " " +
           name.machine;
}

} // namespace quorl
