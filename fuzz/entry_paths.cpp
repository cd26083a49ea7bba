// An archive entry's name to its target path, as extraction maps it. Every target given
// must lie inside the runtime folder when read lexically, component by component, and a
// name is only ever accepted unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "jre/entry_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace quorl;
    const std::string_view name(reinterpret_cast<const char*>(bytes), size);
    const auto enclosed = enclosed_name(name);
    if (!enclosed)
        return 0;
    require(*enclosed == name, "an enclosed name is the name itself");

    const Path runtime_folder = Path("/data/QUORL/launcher-jre");
    const auto target = entry_target_path(runtime_folder, *enclosed);
    if (!target)
        return 0;
    const Path normal = target->lexically_normal();
    auto component = normal.begin();
    for (const Path& folder_component : runtime_folder) {
        require(component != normal.end() && *component == folder_component,
                "the target starts with the runtime folder");
        ++component;
    }
    for (; component != normal.end(); ++component) {
        require(*component != "..", "the target never climbs out of the runtime folder");
        require(component->native().find('\\') == std::string::npos,
                "no component holds a separator of another system");
    }
    return 0;
}
