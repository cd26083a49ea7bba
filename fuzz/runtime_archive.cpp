// The fuzzer's bytes as the runtime archive: extracted into a fresh runtime folder and
// checked back, as an attempt does. Nothing may appear outside the runtime folder but the
// archive itself, and no link may appear at all.
//
// Memory and time stay bounded because extraction delivers no entry beyond its recorded
// size; inputs that record more than a small total are skipped, so one input cannot make
// the run write gigabytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <zip.h>

#include "fuzz_check.h"
#include "jre/extraction.h"

namespace {

namespace fs = std::filesystem;

constexpr zip_uint64_t recorded_size_cap = 16 * 1024 * 1024;

fs::path work_folder;

// Whether the sizes that the central directory records add up to at most `cap`. An archive
// that libzip refuses passes: extraction refuses it too, before writing anything.
bool records_at_most(const fs::path& archive, zip_uint64_t cap) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        return true;
    zip_uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t index = 0; index < count && total <= cap; ++index) {
        zip_stat_t status;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &status) == 0 &&
            (status.valid & ZIP_STAT_SIZE))
            total += std::min(status.size, cap + 1);
    }
    zip_discard(zip);
    return total <= cap;
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The steps' progress lines would drown libFuzzer's own report.
    std::freopen("/dev/null", "w", stdout);
    work_folder = fs::temp_directory_path() /
                  ("quorl-fuzz-runtime-archive-" + std::to_string(std::random_device{}()));
    // libFuzzer ends a run with exit(); after a crash the folder stays for a look.
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(work_folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    fs::remove_all(work_folder);
    fs::create_directories(work_folder);
    const fs::path archive = work_folder / "launcher-jre.zip";
    const fs::path runtime_folder = work_folder / "launcher-jre";
    const fs::path set_aside_folder = work_folder / "launcher-jre.removed";
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(bytes),
                                                    static_cast<std::streamsize>(size));
    if (!records_at_most(archive, recorded_size_cap))
        return 0;

    if (quorl::extract_jre(archive, runtime_folder, "8u232+10")) {
        require(!fs::exists(archive), "a successful extraction deletes the archive");
    } else if (fs::exists(runtime_folder)) {
        (void)quorl::check_extracted_jre(archive, runtime_folder, set_aside_folder, "8u232+10");
    }

    for (auto walk = fs::recursive_directory_iterator(work_folder);
         walk != fs::recursive_directory_iterator(); ++walk) {
        require(!walk->is_symlink(), "extraction makes no links");
        require(walk->path() == archive || walk->path() == runtime_folder ||
                    lies_inside(walk->path(), runtime_folder) ||
                    walk->path() == set_aside_folder || lies_inside(walk->path(), set_aside_folder),
                "nothing is written outside the runtime folder");
    }
    return 0;
}
