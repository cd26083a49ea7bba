#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "platform/path.h"
#include "printed_by.h"
#include "temp_folder.h"

namespace quorl::testing {

// An archive that tests/support/make-test-zips.py wrote at build time.
// Where the data directory of a runtime folder sets runtime folders aside to delete them.
inline std::filesystem::path set_aside_beside(const std::filesystem::path& runtime_folder) {
    return runtime_folder.parent_path() / "launcher-jre.removed";
}

inline std::filesystem::path test_zip(const std::string& name) {
    return std::filesystem::path(QUORL_TEST_ZIPS_DIR) / name;
}

// The data of the larger entries of the test archives; same formula as the script's.
inline std::string runtime_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
}

// Every text of a failure chain, outermost first.
inline std::vector<std::string> failure_chain(const Error& error) {
    std::vector<std::string> texts;
    for (const Error* layer = &error; layer; layer = layer->cause())
        texts.push_back(layer->text());
    return texts;
}

// Every regular file below the folder, as relative UTF-8 paths with "/".
inline std::set<std::string> files_below(const std::filesystem::path& folder) {
    std::set<std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file())
            continue;
        std::string text = path_to_utf8(item.path().lexically_relative(folder)).value();
        std::ranges::replace(text, '\\', '/');
        files.insert(std::move(text));
    }
    return files;
}


// A data directory inside a sandbox folder, so that a file that escaped the runtime folder
// by a level or two would still show up in the sandbox.
struct SandboxedDataDirectory {
    // Puts a copy of a test archive where the runtime archive belongs.
    void place_archive(const std::string& name) const {
        std::filesystem::create_directories(data);
        std::filesystem::copy_file(test_zip(name), archive,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    TempFolder sandbox;
    const std::filesystem::path data = sandbox / "data";
    const std::filesystem::path archive = data / "launcher-jre.zip";
    const std::filesystem::path runtime = data / "launcher-jre";
};

class DataDirectoryTest : public ::testing::Test, protected SandboxedDataDirectory {};

} // namespace quorl::testing
