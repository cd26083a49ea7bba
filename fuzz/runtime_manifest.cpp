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
    // Half of the files listed at their size, half at another: only those are damage.
    std::vector<TreeFile> listing;
    for (std::size_t i = 0; i < manifest->size(); i += 2)
        listing.push_back({(*manifest)[i].path, true, (*manifest)[i].size});
    const auto damage = runtime_damage(*manifest, listing, NameCase::exact);
    require(damage.size() == manifest->size() / 2, "only the files left out are damage");
    return 0;
}
