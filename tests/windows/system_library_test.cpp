#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "platform/windows/system_library.h"
#include "result_matchers.h"

namespace quorl {
namespace {

using testing::Succeeded;

std::wstring lower_case(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring file_of(HMODULE library) {
    std::wstring name(MAX_PATH, L'\0');
    name.resize(GetModuleFileNameW(library, name.data(), MAX_PATH));
    return lower_case(name);
}

std::wstring system_folder() {
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetSystemDirectoryW(folder.data(), MAX_PATH));
    return lower_case(folder);
}

void expect_loaded_from_the_system_folder(SystemLibrarySearch search) {
    for (const wchar_t* name : {L"bcrypt.dll", L"crypt32.dll", L"secur32.dll"}) {
        auto library = load_system_library(name, search);
        ASSERT_THAT(library, Succeeded());
        EXPECT_EQ(file_of(*library), system_folder() + L'\\' + name);
    }
}

TEST(SystemLibraryTest, TheSystemFolderSearchLoadsFromTheSystemFolder) {
    expect_loaded_from_the_system_folder(SystemLibrarySearch::system_folder_only);
}

// The way of a system that can't be told to search its own folder alone (Windows 7 without
// KB2533623), forced here as Wine and later Windows always can. The planted-DLL end-to-end
// test runs it alone beside the planted DLLs, so that it is the first to load them.
TEST(SystemLibraryTest, TheFullPathLoadsFromTheSystemFolder) {
    expect_loaded_from_the_system_folder(SystemLibrarySearch::full_path);
    auto missing = load_system_library(L"no-such-library.dll", SystemLibrarySearch::full_path);
    ASSERT_FALSE(missing);
    EXPECT_THAT(failure_text(missing.error()),
                ::testing::StartsWith("Can't load no-such-library.dll"));
}

// Wine and every Windows these tests run on have it; a lookup that missed it would leave the
// program's default library search unrestricted without a word.
TEST(SystemLibraryTest, FindsTheSystemFolderSearchWhereTheSystemHasIt) {
    EXPECT_NE(find_set_default_dll_directories(), nullptr);
    EXPECT_EQ(system_library_search(), SystemLibrarySearch::system_folder_only);
}

} // namespace
} // namespace quorl
