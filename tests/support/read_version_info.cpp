// Reads the version block, icons and application manifest of a Windows program and checks them
// against expected values given as KEY=VALUE arguments. Prints every value it read, one
// KEY=VALUE per line, then one "mismatch: ..." line per expected value that differs; exits 1
// when any differs.
//
// Usage: read_version_info PROGRAM.exe [KEY=VALUE ...]
// Keys: the StringFileInfo names (ProductName, ProductVersion, FileVersion, CompanyName,
// FileDescription, OriginalFilename, InternalName), FixedFileVersion and FixedProductVersion
// (the numeric a.b.c.d fields), IconGroups and IconImages (resource counts), and from the
// manifest as the system's own activation context reads it: ManifestRunLevel (asInvoker,
// highestAvailable, requireAdministrator or unspecified), ManifestUiAccess (true or false),
// ManifestLongPathAware (the setting's text) and ManifestCompatibility (the number of
// supportedOS and similar entries).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iterator>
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

const char* run_level_name(ACTCTX_REQUESTED_RUN_LEVEL level) {
    switch (level) {
    case ACTCTX_RUN_LEVEL_AS_INVOKER: return "asInvoker";
    case ACTCTX_RUN_LEVEL_HIGHEST_AVAILABLE: return "highestAvailable";
    case ACTCTX_RUN_LEVEL_REQUIRE_ADMIN: return "requireAdministrator";
    default: return "unspecified";
    }
}

// The manifest with resource id 1, parsed by the system as it does when it starts the program;
// a manifest it cannot parse gives no values at all.
void read_manifest(const std::wstring& path, std::map<std::string, std::string>& values) {
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE context = CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) return;

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level = {};
    if (QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &run_level,
                     sizeof run_level, nullptr)) {
        values["ManifestRunLevel"] = run_level_name(run_level.RunLevel);
        values["ManifestUiAccess"] = run_level.UiAccess ? "true" : "false";
    }

    wchar_t setting[64] = {};
    SIZE_T written = 0;
    if (QueryActCtxSettingsW(0, context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                             L"longPathAware", setting, std::size(setting), &written))
        values["ManifestLongPathAware"] = to_utf8(setting);

    // Only the element count is read: the elements' size differs between system versions.
    std::vector<unsigned char> compatibility(4096);
    if (QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext,
                     compatibility.data(), compatibility.size(), nullptr)) {
        DWORD count = 0;
        std::memcpy(&count, compatibility.data(), sizeof count);
        values["ManifestCompatibility"] = std::to_string(count);
    }
    ReleaseActCtx(context);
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
    read_manifest(argv[1], values);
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
