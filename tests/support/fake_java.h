#pragma once

// Drives the fake java fixture (tests/support/fake-java, or its Windows twin fake_java.cpp)
// from tests: installs it where a test wants a java, sets its variables, reads its record.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "temp_folder.h"

namespace quorl::testing {

// Copies the fixture into `folder` under the name the platform gives `java`.
inline std::filesystem::path install_fake_java(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto installed = folder / executable_file_name("java");
    std::filesystem::copy_file(QUORL_FAKE_JAVA, installed,
                               std::filesystem::copy_options::overwrite_existing);
    return installed;
}

// Sets (or with nothing, removes) an environment variable for the life of the object; the
// children we start inherit it.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()))
            old_value_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_value_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<std::string>& value) {
#ifdef _WIN32
        // An empty value removes the variable; the C runtime passes it on to Windows' own
        // environment, which children inherit.
        _putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
#endif
    }

    std::string name_;
    std::optional<std::string> old_value_;
};

class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder)
        : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentFolder() { std::filesystem::current_path(old_); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::filesystem::path old_;
};

inline std::string utf8_of(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The fixture's record: the current folder, then argv[0] and each argument.
struct Invocation {
    std::string current_folder;
    std::vector<std::string> argv;
};

inline Invocation read_invocation(const std::filesystem::path& record) {
    std::istringstream lines(read_file(record));
    Invocation invocation;
    std::getline(lines, invocation.current_folder);
    for (std::string line; std::getline(lines, line);)
        invocation.argv.push_back(line);
    return invocation;
}

// A detached child writes its record in its own time; the record appears whole or not at
// all. Gives up after a minute, long past any healthy start.
inline bool wait_for_file(const std::filesystem::path& path) {
    for (int tries = 0; tries < 3000; ++tries) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace quorl::testing
