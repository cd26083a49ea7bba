// Reads the version block and icons of a Windows program and checks them against expected
// values given as KEY=VALUE arguments. Prints every value it read, one KEY=VALUE per line, then
// one "mismatch: ..." line per expected value that differs; exits 1 when any differs.
//
// Usage: read_version_info PROGRAM.exe [KEY=VALUE ...]
// Keys: the StringFileInfo names (ProductName, ProductVersion, FileVersion, CompanyName,
// FileDescription, OriginalFilename, InternalName), FixedFileVersion and FixedProductVersion
// (the numeric a.b.c.d fields), IconGroups and IconImages (resource counts).
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::string to_utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::string numeric_version(DWORD most_significant, DWORD least_significant) {
    return std::to_string(HIWORD(most_significant)) + "." + std::to_string(LOWORD(most_significant)) +
           "." + std::to_string(HIWORD(least_significant)) + "." +
           std::to_string(LOWORD(least_significant));
}

// The string values, read from the block of the first language the file declares.
void read_version_block(const std::wstring& path, std::map<std::string, std::string>& values) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return;

    void* data = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", &data, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        auto* fixed = static_cast<VS_FIXEDFILEINFO*>(data);
        values["FixedFileVersion"] = numeric_version(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        values["FixedProductVersion"] =
            numeric_version(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    }

    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &data, &length) ||
        length < 2 * sizeof(WORD))
        return;
    auto* translation = static_cast<WORD*>(data);
    wchar_t language[16];
    swprintf(language, 16, L"%04x%04x", translation[0], translation[1]);

    for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion", L"CompanyName",
                                L"FileDescription", L"OriginalFilename", L"InternalName"}) {
        std::wstring query = std::wstring(L"\\StringFileInfo\\") + language + L"\\" + name;
        if (VerQueryValueW(block.data(), query.c_str(), &data, &length) && length > 0)
            values[to_utf8(name)] = to_utf8(static_cast<wchar_t*>(data));
    }
}

BOOL CALLBACK count_resource(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

int count_resources(HMODULE module, LPCWSTR type) {
    int count = 0;
    EnumResourceNamesW(module, type, count_resource, reinterpret_cast<LONG_PTR>(&count));
    return count;
}

void read_icons(const std::wstring& path, std::map<std::string, std::string>& values) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return;
    values["IconGroups"] = std::to_string(count_resources(module, RT_GROUP_ICON));
    values["IconImages"] = std::to_string(count_resources(module, RT_ICON));
    FreeLibrary(module);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: read_version_info PROGRAM.exe [KEY=VALUE ...]\n", stderr);
        return 2;
    }
    std::map<std::string, std::string> values;
    read_version_block(argv[1], values);
    read_icons(argv[1], values);
    for (const auto& [key, value] : values) std::printf("%s=%s\n", key.c_str(), value.c_str());

    bool all_equal = true;
    for (int i = 2; i < argc; ++i) {
        std::string expected = to_utf8(argv[i]);
        auto separator = expected.find('=');
        std::string key = expected.substr(0, separator);
        std::string wanted = separator == std::string::npos ? "" : expected.substr(separator + 1);
        auto found = values.find(key);
        if (found == values.end() || found->second != wanted) {
            std::printf("mismatch: %s is \"%s\", expected \"%s\"\n", key.c_str(),
                        found == values.end() ? "<missing>" : found->second.c_str(),
                        wanted.c_str());
            all_equal = false;
        }
    }
    return all_equal ? 0 : 1;
}
