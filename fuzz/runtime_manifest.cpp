// A runtime folder's manifest as a disk error, a cleaner or another program may have left it.
// Whatever it holds, a manifest read from it names only plain relative paths, each once,
// reads back the same when written out, and judging a folder by it names no more damage than
// it lists files.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "jre/runtime_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace quorl;
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto manifest = parse_runtime_manifest(text);
    if (!manifest)
        return 0;
    std::set<std::string> paths;
    for (const ManifestFile& file : *manifest) {
        require(!file.path.empty() && file.path.front() != '/' &&
                    file.path.find_first_of(std::string_view("\n\r\\\0", 4)) == std::string::npos,
                "a path is plain and relative");
        require(file.path != ".." && !file.path.starts_with("../") &&
                    file.path.find("/../") == std::string::npos && !file.path.ends_with("/.."),
                "a path never climbs");
        require(paths.insert(file.path).second, "each path once");
    }
    require(runtime_manifest_text(*manifest) == text, "the manifest written out is the text read");
    require(parse_runtime_manifest(runtime_manifest_text(*manifest)) == manifest,
            "the manifest written out reads back the same");
    // Half of the files found at their recorded size, half missing: only those are damage.
    std::size_t damaged = 0;
    for (std::size_t i = 0; i < manifest->size(); ++i) {
        const ManifestFile& file = (*manifest)[i];
        const FileState found = i % 2 == 0 ? FileState{FileState::Kind::regular, file.size}
                                           : FileState{FileState::Kind::missing, 0};
        damaged += damage_of(file, found).has_value();
    }
    require(damaged == manifest->size() / 2, "only the files found missing are damage");
    return 0;
}
